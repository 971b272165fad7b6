#pragma once
// The host's memory image (memory.cpp): its size, and one byte of it,
// checked on every access.

uint32_t memory_paragraphs();
uint8_t peek_byte(far_address a);
void reading_within(far_address a, uint16_t n, far_address b, uint16_t m);
void reading_anywhere();
void poke_byte(far_address a, uint8_t value);
