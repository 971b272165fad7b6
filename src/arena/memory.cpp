#include "arena/memory.h"

uint16_t first_mcb()
{
    far_address lol = list_of_lists();
    return peek_word(lol.plus(uint16_t(-2)));
}

bool in_memory(far_address a, uint32_t n)
{
    uint32_t top = memory_size();
    return a.linear() <= top && n <= top - a.linear();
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

uint16_t far_length(far_address a, uint16_t limit)
{
    uint16_t n = 0;
    while (n < limit && peek_byte(a.plus(n)) != 0)
        ++n;
    return n;
}

int far_compare(far_address a, far_address b, uint16_t limit)
{
    for (uint16_t i = 0; i < limit; ++i) {
        uint8_t x = peek_byte(a.plus(i)), y = peek_byte(b.plus(i));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break;
    }
    return 0;
}

int far_compare(far_address a, const char* text)
{
    for (uint16_t i = 0;; ++i) {
        uint8_t x = peek_byte(a.plus(i)), y = uint8_t(text[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

void far_copy(far_address a, const char* text)
{
    uint16_t i = 0;
    do
        poke_byte(a.plus(i), uint8_t(text[i]));
    while (text[i++] != 0);
}

void far_copy_bounded(char* buffer, far_address a, uint16_t n)
{
    uint16_t i = 0;
    while (i < n && (buffer[i] = char(peek_byte(a.plus(i)))) != 0)
        ++i;
    while (i < n)
        buffer[i++] = 0;
}
