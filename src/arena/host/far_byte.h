#pragma once
// One byte of the host's memory image (memory.cpp), checked on every access.

uint8_t peek_byte(far_address a);
void poke_byte(far_address a, uint8_t value);
