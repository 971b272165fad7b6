#include "command/line_reader.h"

int line_reader::look_ahead()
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
        if (in_key)
            in_key = false;
        else if (byte == 0 && console)
            in_key = true;
        else if (byte == 0x1A)
            at_end = true;
        else if (byte != '\r')
            return byte;
        ++next;
    }
}

int line_reader::read_line(char* line, uint16_t n)
{
    int byte = look_ahead();
    uint16_t length = 0;
    // A NUL where a line begins ends the input: DOSBox's NUL device reads
    // as NULs without end.
    if (byte == 0)
        at_end = true;
    if (byte <= 0) {
        line[0] = 0;
        return -1;
    }
    for (; byte >= 0; byte = look_ahead()) {
        if (byte == '\n') {
            ++next;
            break;
        }
        // A full line: the byte begins the next one.
        if (length + 1 == n)
            break;
        ++next;
        line[length++] = char(byte);
    }
    line[length] = 0;
    return length;
}
