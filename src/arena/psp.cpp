#include "arena/psp.h"

bool psp_in_memory(uint16_t p)
{
    return p != 0 && paragraphs_in_memory(p, psp_bytes / 16);
}

uint16_t psp_environment_mcb(uint16_t p)
{
    uint16_t mcb = uint16_t(psp_environment(p) - 1);
    if (mcb_in_memory(mcb) && mcb_is_valid(mcb) && mcb_owner(mcb) == p)
        return mcb;
    return 0;
}

bool psp_is_program(uint16_t p)
{
    // The order matters: p = 0 stops at psp_in_memory, before psp_mcb wraps to FFFFh.
    return psp_in_memory(p) && psp_int_20(p) == 0x20CD &&
           mcb_is_valid(psp_mcb(p)) && mcb_owner(psp_mcb(p)) == p;
}

psp_climb::psp_climb() : psp(own_psp()), shell(0), reads(0)
{
    if (!psp_in_memory(psp))
        psp = 0;
}

uint16_t psp_climb::next()
{
    uint16_t p = psp;
    psp = 0;
    if (p == 0 || reads == longest_parent_line)
        return 0;
    ++reads;
    psp = psp_parent(p);
    if (psp == p) {
        // The start is never the shell: QIB is no interpreter, even where
        // its PSP says it is its own parent.
        if (reads != 1)
            shell = p;
        psp = 0;
    } else if (!psp_is_program(psp)) {
        psp = 0;
    }
    return psp;
}
