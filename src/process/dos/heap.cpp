// allocate() and allocate_space() for QIB.COM: a bump heap. Nothing is
// given back before the program ends, so a pointer that only moves up is
// all it needs.
#include "process/dos/heap.h"

#include <stdint.h>

#include "process/heap.h"

namespace {

// The deepest the stack may grow below its top at start-up; tools/pack_com.py
// demands the memory for it.
const uint16_t stack_reserve = 4096;

char* heap_next;
char* heap_end;

}

void start_heap(char* program_end, char* stack_top)
{
    // QIB.COM's stub (unpack.asm) has made sure the reserve fits above the
    // variables, and put the stack's top at the end of the program's memory.
    heap_next = program_end;
    heap_end = stack_top - stack_reserve;
}

void* allocate_space(size_t bytes)
{
    // Words stay aligned: every request is rounded up to an even size.
    bytes = (bytes + 1) & ~1u;
    char* block = heap_next;
    if (bytes > size_t(heap_end - block))
        return NULL;
    heap_next = block + bytes;
    return block;
}

// Clears bytes bytes at block in the program's segment.
void zero_fill(void* block, size_t bytes);
#pragma aux zero_fill = \
    "push ds" \
    "pop es" \
    "xor al, al" \
    "rep stosb" \
    __parm [__di] [__cx] \
    __modify [__ax __cx __di __es]

void* allocate(size_t bytes)
{
    void* block = allocate_space(bytes);
    if (block != NULL)
        zero_fill(block, bytes);
    return block;
}
