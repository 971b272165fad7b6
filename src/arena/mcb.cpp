#include "arena/mcb.h"

bool mcb_in_memory(uint16_t s)
{
    return s != 0xFFFF && paragraphs_in_memory(s, 1) &&
           paragraphs_in_memory(block_of(s), mcb_size(s));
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

bool mcb_walk::next()
{
    uint16_t s;
    if (!started) {
        started = true;
        if (!first_mcb_in_memory())
            return false;
        s = first_mcb();
    } else {
        if (mcb_is_last(segment))
            return false;
        // A sum that wraps past FFFFh gives no block above this one.
        s = uint16_t(segment + 1 + mcb_size(segment));
        if (s <= segment)
            return false;
    }
    // A block that would not lie wholly inside memory ends the walk.
    if (!mcb_in_memory(s))
        return false;
    segment = s;
    // A walk goes on from no broken block, so broken is false until here.
    if (mcb_is_valid(s))
        return true;
    broken = true;
    return false;
}
