#pragma once
// Standard input as DOS text: every carriage return is dropped wherever it
// stands, and a 0x1A byte ends the input as its physical end does.
#include <stdint.h>

struct line_reader {
    uint8_t buffer[128];
    uint16_t next = 0;
    uint16_t filled = 0;
    bool at_end = false;  // a read has met the end of the input

    // Reads bytes up to and including the first line feed, at most n - 1 of
    // them, into line and terminates it.
    void read_line(char* line, uint16_t n);

private:
    int get_byte();  // -1 at the end
};
