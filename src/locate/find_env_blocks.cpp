#include "arena/find_env_blocks.h"

#include "arena/mcb.h"
#include "base/report.h"

namespace {

// The first block from the third one on whose owner is not 0.
uint16_t walk_to_root(mcb_walk& walk)
{
    if (!walk.advance() || !walk.advance())
        return 0;
    while (mcb_owner(walk.segment) == 0) {
        if (!walk.advance())
            return 0;
    }
    return walk.segment;
}

// Appends a copy for every look-alike after the root, stopping at the last block.
int collect_copies(envset* root, uint16_t root_mcb)
{
    // An empty first string matches any block that starts with a NUL: free
    // memory, program data. An empty root has no copies.
    if (peek_byte(root->data) == 0)
        return 1;
    envset* tail = root;
    mcb_walk walk{root_mcb};
    while (mcb_signature(walk.segment) < 'Z' && walk.advance()) {
        if (examine_copy(*root, walk.segment) != copy_verdict::copy)
            continue;
        envset* copy = envset::create(mcb_data(walk.segment), mcb_bytes(walk.segment));
        if (copy == nullptr) {
            report("find_env_blocks", 205, "Out of memory for envset", mcb_data(walk.segment).segment);
            return -1;
        }
        tail = tail->next = copy;
    }
    return 1;
}

}

uint16_t find_root_mcb()
{
    uint16_t root = 0;
    if (first_mcb_in_memory()) {
        mcb_walk walk{first_mcb()};
        root = walk_to_root(walk);
    }
    if (root == 0)
        report("find_env_blocks", 201, "No master environment in the chain of memory control blocks");
    return root;
}

copy_verdict examine_copy(const envset& root, uint16_t mcb)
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
    uint16_t mcb = find_root_mcb();
    if (mcb == 0)
        return nullptr;
    far_address data = mcb_data(mcb);
    uint16_t size = mcb_bytes(mcb);
    if (size == 0) {
        report("find_env_blocks", 202, "Master environment of 4096 paragraphs or more", data.segment);
        return nullptr;
    }
    envset* root = envset::create(data, size);
    if (root == nullptr) {
        report("find_env_blocks", 205, "Out of memory for envset", data.segment);
        return nullptr;
    }
    return collect_copies(root, mcb) == 1 ? root : nullptr;
}
