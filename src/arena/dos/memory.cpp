// Conventional memory under DOS, through far pointers; the strings go
// through the compiler's inline string instructions.
#include "arena/memory.h"

#include <i86.h>
#include <string.h>

namespace {

// INT 21h function 52h: ES:BX points into DOS's list of lists.
void __far* dos_list_of_lists();
#pragma aux dos_list_of_lists = \
    "mov ah, 52h" \
    "int 21h" \
    __value [__es __bx] \
    __modify [__ax]

// A .COM file runs in the segment of its PSP.
uint16_t code_segment();
#pragma aux code_segment = \
    "mov ax, cs" \
    __value [__ax]

uint8_t __far* byte_at(far_address a)
{
    return static_cast<uint8_t __far*>(MK_FP(a.segment, a.offset));
}

}

far_address list_of_lists()
{
    void __far* p = dos_list_of_lists();
    return far_address(FP_SEG(p), FP_OFF(p));
}

uint16_t own_psp()
{
    return code_segment();
}

// All that segment:offset reaches: FFFF:FFFF is linear 10FFEFh.
uint32_t memory_paragraphs()
{
    return 0x10FFFUL;
}


uint16_t far_length(far_address a, uint16_t limit)
{
    const void __far* nul = _fmemchr(byte_at(a), 0, limit);
    return nul != NULL ? uint16_t(FP_OFF(nul) - a.offset) : limit;
}

int far_compare(far_address a, far_address b, uint16_t n)
{
    return _fmemcmp(byte_at(a), byte_at(b), n);
}

// The comparison stops at the first byte that differs, so it never reads
// past the end of text.
int far_compare(far_address a, const char* text, uint16_t n)
{
    return _fmemcmp(byte_at(a), text, n);
}

void far_copy(far_address a, const char* text, uint16_t n)
{
    _fmemcpy(byte_at(a), text, n);
}

void far_copy_bounded(char* buffer, far_address a, uint16_t n)
{
    uint16_t length = far_length(a, n);
    uint16_t copied = length < n ? length + 1 : n;
    _fmemcpy(buffer, byte_at(a), copied);
    _fmemset(buffer + copied, 0, n - copied);
}
