// The standard streams under DOS, through handles 0 and 2 (INT 21h 3Fh, 40h).
#include "process/process.h"

namespace {

enum { standard_input = 0, standard_error = 2 };

// INT 21h with AH = 3Fh (read) or 40h (write) on a handle: the bytes moved,
// 0 when DOS reports an error (carry set).
uint16_t dos_transfer(uint16_t function, uint16_t handle, uint16_t n, const void* buffer);
#pragma aux dos_transfer = \
    "int 21h" \
    "sbb cx, cx" \
    "not cx" \
    "and ax, cx" \
    __parm [__ax] [__bx] [__cx] [__dx] \
    __value [__ax] \
    __modify [__cx]

// INT 21h function 4400h, a handle's device information (DOS 2.0): DX, or
// 0 when DOS reports an error.
uint16_t device_information(uint16_t handle);
#pragma aux device_information = \
    "mov ax, 4400h" \
    "int 21h" \
    "sbb ax, ax" \
    "not ax" \
    "and ax, dx" \
    __parm [__bx] \
    __value [__ax] \
    __modify [__dx]

// INT 21h function 40h on standard error: a write whose outcome nobody
// reads, since there is nowhere left to report a failed one.
void dos_write(uint16_t n, const void* bytes);
#pragma aux dos_write = \
    "mov ah, 40h" \
    "mov bx, 2" \
    "int 21h" \
    __parm [__cx] [__dx] \
    __modify [__ax __bx]

void write_bytes(const char* bytes, uint16_t n)
{
    // A write of 0 bytes would cut a file short at its current position.
    if (n != 0)
        dos_write(n, bytes);
}

}

uint16_t read_input(uint8_t* buffer, uint16_t n)
{
    return dos_transfer(0x3F00, standard_input, n, buffer);
}

bool input_is_console()
{
    // A character device (bit 7) that is the console's input (bit 0).
    return (uint8_t(device_information(standard_input)) & 0x81) == 0x81;
}

void write_error(const char* text)
{
    // Each line goes out up to its LF, then a CR; the LF begins what
    // goes out next.
    const char* line = text;
    for (;; ++text) {
        if (*text != '\n' && *text != 0)
            continue;
        write_bytes(line, uint16_t(text - line));
        if (*text == 0)
            return;
        write_bytes("\r", 1);
        line = text;
    }
}
