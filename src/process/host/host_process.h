#pragma once
// Where the host build's standard streams and heap go. By default they are
// the process's own; tests point them at buffers and set a heap limit.
#include <stddef.h>
#include <stdint.h>

#include <string>

struct host_process {
    bool use_buffers = false;
    std::string input;   // with use_buffers: standard input
    size_t input_next = 0;
    bool console = false;  // standard input is a DOS console, as a test says
    std::string error;   // with use_buffers: what went to standard error
    size_t heap_limit = SIZE_MAX;
    size_t heap_used = 0;
};

extern host_process host_streams;

// Gives back everything allocate handed out; the heap starts over.
void release_heap();
