// Conventional memory under DOS, through far pointers.
#include "arena/memory.h"

#include <i86.h>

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
uint32_t memory_size()
{
    return 0x10FFF0UL;
}

uint8_t peek_byte(far_address a)
{
    return *byte_at(a);
}

void poke_byte(far_address a, uint8_t value)
{
    *byte_at(a) = value;
}
