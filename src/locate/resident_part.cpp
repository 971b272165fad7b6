#include "locate/resident_part.h"

#include "arena/psp.h"
#include "locate/find_env_blocks.h"

namespace {

const char mark[] = "\x83\x19\x85\x19\x17\x20\x19\x20";
const uint16_t candidates[] = {0x1CE, 0x14A, 0x14C};
// The paragraphs from the PSP on that hold the mark and every candidate.
const uint16_t resident_paragraphs = 0x1D;

}

bool is_resident_part(uint16_t p)
{
    return p != 0 && paragraphs_in_memory(p, resident_paragraphs) &&
           far_compare(far_address(p, 0x100), mark, 8) == 0;
}

failure find_comspec_word(envset& e)
{
    uint16_t owner = mcb_owner(mcb_of(e.data.segment));
    if (!is_resident_part(owner))
        return failure::none();
    const uint16_t* c = candidates;
    while (peek_word(far_address(owner, *c)) != e.comspec)
        if (++c == candidates + 3)
            return failure(locate_check::comspec_word_unknown, e.data.segment);
    e.comspec_word = far_address(owner, *c);
    return failure::none();
}
