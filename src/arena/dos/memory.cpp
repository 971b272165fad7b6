// Conventional memory under DOS, through far pointers; the strings go
// through the 8086's string instructions, a few bytes of code each. Every
// one of them counts up: DOS starts a program with the direction flag clear.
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

// The length of the string at ES:DI, or limit when no NUL comes first.
uint16_t scan_for_nul(uint16_t segment, uint16_t offset, uint16_t limit);
#pragma aux scan_for_nul = \
    "mov cx, bx" \
    "xor al, al" \
    "jcxz done" \
    "repne scasb" \
    "jne done" \
    "inc cx" \
    "done: mov ax, bx" \
    "sub ax, cx" \
    __parm [__es] [__di] [__bx] \
    __value [__ax] \
    __modify [__cx __di]

// AX = 0 when the CX bytes at DS:SI are those at ES:DI, else 1: a word at a
// time, after the odd byte.
#define COMPARE_SI_DI \
    "xor ax, ax" \
    "shr cx, 1" \
    "jnc words" \
    "cmpsb" \
    "jne differ" \
    "words: repe cmpsw" \
    "je done" \
    "differ: inc ax" \
    "done:"

// The n bytes at AX:SI and those at ES:DI compared.
int compare_bytes(uint16_t a_segment, uint16_t a_offset, uint16_t b_segment, uint16_t b_offset,
                  uint16_t n);
#pragma aux compare_bytes = \
    "push ds" \
    "mov ds, ax" \
    COMPARE_SI_DI \
    "pop ds" \
    __parm [__ax] [__si] [__es] [__di] [__cx] \
    __value [__ax] \
    __modify [__cx __si __di]

// The n bytes at ES:DI and the text at DS:SI compared: the text needs no
// segment of its own.
int compare_text(uint16_t segment, uint16_t offset, const char* text, uint16_t n);
#pragma aux compare_text = \
    COMPARE_SI_DI \
    __parm [__es] [__di] [__si] [__cx] \
    __value [__ax] \
    __modify [__cx __si __di]

// Copies n bytes from DS:SI to ES:DI, a word at a time, then the odd byte.
void copy_bytes(uint16_t segment, uint16_t offset, const char* text, uint16_t n);
#pragma aux copy_bytes = \
    "shr cx, 1" \
    "rep movsw" \
    "adc cx, cx" \
    "rep movsb" \
    __parm [__es] [__di] [__si] [__cx] \
    __modify [__cx __si __di]

// Copies the n bytes at AX:SI to DS:DI, as copy_bytes does.
void read_bytes(char* buffer, uint16_t segment, uint16_t offset, uint16_t n);
#pragma aux read_bytes = \
    "push ds" \
    "push ds" \
    "pop es" \
    "mov ds, ax" \
    "shr cx, 1" \
    "rep movsw" \
    "adc cx, cx" \
    "rep movsb" \
    "pop ds" \
    __parm [__di] [__ax] [__si] [__cx] \
    __modify [__cx __si __di __es]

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

uint16_t far_length(far_address a, uint16_t limit)
{
    return scan_for_nul(a.segment, a.offset, limit);
}

int far_compare(far_address a, far_address b, uint16_t n)
{
    return compare_bytes(a.segment, a.offset, b.segment, b.offset, n);
}

int far_compare(far_address a, const char* text, uint16_t n)
{
    return compare_text(a.segment, a.offset, text, n);
}

void far_copy(far_address a, const char* text, uint16_t n)
{
    copy_bytes(a.segment, a.offset, text, n);
}

void far_read(char* buffer, far_address a, uint16_t n)
{
    read_bytes(buffer, a.segment, a.offset, n);
}
