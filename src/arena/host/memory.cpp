#include "arena/host/host_memory.h"

host_memory host_arena;

namespace {

// An access outside the image, or a read outside the block being read:
// the first fault of either kind is recorded. Only one outside the image
// reads or writes nothing.
bool fault(far_address a, bool write)
{
    if (!host_arena.faulted) {
        host_arena.faulted = true;
        host_arena.fault = a;
        host_arena.fault_was_write = write;
    }
    return a.linear() < host_arena.length;
}

bool in_window(uint32_t at)
{
    return at - host_arena.window_start[0] < host_arena.window_size[0] ||
           at - host_arena.window_start[1] < host_arena.window_size[1];
}

// A read past the block being read is a fault of the code, not of the
// image: it is recorded, and the byte is read all the same.
inline bool reach(far_address a, bool write)
{
    uint32_t at = a.linear();
    if (at < host_arena.length && (write || !host_arena.windowed || in_window(at)))
        return true;
    return fault(a, write);
}

}

far_address list_of_lists()
{
    return host_arena.list_of_lists;
}

uint16_t own_psp()
{
    return host_arena.own_psp;
}

uint32_t memory_paragraphs()
{
    // Rounds down: an image of 40 bytes gives 2 paragraphs, though bytes 32 to 39 can still be
    // read.
    return host_arena.length / 16;
}

void reading_within(far_address a, uint16_t n, far_address b, uint16_t m)
{
    host_arena.windowed = true;
    host_arena.window_start[0] = a.linear();
    host_arena.window_size[0] = n;
    host_arena.window_start[1] = b.linear();
    host_arena.window_size[1] = m;
}

void reading_anywhere()
{
    host_arena.windowed = false;
}

uint8_t peek_byte(far_address a)
{
    return reach(a, false) ? host_arena.bytes[a.linear()] : 0;
}

void poke_byte(far_address a, uint8_t value)
{
    if (reach(a, true))
        host_arena.bytes[a.linear()] = value;
}

// The strings byte by byte, so that every access is checked.
uint16_t far_length(far_address a, uint16_t limit)
{
    uint16_t n = 0;
    // The limit is tested first, so the byte at limit is never read.
    while (n < limit && peek_byte(a.plus(n)) != 0)
        ++n;
    return n;
}

int far_compare(far_address a, far_address b, uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i) {
        // Bytes outside the image read 0, so two of them compare equal.
        if (peek_byte(a.plus(i)) != peek_byte(b.plus(i)))
            return 1;
    }
    return 0;
}

int far_compare(far_address a, const char* text, uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i) {
        if (peek_byte(a.plus(i)) != uint8_t(text[i]))
            return 1;
    }
    return 0;
}

void far_copy(far_address a, const char* text, uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i)
        poke_byte(a.plus(i), uint8_t(text[i]));
}

void far_read(char* buffer, far_address a, uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i)
        buffer[i] = char(peek_byte(a.plus(i)));
}
