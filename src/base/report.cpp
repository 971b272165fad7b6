#include "base/report.h"

#include "process/process.h"

namespace {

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

void report(const char* operation, int check, const char* what, uint16_t segment)
{
    write_error(operation);
    write_error("( ");
    write_number(unsigned(check), 10, 1);
    write_error(" ) - ");
    write_error(what);
    if (segment != 0) {
        write_error(" at ");
        write_number(segment, 16, 4);
    }
    write_error("!\n");
}
