#pragma once
// Every check that can end a run, and the line on standard error that says
// which failed: "operation( number ) - what!", or "operation( number ) -
// what at SSSS!" when a block's segment is given (segment 0, DOS's interrupt
// table, names none). report.cpp holds the one text of them all.
#include <stdint.h>

struct check {
    enum type {
        none,
        name_too_long,           // qib( 101 )
        no_memory_for_entry,     // qib( 102 )
        name_empty,              // qib( 103 )
        nul_in_line,             // qib( 104 )
        no_master,               // find_env_blocks( 201 )
        master_too_large,        // find_env_blocks( 202 )
        broken_chain,            // find_env_blocks( 203 )
        no_memory_for_block,     // find_env_blocks( 205 )
        entries_past_end,        // get_strings( 301 )
        no_memory_for_entries,   // get_strings( 302 )
        too_many_entries,        // set_string( 321 )
        no_memory_for_node,      // set_string( 322 )
        entry_does_not_fit,      // put_strings( 503 )
        pathname_does_not_fit    // put_strings( 529 )
    };
};

void report(check::type failed, uint16_t segment = 0);
