#pragma once
// Program segment prefixes, read field by field and never written. A PSP is
// the first 256 bytes of a loaded program's block:
//
//   offset  width  field
//   00h     16     CD 20: INT 20h, as every PSP starts
//   16h     16     parent: the PSP of the program that started this one
//   2Ch     16     environment: its block's segment; 0 for none
#include "arena/mcb.h"

static const uint16_t psp_bytes = 0x100;
// The most parent words a climb reads: a longer line of parents is a loop.
static const int longest_parent_line = 32;

inline uint16_t psp_int_20(uint16_t p) { return peek_word(far_address(p, 0x00)); }
inline uint16_t psp_parent(uint16_t p) { return peek_word(far_address(p, 0x16)); }
inline uint16_t psp_environment(uint16_t p) { return peek_word(far_address(p, 0x2C)); }
// The control block of the program's own block.
inline uint16_t psp_mcb(uint16_t p) { return mcb_of(p); }

// True when p is a segment other than 0 whose 256 bytes lie inside memory.
bool psp_in_memory(uint16_t p);

// True when p is a loaded program: its PSP starts with INT 20h and lies
// right after a control block that it owns. Other values can stand in a
// parent word, a DOS extender's for one.
bool psp_is_program(uint16_t p);

// The loaded program whose own block is the block of control block s, or 0
// when it is none's: psp_is_program checks that it owns s.
inline uint16_t psp_of_block(uint16_t s)
{
    uint16_t p = block_of(s);
    return psp_is_program(p) ? p : 0;
}

// The control block of the environment that p names, when it is a control
// block inside memory that p owns; else 0. A word of 0 gives FFFF, which
// holds no block, and one of 1 gives 0, which is none too: the interrupt
// table lies there.
uint16_t psp_environment_mcb(uint16_t p);

// True when the command interpreter's PSP could be p: a shell is its own parent.
inline bool psp_is_own_parent(uint16_t p) { return psp_parent(p) == p; }

// A climb up the parent words from QIB's own PSP, which never trusts them.
// Each step reads one parent word: to a parent that is a loaded program,
// or it ends, at a PSP that is its own parent, at a parent that is no
// loaded program, or after longest_parent_line reads. The root search and
// the waiting programs take the same climb.
struct psp_climb {
    uint16_t psp;    // where the climb stands: the start, then each parent
    uint16_t shell;  // once it has ended there: the PSP above the start that is its own parent; else 0
    int reads;

    // A climb from QIB's own PSP; one that never starts, with psp 0, when
    // there is none inside memory.
    psp_climb();
    // Takes the next step up: the parent, or 0 when the climb has ended.
    uint16_t next();
};
