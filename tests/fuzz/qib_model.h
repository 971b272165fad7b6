#pragma once
// A second, plain account of what a run of qib does to memory, written from
// the rules of the command, the control block chain and the environment
// block format rather than from the core's code. fuzz_qib holds the core to it.
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_input.h"

struct model_block {
    uint16_t mcb;
    uint16_t segment;  // of the data, offset 0
    uint16_t size;     // capacity in bytes
    // The linear address of the word of SvarCOM's resident part that names
    // COMSPEC's value in the block, written with it; 0 for none.
    uint32_t comspec_word = 0;
    // The environment of a waiting program that is no interpreter: left as
    // it was, with no failure, when its new entries do not fit.
    bool optional = false;
};

struct model_outcome {
    int status = 1;
    bool help = false;
    int check = 0;  // the failed check that the message names; 0 for none
    bool names_segment = false;
    uint16_t segment = 0;  // the block the message names
    std::vector<model_block> blocks;  // the master environment, then its copies
    std::vector<uint8_t> image;       // memory as the run leaves it
};

// Fills out; its image keeps its capacity from one run to the next.
void predict_run(const fuzz_case& c, model_outcome& out);
