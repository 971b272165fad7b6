#pragma once
// Memory images laid out the way DOS lays memory out, block by block:
// qib-arena makes them for people, and the tests make theirs the same way.
#include <stdint.h>

#include <string>
#include <vector>

#include "arena/host/host_memory.h"

// What an environment block holds.
struct env_contents {
    std::vector<std::string> entries;
    uint16_t count = 1;
    std::string pathname = "C:\\COMMAND.COM";
};

struct arena_layout {
    static constexpr uint16_t top_segment = 0xA000;  // 640 KiB of conventional memory

    std::vector<uint8_t> image;
    far_address lol = dosbox_list_of_lists;
    uint16_t next_mcb;  // where the next control block goes
    // Where the free block that finish adds ends: below blocks laid out at
    // the top of memory, as SvarCOM's, it is no last block.
    uint16_t free_top = top_segment;

    // An image of top_segment paragraphs whose chain starts at first_mcb.
    explicit arena_layout(uint16_t first_mcb = 0x0200);
    // The same, with ES:BX of function 52h at lol.
    arena_layout(uint16_t first_mcb, far_address lol);

    // Makes next_mcb the chain's first control block: blocks added before
    // it lie outside the chain.
    void start_chain();

    // Appends a control block and its block; returns the control block's
    // segment. Throws std::out_of_range past the top of memory.
    uint16_t add_block(uint16_t owner, uint16_t paragraphs, char signature = 'M');
    // A program: its PSP block, owned by itself, with parent and environment set.
    uint16_t add_program(uint16_t paragraphs, uint16_t parent_psp = 0, char signature = 'M');
    // An environment block of at least capacity bytes holding contents.
    uint16_t add_environment(uint16_t owner, uint16_t capacity, const env_contents& contents);
    // The last block: free, marked 'Z', up to the top of memory; or free
    // up to free_top, before the blocks laid out there.
    uint16_t finish();

    void put_environment(uint16_t mcb, const env_contents& contents);
    void set_program_environment(uint16_t psp_mcb, uint16_t env_mcb);
    // A block's owner, for one that must be laid out before its owner's PSP.
    void set_owner(uint16_t mcb, uint16_t owner);
    // The program's name in its control block, as DOS keeps it from 4.00 on.
    void set_program_name(uint16_t mcb, const std::string& name);
    uint16_t peek_word(uint32_t linear) const;
    void poke(uint32_t linear, const std::string& bytes);
    void poke_word(uint32_t linear, uint16_t value);
};

// Paragraphs that hold bytes.
uint16_t paragraphs_for(uint32_t bytes);
// Bytes an environment's contents take: entries, the empty string, count, pathname.
uint32_t environment_bytes(const env_contents& contents);

// Where a DOS keeps the command interpreter and its master environment.
enum class layout_kind : uint8_t {
    msdos,     // MS-DOS 3 to 6: DOS's block, the interpreter's PSP block, its environment
    dosbox,    // DOSBox 0.74: the interpreter's blocks lie below the chain's first block
    dosbox_x,  // DOSBox-X: DOS's block, the environment, then the interpreter's PSP block
    msdos2,    // MS-DOS 2: its PSP names no environment, which has no count or pathname
    msdos4,    // MS-DOS 4.00 while AUTOEXEC.BAT runs: its batch segment before the environment
    four_dos,  // 4DOS on FreeDOS: its environment right after its PSP block, ending in "4DOS"
    svarcom,   // SvarCOM on the EDR-DOS kernel: its resident part and environment at the top
};

// "msdos", "dosbox", "dosbox-x", "msdos2", "msdos4", "4dos", "svarcom"; false for any other name.
bool parse_layout_kind(const std::string& name, layout_kind& kind);
const char* layout_name(layout_kind kind);
// The master environment's contents as that DOS keeps them.
env_contents kept_by(layout_kind kind, env_contents contents);

// The common layouts, for qib-arena and the tests: DOS's own blocks, the
// command interpreter's PSP block and its master environment where kind
// puts them; then the blocks asked for, in order.
struct dos_layout {
    arena_layout arena;
    layout_kind kind;
    uint16_t system_mcb;
    uint16_t shell_mcb;  // the interpreter's PSP block
    uint16_t master_mcb;
    uint16_t batch_mcb = 0;  // the running batch file's segment, where the layout has one
    uint16_t resident_mcb = 0;  // SvarCOM's resident part that runs QIB, where the layout has one
    env_contents master;
    uint16_t qib_parent = 0;  // QIB's parent when it is not the interpreter

    // gap: paragraphs of a free block right before the master environment.
    dos_layout(uint16_t capacity, const env_contents& master, uint16_t gap = 0,
               layout_kind kind = layout_kind::msdos);
    uint16_t shell_psp() const { return uint16_t(shell_mcb + 1); }
    // A secondary command interpreter: its PSP block and a copy of the master environment.
    uint16_t add_shell(uint16_t capacity);
    // A free block that still holds an old copy of the master environment.
    uint16_t add_old_copy(uint16_t capacity);
    // A block that starts like the master environment but is one paragraph smaller.
    uint16_t add_short_copy();
    // Another program with an environment just large enough for its copy.
    uint16_t add_program();
    uint16_t add_free(uint16_t paragraphs);
    // A secondary shell that runs QIB, as DOSBox 0.74's COMMAND /C: its
    // environment, a copy of the master's of at least 160 bytes, then its PSP
    // block, whose parent is the interpreter, or the shell an earlier
    // add_command_c laid out. add_qib then makes it QIB's parent. Returns
    // the environment's control block.
    // Under SvarCOM, its COMMAND /C: a resident part of its own below the
    // last one's blocks, which keeps the copy EXEC gave it, low, as its
    // environment.
    uint16_t add_command_c();
    // A secondary shell that runs QIB, as FreeCOM's and MS-DOS's COMMAND /C:
    // its PSP block, its own parent, then its environment of capacity bytes,
    // a copy of the master's. add_qib then makes it QIB's parent. Returns
    // the environment's control block.
    uint16_t add_own_parent_shell(uint16_t capacity);
    // QIB as DOS starts it, last: its environment, a copy of the master's
    // sized to what it holds, then its PSP block, whose parent is the
    // interpreter, or the shell add_command_c laid out, unless parent_psp
    // names another. Returns QIB's PSP.
    uint16_t add_qib(uint16_t parent_psp = 0);

private:
    void lay_out_msdos(uint16_t capacity, uint16_t gap);
    void lay_out_dosbox(uint16_t capacity, uint16_t gap);
    void lay_out_dosbox_x(uint16_t capacity, uint16_t gap);
    void lay_out_msdos2(uint16_t capacity, uint16_t gap);
    void lay_out_msdos4(uint16_t capacity, uint16_t gap);
    void lay_out_four_dos(uint16_t capacity, uint16_t gap);
    void lay_out_svarcom(uint16_t capacity, uint16_t gap);
    uint16_t add_resident(uint16_t capacity, uint16_t gap, uint16_t& env_mcb);
    uint16_t add_svarcom_command_c();
    void add_master(uint16_t owner, uint16_t capacity, uint16_t gap);
};

env_contents default_master();
