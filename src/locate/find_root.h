#pragma once
// The command interpreter's master environment. Where the block at its
// position in the chain belongs to the interpreter, as under MS-DOS, QIB
// takes that block; otherwise it climbs from its own PSP through the parents
// to the interpreter, and takes the block the interpreter names.
#include <stdint.h>

// How the master environment was found.
struct root_rule {
    enum type {
        none,
        position,     // the first owned block from the chain's third one on
        environment,  // the block that the interpreter's PSP names
        owned_block   // it names none: the first block it owns after its PSP block
    };
};

// Why the block at the position was not taken.
struct position_refusal {
    enum type {
        taken,
        no_block,           // no owned block there before the chain ends
        owner_not_program,  // its owner is not a loaded program
        owner_not_shell,    // its owner is not its own parent
        psp_block           // it is its owner's PSP block, not an environment
    };
};

struct root_search {
    uint16_t mcb;  // the master environment's control block; 0 when none
    root_rule::type rule;
    uint16_t position_mcb;  // the block at the position; 0 when none
    position_refusal::type refusal;
    uint16_t shell;  // the interpreter's PSP, when reached from QIB's own
    // The interpreter names no environment in its PSP, as MS-DOS 2's does,
    // and keeps its environments without the count word and pathname.
    bool entries_only;
    bool broken;  // a control block with neither signature ends the search
    uint16_t broken_mcb;

    root_search()
        : mcb(0), rule(root_rule::none), position_mcb(0), refusal(position_refusal::no_block),
          shell(0), entries_only(false), broken(false), broken_mcb(0)
    {
    }
};

// Fills r, as constructed, from the chain and the PSPs only; says nothing.
// The caller's record is filled in place: QIB.COM then copies none.
void find_root(root_search& r);
