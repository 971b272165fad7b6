// The standard streams under DOS, through handles 0 and 2 (INT 21h 3Fh, 40h).
// allocate() is the runtime's heap, in src/runtime/dos/heap.cpp.
#include "process/process.h"

namespace {

constexpr uint16_t standard_input = 0;
constexpr uint16_t standard_error = 2;

void write_bytes(const char* bytes, uint16_t n)
{
    // A write of 0 bytes would cut a file short at its current position.
    if (n == 0)
        return;
    uint16_t ax = 0x4000;
    asm volatile("int $0x21"
                 : "+a"(ax)
                 : "b"(standard_error), "c"(n), "d"(bytes)
                 : "memory", "cc");
}

}

uint16_t read_input(uint8_t* buffer, uint16_t n)
{
    uint16_t ax = 0x3F00;
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(standard_input), "c"(n), "d"(buffer)
                 : "memory");
    return failed ? 0 : ax;
}

void write_error(const char* text)
{
    // Each line goes out up to its LF, then CR LF in the LF's place.
    const char* line = text;
    for (;; ++text) {
        if (*text != '\n' && *text != 0)
            continue;
        write_bytes(line, uint16_t(text - line));
        if (*text == 0)
            return;
        write_bytes("\r\n", 2);
        line = text + 1;
    }
}
