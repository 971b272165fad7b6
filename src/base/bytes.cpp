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

bool texts_differ(const char* a, const char* b, size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b)
            return true;
        if (*a == 0)
            break;
    }
    return false;
}

size_t name_length(const char* entry)
{
    size_t n = 0;
    while (entry[n] != 0 && entry[n] != '=')
        ++n;
    return n;
}

const char* make_text(const char* text)
{
    size_t bytes = text_length(text) + 1;
    char* copy = static_cast<char*>(allocate_space(bytes));
    return copy != NULL ? static_cast<char*>(memcpy(copy, text, bytes)) : NULL;
}
