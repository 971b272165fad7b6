#include "command/line_reader.h"

int line_reader::read_line(char* line, uint16_t n)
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
        uint8_t byte = buffer[next];
        if (in_key) {
            in_key = false;
        } else if (byte == 0 && console) {
            in_key = true;
        } else if (byte == 3 && console) {
            return cancelled;
        } else if (byte == 0x1A || (byte == 0 && to == line)) {
            // A NUL where a line begins ends the input: DOSBox's NUL device
            // reads as NULs without end.
            at_end = true;
        } else if (byte == '\n') {
            ++next;
            break;
        } else if (byte != '\r') {
            // A full line: the byte stays to begin the next one.
            if (to == last)
                break;
            *to++ = char(byte);
        }
        ++next;
    }
    *to = 0;
    return to == line && at_end ? int(ended) : int(to - line);
}
