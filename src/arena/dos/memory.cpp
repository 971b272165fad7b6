// Conventional memory under DOS. FS reaches the other programs' segments:
// the compiler never uses it, while its string instructions rely on ES = DS.
#include "arena/memory.h"

far_address list_of_lists()
{
    uint16_t ax = 0x5200, segment, offset;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %1\n\t"
                 "popw %%es"
                 : "+a"(ax), "=r"(segment), "=b"(offset));
    return {segment, offset};
}

// A .COM file runs in the segment of its PSP.
uint16_t own_psp()
{
    uint16_t cs;
    asm("mov %%cs, %0" : "=r"(cs));
    return cs;
}

// All that segment:offset reaches: FFFF:FFFF is linear 10FFEFh.
uint32_t memory_size() { return 0x10FFF0; }

// The code is 32-bit code with address-size prefixes, so the offset goes in
// a 32-bit register with its upper half clear.
uint8_t peek_byte(far_address a)
{
    uint8_t value;
    asm volatile("mov %w1, %%fs\n\t"
                 "movb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(a.segment), "r"(uint32_t(a.offset)));
    return value;
}

void poke_byte(far_address a, uint8_t value)
{
    asm volatile("mov %w0, %%fs\n\t"
                 "movb %2, %%fs:(%1)"
                 :
                 : "r"(a.segment), "r"(uint32_t(a.offset)), "q"(value)
                 : "memory");
}
