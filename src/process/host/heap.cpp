// allocate() for the host's plain builds: blocks handed out end to end in
// large chunks, each request rounded up to an even size, as QIB.COM's heap
// does, so that a block allocated short spills into the next one and the
// plain tests show it. The sanitized builds use heap_apart.cpp.
#include <string.h>

#include <memory>
#include <vector>

#include "process/heap.h"
#include "process/host/host_process.h"

namespace {

const size_t chunk_bytes = 0x10000;

std::vector<std::unique_ptr<char[]>> chunks;
size_t chunk_used = chunk_bytes;  // of the last chunk

char* take(size_t bytes)
{
    if (bytes > host_streams.heap_limit - host_streams.heap_used)
        return nullptr;
    size_t even = bytes + (bytes & 1);
    if (even > chunk_bytes)
        return nullptr;
    if (chunk_bytes - chunk_used < even) {
        chunks.emplace_back(new char[chunk_bytes]);
        chunk_used = 0;
    }
    char* block = chunks.back().get() + chunk_used;
    chunk_used += even;
    host_streams.heap_used += bytes;
    return block;
}

}

void* allocate(size_t bytes)
{
    char* block = take(bytes);
    return block != nullptr ? memset(block, 0, bytes + (bytes & 1)) : nullptr;
}

// What was never written reads as the byte QIB.COM's heap may hold, not 0.
void* allocate_space(size_t bytes)
{
    char* block = take(bytes);
    return block != nullptr ? memset(block, 0xEE, bytes + (bytes & 1)) : nullptr;
}

void release_heap()
{
    chunks.clear();
    chunk_used = chunk_bytes;
    host_streams.heap_used = 0;
}
