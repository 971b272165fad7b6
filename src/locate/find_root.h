#pragma once
// The command interpreter's master environment. QIB climbs from its own PSP
// through the parents to the interpreter and takes the block that the
// interpreter names. Only where it names none, as MS-DOS 2's does, or there
// is no PSP to climb from, is the block at its position in the chain taken,
// or the first block the interpreter owns after its PSP block.
#include <stdint.h>
#include <string.h>

// How the master environment was found.
struct root_rule {
    enum type {
        none,
        environment,  // the block that the interpreter's PSP names
        position,     // it names none: the first block in use from the chain's third block on
        owned_block   // it names none: the first block it owns after its PSP block
    };
};

// Why the block at the position was not taken.
struct position_refusal {
    enum type {
        unexamined,         // the interpreter names its environment, or none was sought
        taken,
        no_block,           // no owned block there before the chain ends
        owner_not_program,  // its owner is not a loaded program
        owner_not_shell,    // its owner is not its own parent
        psp_block,          // it is its owner's PSP block, not an environment
        named_another,      // its owner names another block as its environment
        no_entries          // its first byte is 0: no interpreter keeps its environment so
    };
};

struct root_search {
    uint16_t mcb;  // the master environment's control block; 0 when none
    root_rule::type rule;
    uint16_t position_mcb;  // the block at the position; 0 when none
    position_refusal::type refusal;
    uint16_t shell;  // the interpreter's PSP, when reached from QIB's own
    // The block the interpreter owns after its PSP block, refused as it
    // holds no entry; 0 when none was.
    uint16_t empty_owned_mcb;
    bool broken;  // a control block with neither signature ends the search
    uint16_t broken_mcb;

    // Every field starts as 0: none, unexamined, not broken. One fill is
    // shorter than a store for each.
    root_search() { memset(static_cast<void*>(this), 0, sizeof *this); }
};

// Fills r, as constructed, from the chain and the PSPs only; says nothing.
// The caller's record is filled in place: QIB.COM then copies none.
void find_root(root_search& r);
