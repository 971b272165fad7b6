#pragma once
// The host's state that the core runs over: the attached image, and the
// standard streams and heap.
#include "arena/host/host_memory.h"
#include "process/host/host_process.h"

// Saves the host's memory and streams, and puts them back with the heap
// emptied when it goes out of scope, so that each test or fuzz run starts
// from what the one before it found.
struct host_state_guard {
    host_memory arena = host_arena;
    host_process streams = host_streams;

    host_state_guard() = default;
    host_state_guard(const host_state_guard&) = delete;
    host_state_guard& operator=(const host_state_guard&) = delete;
    ~host_state_guard()
    {
        release_heap();
        host_arena = arena;
        host_streams = streams;
    }
};
