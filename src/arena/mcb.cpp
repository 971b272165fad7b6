#include "arena/mcb.h"

bool mcb_in_memory(uint16_t s)
{
    return s != 0xFFFF && paragraphs_in_memory(s, 1) &&
           paragraphs_in_memory(uint16_t(s + 1), mcb_size(s));
}

bool first_mcb_in_memory()
{
    // The word's bytes are at BX-2 and BX-1, offsets in 16 bits: the higher
    // of the two is BX-1, or FFFFh where BX-2 or BX-1 wraps. The paragraphs
    // from ES through that one's hold both.
    far_address lol = list_of_lists();
    uint16_t top = lol.offset > 1 ? uint16_t(lol.offset - 1) : uint16_t(0xFFFF);
    return paragraphs_in_memory(lol.segment, uint16_t(top / 16 + 1)) && mcb_in_memory(first_mcb());
}

bool mcb_walk::start()
{
    if (!first_mcb_in_memory())
        return false;
    return move_to(first_mcb());
}

bool mcb_walk::advance()
{
    if (mcb_is_last(segment))
        return false;
    // A sum that wraps past FFFFh gives no block above this one.
    uint16_t next = uint16_t(segment + 1 + mcb_size(segment));
    if (next <= segment)
        return false;
    return move_to(next);
}

bool mcb_walk::move_to(uint16_t s)
{
    if (!mcb_in_memory(s))
        return false;
    segment = s;
    broken = !mcb_is_valid(s);
    return !broken;
}
