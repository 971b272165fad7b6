#pragma once
// Standard input as DOS text: every carriage return is dropped wherever it
// stands, and a 0x1A byte ends the input as its physical end does. So does
// a NUL byte where a line begins.
#include <stdint.h>

struct line_reader {
    line_reader() : next(0), filled(0), at_end(false) {}

    // Reads bytes up to and including the first line feed, at most n - 1 of
    // them, into line and terminates it. A line feed right after n - 1 bytes
    // is taken too but not stored: it ends that full line, rather than make
    // an empty one of its own. A NUL after the line's first byte is stored
    // like any other. Returns the bytes stored, a line feed included: 0 only
    // when the input ended before any byte.
    uint16_t read_line(char* line, uint16_t n);

private:
    uint8_t buffer[128];
    uint16_t next;
    uint16_t filled;
    bool at_end;  // a read has met the end of the input

    int peek_byte();  // -1 at the end; the byte stays to be read
};
