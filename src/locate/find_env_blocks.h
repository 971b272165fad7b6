#pragma once
// Finding the blocks to edit: the master environment (find_root), the
// blocks of the chain after it that look like copies of it, and the
// environments of the programs that wait for QIB's run to end. Each block
// records why it was taken (block_reason).
#include "environment/envset.h"
#include "locate/find_root.h"

// The checks of the search, by the numbers their messages give.
struct locate_check {
    enum type {
        no_master = 201,
        master_too_large = 202,
        broken_chain = 203,
        no_memory_for_block = 205,
        comspec_word_unknown = 206
    };
};

// Why a block after the root is, or is not, taken as a copy.
struct copy_verdict {
    enum type {
        copy,            // same first entry, at least the root's capacity
        other_first,     // its first string differs from the root's, or the root's is empty
        too_small        // same first entry, but less capacity than the root
    };
};

// Reads no further into the block than the root's first string reaches.
copy_verdict::type examine_copy(const envset& root, uint16_t mcb);

// The environment that the loaded program p names, when it is one of the
// root's kind: its control block M or Z, owned by p, wholly in memory, and
// the block starting with the root's first entry; 0 when not. An
// interpreter that waits for QIB reads %NAME% there, so its capacity does
// not matter.
uint16_t waiting_environment(const envset& root, uint16_t p);

// The control block of the environment that QIB's own PSP names at 2Ch,
// which is never taken as a copy: DOS frees it as QIB ends, so editing it
// serves nobody, and it holds QIB's pathname, which can leave it too little
// room. 0 without an own PSP; FFFF, which no walk reaches, when it names none.
uint16_t own_environment();

// Sets root to the envset of the block that find_root finds, its copies
// chained after it in ascending address order; fails when there is no
// usable root, the chain is broken or memory runs out.
failure find_env_blocks(envset*& root);
