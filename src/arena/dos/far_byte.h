#pragma once
// Conventional memory under DOS: its size, and one byte of it through a far
// pointer. Every other access is made of these, so they are inline.
#include <i86.h>

// All that segment:offset reaches: FFFF:FFFF is linear 10FFEFh.
inline uint32_t memory_paragraphs() { return 0x10FFFUL; }

// Reads are not checked here: see memory.h.
inline void reading_within(far_address, uint16_t, far_address, uint16_t) {}
inline void reading_anywhere() {}

inline uint8_t peek_byte(far_address a)
{
    return *static_cast<uint8_t __far*>(MK_FP(a.segment, a.offset));
}

inline void poke_byte(far_address a, uint8_t value)
{
    *static_cast<uint8_t __far*>(MK_FP(a.segment, a.offset)) = value;
}
