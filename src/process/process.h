#pragma once
// The standard streams, as each platform provides them (host/ and dos/).
// The DOS text rules of input belong to the command.
#include <stddef.h>
#include <stdint.h>

// Raw bytes of standard input: up to n into buffer, 0 at its end (or on error).
uint16_t read_input(uint8_t* buffer, uint16_t n);
// True when standard input is the console device, which gives an extended
// key (an arrow, Del, F1 to F10) as a NUL and its scan code.
bool input_is_console();
// Writes a NUL-terminated text to standard error; the DOS build turns LF into CR LF.
void write_error(const char* text);
