// allocate() for QIB.COM: a bump heap. Nothing is given back before the
// program ends, so a pointer that only moves up is all it needs.
#include "runtime/dos/heap.h"

#include <stdint.h>

#include "process/process.h"
#include "runtime/dos/mem.h"

namespace {

// The deepest the stack may grow below its top at start-up.
constexpr uint16_t stack_reserve = 4096;

char* heap_next;
char* heap_end;

char* align_down(char* p) { return reinterpret_cast<char*>(uintptr_t(p) & ~uintptr_t(3)); }

}

void start_heap(char* program_end, char* stack_top)
{
    heap_next = align_down(program_end + 3);
    heap_end = heap_next;
    if (stack_top - heap_next > stack_reserve)
        heap_end = align_down(stack_top - stack_reserve);
}

void* allocate(size_t bytes)
{
    // Both ends are multiples of 4, so a request that fits still fits rounded up.
    if (bytes > size_t(heap_end - heap_next))
        return nullptr;
    void* block = heap_next;
    heap_next += (bytes + 3) & ~size_t(3);
    return memset(block, 0, bytes);
}
