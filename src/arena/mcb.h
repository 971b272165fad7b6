#pragma once
// DOS's memory control blocks, read field by field and never written.
// A control block is the paragraph right before the block it describes:
//
//   offset  width  field
//   0       8      signature: 'M' when a block follows, 'Z' for the last block
//   1       16     owner: segment of the owning program's prefix; 0 = free
//   3       16     size in paragraphs, not counting the control block
//
// The block's data starts at (s + 1):0 and the next control block sits at
// s + 1 + size; mcb_walk computes it without letting the sum wrap.
#include "arena/memory.h"

inline uint8_t mcb_signature(uint16_t s) { return peek_byte({s, 0}); }
inline uint16_t mcb_owner(uint16_t s) { return peek_word({s, 1}); }
inline uint16_t mcb_size(uint16_t s) { return peek_word({s, 3}); }
inline far_address mcb_data(uint16_t s) { return {uint16_t(s + 1), 0}; }
// Capacity in bytes, as an envset keeps it: paragraphs * 16 modulo 65536.
inline uint16_t mcb_bytes(uint16_t s) { return uint16_t(mcb_size(s) * 16); }
// True when the control block at s and its whole block lie inside memory.
// A control block at FFFF has none: s + 1 wraps to segment 0.
inline bool mcb_in_memory(uint16_t s)
{
    return s != 0xFFFF && in_memory({s, 0}, 16) &&
           in_memory(mcb_data(s), uint32_t(mcb_size(s)) * 16);
}

// True when the word before ES:BX and the first control block it names lie
// inside memory: where every walk starts.
inline bool first_mcb_in_memory()
{
    return in_memory(list_of_lists().plus(uint16_t(-2)), 2) && mcb_in_memory(first_mcb());
}

// A walk along the chain that never trusts it: it stops before a block that
// would not lie wholly inside memory, or past the top of the address space
// where a 16-bit sum wraps. Segments only ascend, so no walk passes 65,536 blocks.
struct mcb_walk {
    uint16_t segment;

    // Moves to the next control block; false when the walk must stop.
    bool advance()
    {
        uint32_t next = uint32_t(segment) + 1 + mcb_size(segment);
        if (next > 0xFFFF || !mcb_in_memory(uint16_t(next)))
            return false;
        segment = uint16_t(next);
        return true;
    }
};
