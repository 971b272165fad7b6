#include "base/report.h"

#include "base/bytes.h"
#include "process/process.h"

namespace {

// In the order of check::type, from name_too_long on, each line as it is
// written but for the segment and the end: one text, no table of parts.
const char lines[] =
    "qib( 101 ) - Name too long for the 256-byte entry buffer\0"
    "qib( 102 ) - Out of memory for the entry\0"
    "qib( 103 ) - Name empty or starting with '='\0"
    "qib( 104 ) - NUL byte inside a line of input\0"
    "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks\0"
    "find_env_blocks( 202 ) - Master environment of 4096 paragraphs or more\0"
    "find_env_blocks( 203 ) - Broken chain of memory control blocks\0"
    "find_env_blocks( 205 ) - Out of memory for envset\0"
    "get_strings( 301 ) - Entries run past the end of envset\0"
    "get_strings( 302 ) - Out of memory for envset\0"
    "set_string( 321 ) - More than 256 entries in envset\0"
    "set_string( 322 ) - Out of memory for envset\0"
    "put_strings( 503 ) - Out of environment space in envset\0"
    "put_strings( 529 ) - Out of environment space in envset";

// Writes value as four hexadecimal digits.
void write_segment(uint16_t value)
{
    char digits[5];
    digits[4] = 0;
    for (int i = 3; i >= 0; --i, value >>= 4)
        digits[i] = "0123456789ABCDEF"[value & 15];
    write_error(digits);
}

}

void report(check::type failed, uint16_t segment)
{
    const char* line = lines;
    for (int i = check::name_too_long; i < failed; ++i)
        line += text_length(line) + 1;
    write_error(line);
    if (segment != 0) {
        write_error(" at ");
        write_segment(segment);
    }
    write_error("!\n");
}
