#include "base/bytes.h"

#include <string.h>

#include "process/heap.h"

// The C library's string functions, which compilers make string
// instructions of: QIB.COM measures every text with them, many times over.

size_t text_length(const char* text)
{
    return strlen(text);
}

int text_compare(const char* a, const char* b)
{
    return strcmp(a, b);
}

int text_compare(const char* a, const char* b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b)
            return uint8_t(*a) < uint8_t(*b) ? -1 : 1;
        if (*a == 0)
            break;
    }
    return 0;
}

size_t name_length(const char* entry)
{
    size_t n = 0;
    while (entry[n] != 0 && entry[n] != '=')
        ++n;
    return n;
}

char* text_copy(char* buffer, const char* text)
{
    while ((*buffer = *text++) != 0)
        ++buffer;
    return buffer;
}

const char* make_text(const char* text)
{
    char* copy = static_cast<char*>(allocate_space(text_length(text) + 1));
    if (copy != NULL)
        text_copy(copy, text);
    return copy;
}
