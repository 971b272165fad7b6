#pragma once
// Memory images laid out the way MS-DOS lays memory out, block by block:
// qib-arena makes them for people, and the tests make theirs the same way.
#include <stdint.h>

#include <string>
#include <vector>

#include "arena/memory.h"

// What an environment block holds.
struct env_contents {
    std::vector<std::string> entries;
    uint16_t count = 1;
    std::string pathname = "C:\\COMMAND.COM";
};

struct arena_layout {
    static constexpr uint16_t dos_owner = 0x0008;
    static constexpr uint16_t top_segment = 0xA000;  // 640 KiB of conventional memory

    std::vector<uint8_t> image;
    far_address lol{0x0080, 0x0026};
    uint16_t next_mcb;  // where the next control block goes

    // An image of top_segment paragraphs whose chain starts at first_mcb.
    explicit arena_layout(uint16_t first_mcb = 0x0200);

    // Appends a control block and its block; returns the control block's
    // segment. Throws std::out_of_range past the top of memory.
    uint16_t add_block(uint16_t owner, uint16_t paragraphs, char signature = 'M');
    // A program: its PSP block, owned by itself, with parent and environment set.
    uint16_t add_program(uint16_t paragraphs, uint16_t parent_psp = 0);
    // An environment block of at least capacity bytes holding contents.
    uint16_t add_environment(uint16_t owner, uint16_t capacity, const env_contents& contents);
    // The last block: free, marked 'Z', up to the top of memory.
    uint16_t finish();

    void put_environment(uint16_t mcb, const env_contents& contents);
    void set_program_environment(uint16_t psp_mcb, uint16_t env_mcb);
    void poke(uint32_t linear, const std::string& bytes);
    void poke_word(uint32_t linear, uint16_t value);
};

// Paragraphs that hold bytes.
uint16_t paragraphs_for(uint32_t bytes);
// Bytes an environment's contents take: entries, the empty string, count, pathname.
uint32_t environment_bytes(const env_contents& contents);

// The common layouts, for qib-arena and the tests: DOS's own block, the
// command interpreter's PSP block, then its master environment.
struct dos_layout {
    arena_layout arena;
    uint16_t system_mcb;
    uint16_t shell_mcb;
    uint16_t master_mcb;
    env_contents master;

    // gap: paragraphs of a free block between the interpreter and its environment.
    dos_layout(uint16_t capacity, const env_contents& master, uint16_t gap = 0);
    // A secondary command interpreter: its PSP block and a copy of the master environment.
    uint16_t add_shell(uint16_t capacity);
    // A free block that still holds an old copy of the master environment.
    uint16_t add_old_copy(uint16_t capacity);
    // A block that starts like the master environment but is one paragraph smaller.
    uint16_t add_short_copy();
    // Another program with an environment just large enough for its copy.
    uint16_t add_program();
    uint16_t add_free(uint16_t paragraphs);
};

env_contents default_master();
