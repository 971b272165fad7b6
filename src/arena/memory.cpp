/*
 * Builds words from single-byte accesses and checks paragraph ranges against the platform's memory
 * size.
 */
#include "arena/memory.h"

uint16_t first_mcb()
{
    far_address lol = list_of_lists();
    return peek_word(lol.plus(uint16_t(-2)));
}

bool paragraphs_in_memory(uint16_t s, uint16_t count)
{
    // Summed in 32 bits: FFFFh + 2 gives 10001h, not 1.
    return uint32_t(s) + count <= memory_paragraphs();
}

uint16_t peek_word(far_address a)
{
    return uint16_t(peek_byte(a) | peek_byte(a.plus(1)) << 8);
}

void poke_word(far_address a, uint16_t value)
{
    poke_byte(a, uint8_t(value));
    poke_byte(a.plus(1), uint8_t(value >> 8));
}
