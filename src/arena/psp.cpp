#include "arena/psp.h"

bool psp_is_program(uint16_t p)
{
    return p != 0 && in_memory(far_address(p, 0), psp_bytes) && psp_int_20(p) == 0x20CD &&
           mcb_is_valid(psp_mcb(p)) && mcb_owner(psp_mcb(p)) == p;
}
