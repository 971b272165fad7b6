#pragma once
// The line on standard error that says which check ended a run:
// "operation( number ) - what!", or "operation( number ) - what at SSSS!"
// when the failure names a block.
#include "base/failure.h"

void report(failure failed);
// The line of the check numbered check, without the block and the end; null
// for a number that has no line.
const char* message_line(uint16_t check);
// What follows that line: " at SSSS!\n" when failed names a block, else
// "!\n". The text lasts until the next call.
const char* message_end(failure failed);
