#include "locate/find_root.h"

#include "arena/psp.h"

namespace {

// A longer line of parents is a loop.
const int longest_parent_line = 32;

// The first block from the third one on whose owner is not 0.
uint16_t block_at_position(mcb_walk& walk)
{
    if (!walk.start() || !walk.advance() || !walk.advance())
        return 0;
    while (mcb_owner(walk.segment) == 0) {
        if (!walk.advance())
            return 0;
    }
    return walk.segment;
}

position_refusal::type examine_position(uint16_t mcb)
{
    uint16_t owner = mcb_owner(mcb);
    if (!psp_is_program(owner))
        return position_refusal::owner_not_program;
    if (!psp_is_own_parent(owner))
        return position_refusal::owner_not_shell;
    if (mcb == psp_mcb(owner))
        return position_refusal::psp_block;
    return position_refusal::taken;
}

// The first PSP up from QIB's own that is its own parent; 0 when none. QIB's
// own PSP is taken as it is: a DOS may leave its block owned by the parent.
uint16_t find_shell()
{
    uint16_t p = own_psp();
    if (!psp_in_memory(p))
        return 0;
    for (int step = 0; step < longest_parent_line; ++step) {
        uint16_t parent = psp_parent(p);
        if (parent == p)
            return p;
        if (!psp_is_program(parent))
            return 0;
        p = parent;
    }
    return 0;
}

// The first block of the chain after the shell's PSP block that the shell owns.
uint16_t first_owned_after(mcb_walk& walk, uint16_t shell)
{
    for (bool more = walk.start(); more; more = walk.advance()) {
        if (walk.segment > psp_mcb(shell) && mcb_owner(walk.segment) == shell)
            return walk.segment;
    }
    return 0;
}

// The root through QIB's own PSP, once the position gave none.
void search_from_psp(root_search& r, mcb_walk& walk)
{
    r.shell = find_shell();
    if (r.shell == 0)
        return;
    // MS-DOS 2's interpreter keeps its environment's segment to itself.
    bool named = psp_environment(r.shell) != 0;
    r.mcb = named ? psp_environment_mcb(r.shell) : first_owned_after(walk, r.shell);
    if (r.mcb != 0) {
        r.rule = named ? root_rule::environment : root_rule::owned_block;
        r.entries_only = !named;
    }
}

}

void find_root(root_search& r)
{
    mcb_walk walk;
    r.position_mcb = block_at_position(walk);
    if (r.position_mcb != 0)
        r.refusal = examine_position(r.position_mcb);
    if (r.refusal == position_refusal::taken) {
        r.mcb = r.position_mcb;
        r.rule = root_rule::position;
        r.entries_only = psp_environment(mcb_owner(r.mcb)) == 0;
    } else if (!walk.broken && first_mcb_in_memory()) {
        search_from_psp(r, walk);
    }
    if (walk.broken) {
        r.mcb = 0;
        r.rule = root_rule::none;
        r.broken = true;
        r.broken_mcb = walk.segment;
    }
}
