#include "locate/find_env_blocks.h"

#include "arena/mcb.h"
#include "arena/psp.h"
#include "base/report.h"

namespace {

void report_broken(uint16_t mcb)
{
    report(check::broken_chain, mcb);
}

// Appends a copy for every look-alike after the root's control block. The
// walk starts at the chain's first block: the root may lie before it.
int collect_copies(envset* root, uint16_t root_mcb)
{
    // An empty first string matches any block that starts with a NUL: free
    // memory, program data. An empty root has no copies.
    bool empty_root = peek_byte(root->data) == 0;
    uint16_t own = own_environment();
    envset* tail = root;
    mcb_walk walk;
    for (bool more = walk.start(); more; more = walk.advance()) {
        uint16_t s = walk.segment;
        if (empty_root || s <= root_mcb || s == own ||
            examine_copy(*root, s) != copy_verdict::copy)
            continue;
        envset* copy = envset::create(mcb_data(s), mcb_bytes(s), root->entries_only);
        if (copy == NULL) {
            report(check::no_memory_for_block, mcb_data(s).segment);
            return -1;
        }
        tail = tail->next = copy;
    }
    if (walk.broken) {
        report_broken(walk.segment);
        return -1;
    }
    return 1;
}

}

uint16_t own_environment()
{
    uint16_t psp = own_psp();
    if (psp == 0 || !in_memory(far_address(psp, 0), psp_bytes))
        return 0;
    return uint16_t(psp_environment(psp) - 1);
}

copy_verdict::type examine_copy(const envset& root, uint16_t mcb)
{
    uint16_t first = uint16_t(far_length(root.data, root.size) + 1);
    if (first > root.size)
        return copy_verdict::other_first;  // the root itself is malformed
    uint16_t bytes = mcb_bytes(mcb);
    if (bytes < first || far_compare(mcb_data(mcb), root.data, first) != 0)
        return copy_verdict::other_first;
    return bytes < root.size ? copy_verdict::too_small : copy_verdict::copy;
}

envset* find_env_blocks()
{
    return find_env_blocks(find_root());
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
    far_address data = mcb_data(found.mcb);
    uint16_t size = mcb_bytes(found.mcb);
    if (size == 0) {
        report(check::master_too_large, data.segment);
        return NULL;
    }
    envset* root = envset::create(data, size, found.entries_only);
    if (root == NULL) {
        report(check::no_memory_for_block, data.segment);
        return NULL;
    }
    return collect_copies(root, found.mcb) == 1 ? root : NULL;
}
