#include "arena/mcb.h"

bool mcb_in_memory(uint16_t s)
{
    return s != 0xFFFF && paragraphs_in_memory(s, 1) &&
           paragraphs_in_memory(uint16_t(s + 1), mcb_size(s));
}

bool first_mcb_in_memory()
{
    // The word ends at the byte before ES:BX; the paragraphs from ES on
    // through that byte's hold it, also where it wraps to offset FFFFh.
    far_address last = list_of_lists().plus(uint16_t(-1));
    return paragraphs_in_memory(last.segment, uint16_t(last.offset / 16 + 1)) &&
           mcb_in_memory(first_mcb());
}

bool mcb_walk::start()
{
    if (!first_mcb_in_memory())
        return false;
    segment = first_mcb();
    return check();
}

bool mcb_walk::advance()
{
    uint32_t next = uint32_t(segment) + 1 + mcb_size(segment);
    if (mcb_is_last(segment) || next > 0xFFFF || !mcb_in_memory(uint16_t(next)))
        return false;
    segment = uint16_t(next);
    return check();
}

bool mcb_walk::check()
{
    broken = !mcb_is_valid(segment);
    return !broken;
}
