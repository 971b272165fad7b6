#pragma once
// What stopped an operation, handed back to its caller and on up to the
// command, which prints it: the number of the check that failed, as its
// message gives it, and the block the message names. Each layer numbers its
// own checks; none knows the checks of the layers above it.
#include <stdint.h>

struct failure {
    uint16_t check;    // 0 when nothing failed
    uint16_t segment;  // the block the message names; 0 (DOS's interrupt table) names none

    // Four bytes, so wpp returns one in DX:AX.
    explicit failure(uint16_t c = 0, uint16_t s = 0) : check(c), segment(s) {}
    static failure none() { return failure(); }
    bool happened() const { return check != 0; }
};
