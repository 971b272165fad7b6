#include "command/report.h"

#include "base/bytes.h"
#include "process/process.h"

namespace {

// Every message, each line as it is written but for the block and the end,
// found by the number it carries. The operations these lines name are the
// program's interface, which batch files and their authors read: they stay
// as they are, although set_string's 321 and 322 also stop add_names,
// which shares its search.
const char lines[] =
    "qib( 101 ) - Name too long for the 256-byte entry buffer\0"
    "qib( 102 ) - Out of memory for the entry\0"
    "qib( 103 ) - Name empty or starting with '='\0"
    "qib( 104 ) - NUL byte inside a line of input\0"
    "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks\0"
    "find_env_blocks( 202 ) - Master environment of 4096 paragraphs or more\0"
    "find_env_blocks( 203 ) - Broken chain of memory control blocks\0"
    "find_env_blocks( 205 ) - Out of memory for envset\0"
    "find_env_blocks( 206 ) - No COMSPEC word for envset\0"
    "get_strings( 301 ) - Entries run past the end of envset\0"
    "get_strings( 302 ) - Out of memory for envset\0"
    "set_string( 321 ) - More than 256 entries in envset\0"
    "set_string( 322 ) - Out of memory for envset\0"
    "put_strings( 503 ) - Out of environment space in envset\0"
    "put_strings( 529 ) - Out of environment space in envset\0";

// What follows the line: the block, in hexadecimal, and the end.
char line_end[] = " at SSSS!\n";

}

const char* message_line(uint16_t check)
{
    // The text ends with an empty line. No operation's name holds a digit.
    for (const char* line = lines; *line != 0; line += text_length(line) + 1) {
        uint16_t number = 0;
        for (const char* p = line; *p != ')'; ++p) {
            uint8_t digit = uint8_t(*p - '0');
            if (digit <= 9)
                number = uint16_t(number * 10 + digit);
        }
        if (number == check)
            return line;
    }
    return NULL;
}

const char* message_end(failure failed)
{
    uint16_t segment = failed.segment;
    for (int i = 7; i >= 4; --i, segment >>= 4) {
        char digit = char('0' + (segment & 15));
        if (digit > '9')
            digit += 'A' - '9' - 1;
        line_end[i] = digit;
    }
    return failed.segment != 0 ? line_end : line_end + 8;
}

void report(failure failed)
{
    write_error(message_line(failed.check));
    write_error(message_end(failed));
}
