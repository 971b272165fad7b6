#pragma once
// Standard input as DOS text: every carriage return is dropped wherever it
// stands, and a 0x1A byte ends the input as its physical end does. So does
// a NUL byte where a line begins, except from the console: there a NUL and
// the byte after it are an extended key, which is no character, and a
// Ctrl-C (03h), which DOSBox 0.74 hands over as a byte, cancels the run.
#include <stdint.h>

#include "process/process.h"

struct line_reader {
    // What a read gave: a line, none as the input had ended before it, or
    // a Ctrl-C from the console.
    enum outcome { a_line, ended, cancelled };

    line_reader() : next(0), filled(0), at_end(false), console(input_is_console()), in_key(false) {}

    // Reads one line into line: the bytes up to its line feed, at most
    // n - 1 of them, and a NUL. The line feed is taken but not stored, also
    // right after n - 1 bytes: it ends that full line rather than make an
    // empty one. A NUL after the line's first byte is stored like any
    // other. length is the bytes stored: 0 when the input had ended before
    // the line, which is then empty; for a Ctrl-C the line is unfinished.
    outcome read_line(char* line, uint16_t n, uint16_t& length);

private:
    uint16_t next;  // the first byte of buffer not yet taken
    uint16_t filled;
    bool at_end;  // a read has met the end of the input
    uint8_t console;  // a byte: wpp would test again a bool it is handed
    bool in_key;  // the next byte is the scan code of an extended key
    // Last, so that the fields before it are reached with short offsets.
    // One read takes a typed line of 127 characters with its CR LF: after
    // the CR, DOSBox and DOSBox-X drop the LF that does not fit a read. Not
    // one byte more: FreeDOS's kernel 2040 gave typed lines wrongly to a
    // read of 130.
    uint8_t buffer[129];
};
