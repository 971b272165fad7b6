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

// The owner DOS puts in the blocks it keeps for itself.
static const uint16_t mcb_dos_owner = 0x0008;

// The segment of the block that the control block at s describes, and
// the control block of the block at segment: the only steps between the
// two, since every other function takes one or the other.
inline uint16_t block_of(uint16_t s) { return uint16_t(s + 1); }
inline uint16_t mcb_of(uint16_t segment) { return uint16_t(segment - 1); }

inline uint8_t mcb_signature(uint16_t s) { return peek_byte(far_address(s, 0)); }
inline uint16_t mcb_owner(uint16_t s) { return peek_word(far_address(s, 1)); }
inline uint16_t mcb_size(uint16_t s) { return peek_word(far_address(s, 3)); }
inline far_address mcb_data(uint16_t s) { return far_address(block_of(s), 0); }
// Capacity in bytes, as an envset keeps it: paragraphs * 16 modulo 65536.
inline uint16_t mcb_bytes(uint16_t s) { return uint16_t(mcb_size(s) * 16); }
inline bool mcb_is_last(uint16_t s) { return mcb_signature(s) == 'Z'; }
// True when s holds either signature; anything else is no control block.
inline bool mcb_is_valid(uint16_t s)
{
    uint8_t signature = mcb_signature(s);
    return signature == 'M' || signature == 'Z';
}
// True when the control block at s and its whole block lie inside memory.
// A control block at FFFF has none: s + 1 wraps to segment 0.
bool mcb_in_memory(uint16_t s);

// True when the word before ES:BX and the first control block it names lie
// inside memory: where every walk starts.
bool first_mcb_in_memory();

// A walk along the chain that never trusts it. It ends at the block marked
// last, before a block that would not lie wholly inside memory, and past the
// top of the address space where a 16-bit sum wraps; it stops at a control
// block with neither signature and says so in broken. Segments only ascend,
// so no walk passes 65,536 blocks.
struct mcb_walk {
    uint16_t segment;
    bool broken;
    bool started;  // next moves on from segment, else to the first control block

    mcb_walk() : segment(0), broken(false), started(false) {}
    // Moves to the first control block, then to each next one; false when
    // there is none or the walk must stop. One call for both keeps each
    // walk's loop short.
    bool next();
    // Has the next call of next() start from the first control block again,
    // for a walk that did not break.
    void restart() { started = false; }
};
