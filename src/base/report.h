#pragma once
// Failure messages on standard error, one line each, in the form
// "operation( check ) - what!", or "operation( check ) - what at SSSS!" when
// a block's segment is given (segment 0, DOS's interrupt table, names none).
#include <stdint.h>

void report(const char* operation, int check, const char* what, uint16_t segment = 0);
