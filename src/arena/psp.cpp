/*
 * Decides whether a segment value is a program's prefix or environment, testing ranges before
 * reading fields.
 */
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

uint16_t psp_loaded_parent(uint16_t p)
{
    uint16_t parent = psp_parent(p);
    return parent != p && psp_is_program(parent) ? parent : 0;
}
