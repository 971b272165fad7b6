#include "command/line_reader.h"

#include "process/process.h"

int line_reader::get_byte()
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
        uint8_t byte = buffer[next++];
        if (byte == 0x1A)
            at_end = true;
        else if (byte != '\r')
            return byte;
    }
}

void line_reader::read_line(char* line, uint16_t n)
{
    uint16_t length = 0;
    while (length + 1 < n) {
        int byte = get_byte();
        if (byte < 0)
            break;
        line[length++] = char(byte);
        if (byte == '\n')
            break;
    }
    line[length] = 0;
}
