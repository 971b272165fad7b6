#include "arena/host/host_memory.h"

host_memory host_arena;

namespace {

bool reach(far_address a, bool write)
{
    if (a.linear() < host_arena.length)
        return true;
    if (!host_arena.faulted) {
        host_arena.faulted = true;
        host_arena.fault = a;
        host_arena.fault_was_write = write;
    }
    return false;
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

uint32_t memory_size()
{
    return host_arena.length;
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
