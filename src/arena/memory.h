#pragma once
// Conventional memory and the one DOS call QIB needs. Every byte outside the
// program's own variables is reached through these operations; each platform
// (host/ and dos/) provides the few marked "platform", the rest is shared.
#include <stddef.h>
#include <stdint.h>

// The byte at linear address segment * 16 + offset. Offsets add in 16 bits:
// no block QIB touches crosses a segment.
struct far_address {
    uint16_t segment;
    uint16_t offset;

    far_address() : segment(0), offset(0) {}
    far_address(uint16_t s, uint16_t o) : segment(s), offset(o) {}
    bool operator==(const far_address& a) const { return segment == a.segment && offset == a.offset; }
    far_address plus(uint16_t n) const { return far_address(segment, uint16_t(offset + n)); }
    uint32_t linear() const { return uint32_t(segment) * 16 + offset; }
};

// Platform: ES:BX as INT 21h function 52h returns it (DOS's list of lists).
far_address list_of_lists();
// Platform: the segment of QIB's own program segment prefix; 0 when there
// is none to start from.
uint16_t own_psp();
// Platform, from the header of the build's platform (dos/ or host/, on the
// include path), inline under DOS:
// - memory_paragraphs(), how many whole paragraphs of the address space,
//   from segment 0, exist; a partial last one is no memory;
// - peek_byte(a) and poke_byte(a, value), one byte of memory: under DOS a
//   far pointer each.
#include "far_byte.h"

// Platform, from the same header: reading_within(a, n, b, m) says that
// every read until reading_anywhere() lies in the n bytes at a or the m
// bytes at b. The host checks it, as it checks the image's bounds; under
// DOS both are nothing.

// The segment of the first memory control block: the word right before ES:BX.
uint16_t first_mcb();
// True when the paragraphs from segment s on, count of them, lie inside memory.
bool paragraphs_in_memory(uint16_t s, uint16_t count);
uint16_t peek_word(far_address a);  // little-endian
void poke_word(far_address a, uint16_t value);

// Platform: strings in far memory, which DOS reaches with its string
// instructions, a word at a time where the order of bytes does not matter.
// Length of the string at a, or limit when no NUL comes within limit bytes.
uint16_t far_length(far_address a, uint16_t limit);
// 0 when the n bytes at a are the n bytes at b, else 1.
int far_compare(far_address a, far_address b, uint16_t n);
// 0 when the n bytes at a are the first n bytes of text, else 1.
int far_compare(far_address a, const char* text, uint16_t n);
// Copies the first n bytes of text to a.
void far_copy(far_address a, const char* text, uint16_t n);
// Copies the n bytes at a into buffer.
void far_read(char* buffer, far_address a, uint16_t n);
