#include "locate/find_root.h"

#include "arena/psp.h"

namespace {

// The first block in use from the chain's third block on.
uint16_t block_at_position(mcb_walk& walk)
{
    for (int n = 0; walk.next(); ++n)
        if (n >= 2 && mcb_owner(walk.segment) != 0)
            return walk.segment;
    return 0;
}

// COMMAND.COM always keeps COMSPEC, so a block that starts with the empty
// string is something else it owns: from MS-DOS 3.3 on, the running batch
// file's segment lies there, before the environment.
bool holds_entries(uint16_t mcb)
{
    return mcb_size(mcb) != 0 && peek_byte(mcb_data(mcb)) != 0;
}

// Why the block at the position, mcb, is no environment; taken when it is one.
position_refusal::type examine_position(uint16_t mcb)
{
    if (mcb == 0)
        return position_refusal::no_block;
    uint16_t owner = mcb_owner(mcb);
    if (!psp_is_program(owner))
        return position_refusal::owner_not_program;
    if (!psp_is_own_parent(owner))
        return position_refusal::owner_not_shell;
    if (mcb == psp_mcb(owner))
        return position_refusal::psp_block;
    // 4DOS leaves the environment that DOS made for it there, unnamed.
    uint16_t named = psp_environment(owner);
    if (named != 0 && named != block_of(mcb))
        return position_refusal::named_another;
    if (!holds_entries(mcb))
        return position_refusal::no_entries;
    return position_refusal::taken;
}

// The first PSP above QIB's own that is its own parent; 0 when none. QIB's
// own PSP is taken as it is: a DOS may leave its block owned by the parent.
// QIB is no interpreter, even where its PSP says it is its own parent.
uint16_t find_shell()
{
    psp_climb climb;
    while (climb.next()) {
    }
    return climb.shell;
}

// The first block of the chain after the shell's PSP block that the shell owns.
uint16_t first_owned_after(mcb_walk& walk, uint16_t shell)
{
    walk.restart();
    while (walk.next())
        if (walk.segment > psp_mcb(shell) && mcb_owner(walk.segment) == shell)
            return walk.segment;
    return 0;
}

// Where the interpreter names no environment: the block at the position,
// else the first block it owns after its PSP block.
inline void search_unnamed(root_search& r, mcb_walk& walk)
{
    r.position_mcb = block_at_position(walk);
    r.refusal = examine_position(r.position_mcb);
    if (r.refusal == position_refusal::taken) {
        r.mcb = r.position_mcb;
        r.rule = root_rule::position;
        return;
    }
    if (walk.broken || r.shell == 0)
        return;
    uint16_t mcb = first_owned_after(walk, r.shell);
    if (mcb == 0)
        return;
    if (!holds_entries(mcb)) {
        r.empty_owned_mcb = mcb;
        return;
    }
    r.mcb = mcb;
    r.rule = root_rule::owned_block;
}

}

void find_root(root_search& r)
{
    // With no chain to walk, no block is known to be one.
    if (!first_mcb_in_memory())
        return;
    r.shell = find_shell();
    // The block the interpreter names is its environment, wherever it lies;
    // one that fails the checks is refused, not replaced by a guess.
    if (r.shell != 0 && psp_environment(r.shell) != 0) {
        r.mcb = psp_environment_mcb(r.shell);
        if (r.mcb != 0)
            r.rule = root_rule::environment;
        return;
    }
    mcb_walk walk;
    search_unnamed(r, walk);
    // A walk that breaks finds no block.
    if (walk.broken) {
        r.broken = true;
        r.broken_mcb = walk.segment;
    }
}
