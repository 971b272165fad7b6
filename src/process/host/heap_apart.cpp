// allocate() for the sanitized host builds: each block an allocation of its
// own, whose edges AddressSanitizer watches. The plain builds use heap.cpp.
#include <stdlib.h>

#include <vector>

#include "process/heap.h"
#include "process/host/host_process.h"

namespace {
std::vector<void*> blocks;
}

void* allocate(size_t bytes)
{
    if (bytes > host_streams.heap_limit - host_streams.heap_used)
        return nullptr;
    void* block = calloc(bytes > 0 ? bytes : 1, 1);
    if (block == nullptr)
        return nullptr;
    blocks.push_back(block);
    host_streams.heap_used += bytes;
    return block;
}

// Zero-filled too: a read of what was never written gives the same bytes
// on every run.
void* allocate_space(size_t bytes)
{
    return allocate(bytes);
}

void release_heap()
{
    for (void* block : blocks)
        free(block);
    blocks.clear();
    host_streams.heap_used = 0;
}
