#include "locate/find_env_blocks.h"

#include "arena/mcb.h"
#include "arena/psp.h"
#include "base/report.h"

namespace {

// QIB's own PSP, when there is one inside memory; else 0.
uint16_t own_prefix()
{
    uint16_t psp = own_psp();
    return psp_in_memory(psp) ? psp : 0;
}

void report_broken(uint16_t mcb)
{
    report(check::broken_chain, mcb);
}

// An envset for the block of the control block at mcb; null with a message
// when memory runs out.
envset* create_envset(uint16_t mcb)
{
    envset* e = envset::create(mcb_data(mcb), mcb_bytes(mcb));
    if (e == NULL)
        report(check::no_memory_for_block, mcb_data(mcb).segment);
    return e;
}

// Appends a copy for every look-alike after the root's control block. The
// walk starts at the chain's first block: the root may lie before it.
int collect_copies(envset* root, uint16_t root_mcb)
{
    uint16_t own = own_environment();
    envset* tail = root;
    mcb_walk walk;
    for (bool more = walk.start(); more; more = walk.advance()) {
        uint16_t s = walk.segment;
        if (s <= root_mcb || s == own ||
            examine_copy(*root, s) != copy_verdict::copy)
            continue;
        envset* copy = create_envset(s);
        if (copy == NULL)
            return -1;
        tail = tail->next = copy;
    }
    if (walk.broken) {
        report_broken(walk.segment);
        return -1;
    }
    return 1;
}

// The block the program that ran QIB names as its environment, when it is
// one of the root's kind; 0 when there is none. That program is the
// interpreter that runs the batch file, which reads %NAME% there, so its
// capacity does not matter.
uint16_t parent_environment(const envset* root)
{
    uint16_t own = own_prefix();
    if (own == 0)
        return 0;
    uint16_t parent = psp_parent(own);
    if (parent == own || !psp_is_program(parent))
        return 0;
    uint16_t mcb = psp_environment_mcb(parent);
    if (mcb == 0 || examine_copy(*root, mcb) == copy_verdict::other_first)
        return 0;
    return mcb;
}

// Puts the parent's environment among the copies in ascending address
// order, unless it is the root or a copy already.
// Every copy lies above the root, so it goes after the last block below it.
int add_parent_environment(envset* root)
{
    uint16_t mcb = parent_environment(root);
    uint16_t segment = uint16_t(mcb + 1);
    if (mcb == 0)
        return 1;
    envset* before = root;
    for (envset* e = root; e != NULL; e = e->next) {
        if (e->data.segment == segment)
            return 1;
        if (e->data.segment < segment)
            before = e;
    }
    envset* e = create_envset(mcb);
    if (e == NULL)
        return -1;
    e->next = before->next;
    before->next = e;
    return 1;
}

}

uint16_t own_environment()
{
    uint16_t psp = own_prefix();
    return psp != 0 ? uint16_t(psp_environment(psp) - 1) : 0;
}

copy_verdict::type examine_copy(const envset& root, uint16_t mcb)
{
    uint16_t first = uint16_t(far_length(root.data, root.size) + 1);
    if (first > root.size)
        return copy_verdict::other_first;  // the root itself is malformed
    // An empty first string would match any block that starts with a NUL:
    // free memory, program data. An empty root has no copies.
    if (first == 1)
        return copy_verdict::other_first;
    uint16_t bytes = mcb_bytes(mcb);
    if (bytes < first || far_compare(mcb_data(mcb), root.data, first) != 0)
        return copy_verdict::other_first;
    return bytes < root.size ? copy_verdict::too_small : copy_verdict::copy;
}

envset* find_env_blocks()
{
    root_search found;
    find_root(found);
    return find_env_blocks(found);
}

envset* find_env_blocks(const root_search& found)
{
    if (found.broken) {
        report_broken(found.broken_mcb);
        return NULL;
    }
    if (found.mcb == 0) {
        report(check::no_master);
        return NULL;
    }
    if (mcb_bytes(found.mcb) == 0) {
        report(check::master_too_large, mcb_data(found.mcb).segment);
        return NULL;
    }
    envset* root = create_envset(found.mcb);
    if (root == NULL)
        return NULL;
    if (collect_copies(root, found.mcb) != 1 || add_parent_environment(root) != 1)
        return NULL;
    return root;
}
