#include "command/line_reader.h"

line_reader::outcome line_reader::read_line(char* line, uint16_t n, uint16_t& length)
{
    char* to = line;
    char* last = line + n - 1;
    while (!at_end) {
        if (next == filled) {
            next = 0;
            filled = read_input(buffer, sizeof buffer);
            if (filled == 0)
                at_end = true;
            continue;
        }
        uint8_t byte = buffer[next++];
        if (in_key) {
            in_key = false;
            continue;
        }
        if (console) {
            if (byte == 3)
                return cancelled;
            if (byte == 0) {
                in_key = true;
                continue;
            }
        }
        // A NUL where a line begins ends the input: DOSBox's NUL device
        // reads as NULs without end.
        if (byte == 0x1A || (byte == 0 && to == line)) {
            at_end = true;
            break;
        }
        if (byte == '\n')
            break;
        if (byte == '\r')
            continue;
        // A full line: the byte stays to begin the next one.
        if (to == last) {
            --next;
            break;
        }
        *to++ = char(byte);
    }
    *to = 0;
    length = uint16_t(to - line);
    return length == 0 && at_end ? ended : a_line;
}
