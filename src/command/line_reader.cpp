#include "command/line_reader.h"

#include "process/process.h"

int line_reader::peek_byte()
{
    for (;;) {
        if (at_end)
            return -1;
        if (next == filled) {
            next = 0;
            filled = read_input(buffer, sizeof buffer);
            if (filled == 0) {
                at_end = true;
                continue;
            }
        }
        uint8_t byte = buffer[next];
        if (byte == 0x1A)
            at_end = true;
        else if (byte != '\r')
            return byte;
        ++next;
    }
}

uint16_t line_reader::read_line(char* line, uint16_t n)
{
    uint16_t length = 0;
    int byte = 0;
    while (byte != '\n' && (byte = peek_byte()) >= 0) {
        // A NUL where a line begins ends the input: DOSBox's NUL device
        // reads as NULs without end. One inside a line is kept, for the
        // caller to refuse.
        if (byte == 0 && length == 0) {
            at_end = true;
            break;
        }
        if (length + 1 == n) {
            // A line feed right after a full line is that line's end;
            // any other byte begins the next line.
            if (byte == '\n')
                ++next;
            break;
        }
        ++next;
        line[length++] = char(byte);
    }
    line[length] = 0;
    return length;
}
