// The memory functions that g++ may call even in freestanding code. String
// instructions are used as they are: the loops written out would be turned
// back into calls to these very functions by the optimizer. In a .COM file
// ES = DS, and the direction flag is clear between calls. They are kept
// whole through link-time optimization, which cannot see the calls that
// code generation adds after it.
#include "runtime/dos/mem.h"

extern "C" {

__attribute__((used)) void* memcpy(void* to, const void* from, size_t n)
{
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

__attribute__((used)) void* memmove(void* to, const void* from, size_t n)
{
    if (to <= from || n == 0)
        return memcpy(to, from, n);
    // to lies above from: copy from the last byte down, over the overlap.
    char* d = static_cast<char*>(to) + n - 1;
    const char* s = static_cast<const char*>(from) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

__attribute__((used)) void* memset(void* to, int value, size_t n)
{
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

__attribute__((used)) int memcmp(const void* a, const void* b, size_t n)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
    }
    return 0;
}

}
