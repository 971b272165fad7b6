#include "base/report.h"

#include "process/process.h"

namespace {

struct check_line {
    const char* operation;
    uint16_t number;
    const char* what;
};

const char qib[] = "qib";
const char find_env_blocks[] = "find_env_blocks";
const char get_strings[] = "get_strings";
const char set_string[] = "set_string";
const char put_strings[] = "put_strings";
const char no_memory[] = "Out of memory for envset";
const char no_space[] = "Out of environment space in envset";

// In the order of check::type, from name_too_long on.
const check_line checks[] = {
    {qib, 101, "Name too long for the 256-byte entry buffer"},
    {qib, 102, "Out of memory for the entry"},
    {qib, 103, "Name empty or starting with '='"},
    {qib, 104, "NUL byte inside a line of input"},
    {find_env_blocks, 201, "No master environment in the chain of memory control blocks"},
    {find_env_blocks, 202, "Master environment of 4096 paragraphs or more"},
    {find_env_blocks, 203, "Broken chain of memory control blocks"},
    {find_env_blocks, 205, no_memory},
    {get_strings, 301, "Entries run past the end of envset"},
    {get_strings, 302, no_memory},
    {set_string, 321, "More than 256 entries in envset"},
    {set_string, 322, no_memory},
    {put_strings, 503, no_space},
    {put_strings, 529, no_space},
};

// Writes value in base with at least width digits.
void write_number(unsigned value, unsigned base, int width)
{
    char digits[8];
    char* p = digits + sizeof digits - 1;
    *p = 0;
    do {
        *--p = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (--width > 0 || value != 0);
    write_error(p);
}

}

void report(check::type failed, uint16_t segment)
{
    const check_line& c = checks[failed - 1];
    write_error(c.operation);
    write_error("( ");
    write_number(c.number, 10, 1);
    write_error(" ) - ");
    write_error(c.what);
    if (segment != 0) {
        write_error(" at ");
        write_number(segment, 16, 4);
    }
    write_error("!\n");
}
