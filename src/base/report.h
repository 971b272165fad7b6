#pragma once
// Failure messages on standard error, one line each, in the form
// "operation( check ) - what!" or "operation( check ) - what at SSSS!".
#include <stdint.h>

void report(const char* operation, int check, const char* what);
void report(const char* operation, int check, const char* what, uint16_t segment);
