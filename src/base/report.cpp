#include "base/report.h"

#include "process/process.h"

namespace {

void write_number(int n)
{
    char digits[8];
    char* p = digits + sizeof digits - 1;
    *p = 0;
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n > 0 && p > digits);
    write_error(p);
}

void write_segment(uint16_t segment)
{
    char hex[5];
    for (int i = 3; i >= 0; --i, segment >>= 4)
        hex[i] = "0123456789ABCDEF"[segment & 15];
    hex[4] = 0;
    write_error(hex);
}

void write_head(const char* operation, int check, const char* what)
{
    write_error(operation);
    write_error("( ");
    write_number(check);
    write_error(" ) - ");
    write_error(what);
}

}

void report(const char* operation, int check, const char* what)
{
    write_head(operation, check, what);
    write_error("!\n");
}

void report(const char* operation, int check, const char* what, uint16_t segment)
{
    write_head(operation, check, what);
    write_error(" at ");
    write_segment(segment);
    write_error("!\n");
}
