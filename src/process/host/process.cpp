/*
 * Serves standard input and error from the process's own descriptors 0 and 2, or, while
 * use_buffers is set, from the strings in host_streams.
 */
#include "process/host/host_process.h"

#include <unistd.h>

#include "process/process.h"

host_process host_streams;

uint16_t read_input(uint8_t* buffer, uint16_t n)
{
    if (!host_streams.use_buffers) {
        ssize_t got = read(0, buffer, n);
        return got > 0 ? uint16_t(got) : 0;
    }
    size_t left = host_streams.input.size() - host_streams.input_next;
    size_t got = left < n ? left : n;
    // At the input's end got is 0 and input_next the size, which copy still accepts.
    host_streams.input.copy(reinterpret_cast<char*>(buffer), got, host_streams.input_next);
    host_streams.input_next += got;
    return uint16_t(got);
}

// No terminal here sends a key as a NUL and its scan code.
bool input_is_console()
{
    return host_streams.console;
}

void write_error(const char* text)
{
    if (host_streams.use_buffers) {
        host_streams.error += text;
        return;
    }
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    while (length > 0) {
        // write may take only part; the loop sends the rest.
        ssize_t put = write(2, text, length);
        if (put <= 0)
            return;
        text += put;
        length -= size_t(put);
    }
}
