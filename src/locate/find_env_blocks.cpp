#include "locate/find_env_blocks.h"

#include "arena/mcb.h"
#include "arena/psp.h"

namespace {

// An envset for the block of the control block at mcb; fails when memory
// runs out.
inline failure create_envset(uint16_t mcb, envset*& e)
{
    e = envset::create(mcb_data(mcb), mcb_bytes(mcb));
    return e != NULL ? failure::none() : failure(locate_check::no_memory_for_block, block_of(mcb));
}

// Puts the block of mcb among the blocks after the root in ascending
// address order, taken for reason, unless it is one of them already; 0 adds
// nothing.
failure add_block(envset* root, uint16_t mcb, block_reason::type reason)
{
    uint16_t segment = block_of(mcb);
    if (mcb == 0)
        return failure::none();
    envset* before = root;
    for (envset* e = root; e != NULL; e = e->next) {
        if (e->data.segment == segment)
            return failure::none();
        if (e->data.segment < segment)
            before = e;
    }
    envset* e;
    failure failed = create_envset(mcb, e);
    if (failed.happened())
        return failed;
    e->reason = reason;
    e->next = before->next;
    before->next = e;
    return failure::none();
}

// True when the look-alike at mcb is a block that the master's own
// interpreter keeps beside the environment it names: 4DOS saves the
// environment there for SETLOCAL, and ENDLOCAL puts it back.
bool kept_by_masters_interpreter(const envset& root, uint16_t mcb)
{
    uint16_t owner = mcb_owner(mcb);
    return owner == mcb_owner(mcb_of(root.data.segment)) && psp_environment(owner) == root.data.segment;
}

// The environment of the interpreter whose PSP block is s, a program that
// is its own parent: FreeCOM and MS-DOS's COMMAND.COM are, at every level
// of COMMAND /C, and each waits for the one it runs. 0 when s holds none.
uint16_t shell_environment(const envset& root, uint16_t s)
{
    uint16_t program = block_of(s);
    return psp_is_program(program) && psp_is_own_parent(program) ? waiting_environment(root, program) : 0;
}

// Adds every look-alike after the root's control block, and the environment
// of every interpreter in the chain. The walk starts at the chain's first
// block: the root may lie before it, and only blocks past the root's are
// copies.
failure collect_copies(envset* root)
{
    uint16_t own = own_environment();
    mcb_walk walk;
    while (walk.next()) {
        uint16_t s = walk.segment;
        uint16_t shell_env = shell_environment(*root, s);
        // QIB's own PSP may say it is its own parent.
        failure failed = add_block(root, shell_env != own ? shell_env : 0, block_reason::waiting_shell);
        if (failed.happened())
            return failed;
        if (s < root->data.segment || s == own || examine_copy(*root, s) != copy_verdict::copy ||
            kept_by_masters_interpreter(*root, s))
            continue;
        failed = add_block(root, s, block_reason::copy);
        if (failed.happened())
            return failed;
    }
    return walk.broken ? failure(locate_check::broken_chain, walk.segment) : failure::none();
}

// True when the program p is known to be a command interpreter: it is its
// own parent, as every interpreter but DOSBox's COMMAND /C is, or DOS
// names its block COMMAND, as DOSBox does that one.
bool is_interpreter(uint16_t p)
{
    return psp_is_own_parent(p) || far_compare(far_address(psp_mcb(p), 8), "COMMAND", 8) == 0;
}

// Adds the environment of every program from QIB's parent up to the
// interpreter: DOSBox's COMMAND /C names the shell that ran it as its
// parent, and each program on the way waits for QIB's run to end. DOS
// sized the copy of a program that is no interpreter, a menu's, to fit
// what it inherited, so a value may not fit there.
failure add_waiting_parents(envset* root)
{
    psp_climb climb;
    while (uint16_t p = climb.next()) {
        failure failed = add_block(root, waiting_environment(*root, p),
                                   is_interpreter(p) ? block_reason::waiting_shell : block_reason::waiting_program);
        if (failed.happened())
            return failed;
    }
    return failure::none();
}

}

uint16_t own_environment()
{
    // Read only where a climb would start: an own PSP inside memory.
    uint16_t own = own_psp();
    return psp_in_memory(own) ? mcb_of(psp_environment(own)) : 0;
}

uint16_t waiting_environment(const envset& root, uint16_t p)
{
    uint16_t mcb = psp_environment_mcb(p);
    if (mcb == 0 || examine_copy(root, mcb) == copy_verdict::other_first)
        return 0;
    return mcb;
}

copy_verdict::type examine_copy(const envset& root, uint16_t mcb)
{
    uint16_t first = uint16_t(far_length(root.data, root.size) + 1);
    // A first string that runs past the root's end leaves it malformed. An
    // empty one would match any block that starts with a NUL: free memory,
    // program data. An empty root has no copies. Both leave first outside
    // 2 to root.size, which one unsigned comparison tells.
    if (uint16_t(first - 2) >= uint16_t(root.size - 1))
        return copy_verdict::other_first;
    uint16_t bytes = mcb_bytes(mcb);
    if (bytes < first || far_compare(mcb_data(mcb), root.data, first) != 0)
        return copy_verdict::other_first;
    return bytes < root.size ? copy_verdict::too_small : copy_verdict::copy;
}

failure find_env_blocks(envset*& root)
{
    root_search found;
    find_root(found);
    if (found.broken)
        return failure(locate_check::broken_chain, found.broken_mcb);
    if (found.mcb == 0)
        return failure(locate_check::no_master);
    if (mcb_bytes(found.mcb) == 0)
        return failure(locate_check::master_too_large, block_of(found.mcb));
    failure failed = create_envset(found.mcb, root);
    if (failed.happened())
        return failed;
    failed = collect_copies(root);
    if (failed.happened())
        return failed;
    return add_waiting_parents(root);
}
