#include "linux_tools/arena_layout.h"

#include <algorithm>
#include <stdexcept>

#include "arena/host/host_memory.h"
#include "arena/mcb.h"

uint16_t paragraphs_for(uint32_t bytes)
{
    return uint16_t((bytes + 15) / 16);
}

uint32_t environment_bytes(const env_contents& contents)
{
    uint32_t bytes = 1 + 2 + uint32_t(contents.pathname.size()) + 1;
    for (const std::string& entry : contents.entries)
        bytes += uint32_t(entry.size()) + 1;
    return bytes;
}

arena_layout::arena_layout(uint16_t first_mcb) : arena_layout(first_mcb, dosbox_list_of_lists) {}

arena_layout::arena_layout(uint16_t first_mcb, far_address lol_at)
    : image(uint32_t(top_segment) * 16, 0), lol(lol_at), next_mcb(first_mcb)
{
    start_chain();
}

void arena_layout::start_chain()
{
    poke_word(lol.plus(uint16_t(-2)).linear(), next_mcb);
}

uint16_t arena_layout::add_block(uint16_t owner, uint16_t paragraphs, char signature)
{
    uint16_t mcb = next_mcb;
    if (uint32_t(mcb) + 1 + paragraphs > top_segment)
        throw std::out_of_range("the blocks do not fit below the top of memory");
    uint32_t at = uint32_t(mcb) * 16;
    image.at(at) = uint8_t(signature);
    poke_word(at + 1, owner);
    poke_word(at + 3, paragraphs);
    next_mcb = uint16_t(mcb + 1 + paragraphs);
    return mcb;
}

uint16_t arena_layout::add_program(uint16_t paragraphs, uint16_t parent_psp, char signature)
{
    uint16_t psp = uint16_t(next_mcb + 1);
    uint16_t mcb = add_block(psp, paragraphs, signature);
    uint32_t at = uint32_t(psp) * 16;
    poke(at, "\xCD\x20");  // INT 20h, as every PSP starts
    poke_word(at + 0x02, top_segment);
    poke_word(at + 0x16, parent_psp != 0 ? parent_psp : psp);
    return mcb;
}

uint16_t arena_layout::add_environment(uint16_t owner, uint16_t capacity, const env_contents& contents)
{
    uint16_t mcb = add_block(owner, paragraphs_for(capacity));
    put_environment(mcb, contents);
    return mcb;
}

uint16_t arena_layout::finish()
{
    if (next_mcb >= free_top)
        throw std::out_of_range("no room for the last block");
    return add_block(0, uint16_t(free_top - next_mcb - 1), free_top == top_segment ? 'Z' : 'M');
}

void arena_layout::put_environment(uint16_t mcb, const env_contents& contents)
{
    uint32_t at = (uint32_t(mcb) + 1) * 16;
    for (const std::string& entry : contents.entries) {
        poke(at, entry + '\0');
        at += uint32_t(entry.size()) + 1;
    }
    image.at(at) = 0;
    poke_word(at + 1, contents.count);
    poke(at + 3, contents.pathname + '\0');
}

void arena_layout::set_program_environment(uint16_t psp_mcb, uint16_t env_mcb)
{
    poke_word((uint32_t(psp_mcb) + 1) * 16 + 0x2C, uint16_t(env_mcb + 1));
}

void arena_layout::poke(uint32_t linear, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        image.at(linear + i) = uint8_t(bytes[i]);
}

void arena_layout::set_program_name(uint16_t mcb, const std::string& name)
{
    poke(uint32_t(mcb) * 16 + 8, (name + std::string(8, '\0')).substr(0, 8));
}

void arena_layout::set_owner(uint16_t mcb, uint16_t owner)
{
    poke_word(uint32_t(mcb) * 16 + 1, owner);
}

uint16_t arena_layout::peek_word(uint32_t linear) const
{
    return uint16_t(image.at(linear) | image.at(linear + 1) << 8);
}

void arena_layout::poke_word(uint32_t linear, uint16_t value)
{
    image.at(linear) = uint8_t(value);
    image.at(linear + 1) = uint8_t(value >> 8);
}

env_contents default_master()
{
    return {{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"}, 1, "C:\\COMMAND.COM"};
}

namespace {

struct layout_entry {
    layout_kind kind;
    const char* name;
    uint16_t first_mcb;
    far_address lol;  // ES:BX of function 52h, as measured there
};

const layout_entry layouts[] = {
    {layout_kind::msdos, "msdos", 0x0200, {0x0080, 0x0026}},
    {layout_kind::dosbox, "dosbox", 0x0117, {0x0080, 0x0026}},
    {layout_kind::dosbox_x, "dosbox-x", 0x0450, {0x0071, 0x0026}},
    {layout_kind::msdos2, "msdos2", 0x1412, {0x025E, 0x012B}},
    {layout_kind::msdos4, "msdos4", 0x0B66, {0x0286, 0x0026}},
    {layout_kind::four_dos, "4dos", 0x0270, {0x00D8, 0x0026}},
    {layout_kind::svarcom, "svarcom", 0x010B, {0x0BAE, 0x0026}},
};

const layout_entry& entry_of(layout_kind kind)
{
    for (const layout_entry& e : layouts)
        if (e.kind == kind)
            return e;
    return layouts[0];
}

}

bool parse_layout_kind(const std::string& name, layout_kind& kind)
{
    for (const layout_entry& e : layouts) {
        if (name == e.name) {
            kind = e.kind;
            return true;
        }
    }
    return false;
}

const char* layout_name(layout_kind kind)
{
    return entry_of(kind).name;
}

env_contents kept_by(layout_kind kind, env_contents contents)
{
    // MS-DOS 2 ends the entries with the empty string and nothing after it;
    // count 0 and an empty pathname are the zeros that follow.
    if (kind == layout_kind::msdos2) {
        contents.count = 0;
        contents.pathname.clear();
    }
    // 4DOS ends its entries with a count of 1 and its bare name, and writes
    // the command line of the program it runs among them.
    if (kind == layout_kind::four_dos) {
        contents.entries.push_back("CMDLINE=QIB ANSWER");
        contents.count = 1;
        contents.pathname = "4DOS";
    }
    // SvarCOM sets COMSPEC anew each time it is loaded, which puts it last,
    // and leaves zeros after the entries.
    if (kind == layout_kind::svarcom) {
        std::stable_partition(contents.entries.begin(), contents.entries.end(),
                              [](const std::string& e) { return e.rfind("COMSPEC=", 0) != 0; });
        contents.count = 0;
        contents.pathname.clear();
    }
    return contents;
}

dos_layout::dos_layout(uint16_t capacity, const env_contents& contents, uint16_t gap, layout_kind k)
    : arena(entry_of(k).first_mcb, entry_of(k).lol), kind(k), master(kept_by(k, contents))
{
    switch (kind) {
    case layout_kind::msdos: lay_out_msdos(capacity, gap); break;
    case layout_kind::dosbox: lay_out_dosbox(capacity, gap); break;
    case layout_kind::dosbox_x: lay_out_dosbox_x(capacity, gap); break;
    case layout_kind::msdos2: lay_out_msdos2(capacity, gap); break;
    case layout_kind::msdos4: lay_out_msdos4(capacity, gap); break;
    case layout_kind::four_dos: lay_out_four_dos(capacity, gap); break;
    case layout_kind::svarcom: lay_out_svarcom(capacity, gap); break;
    }
}

void dos_layout::add_master(uint16_t owner, uint16_t capacity, uint16_t gap)
{
    if (gap > 0)
        arena.add_block(0, gap);
    master_mcb = arena.add_environment(owner, capacity, master);
}

void dos_layout::lay_out_msdos(uint16_t capacity, uint16_t gap)
{
    system_mcb = arena.add_block(mcb_dos_owner, 0x0100);
    shell_mcb = arena.add_program(0x00A0);
    add_master(shell_psp(), capacity, gap);
    arena.set_program_environment(shell_mcb, master_mcb);
}

// The first shell's PSP and environment blocks come before the chain's
// first control block, where no walk along the chain meets them.
void dos_layout::lay_out_dosbox(uint16_t capacity, uint16_t gap)
{
    shell_mcb = arena.add_program(0x0012);
    add_master(shell_psp(), capacity, gap);
    arena.set_program_environment(shell_mcb, master_mcb);
    arena.start_chain();
    system_mcb = arena.add_block(mcb_dos_owner, 1);
    arena.add_block(0, 4);
    arena.add_block(0x0040, 16);  // LOADFIX's marker, owned by no program
}

void dos_layout::lay_out_dosbox_x(uint16_t capacity, uint16_t gap)
{
    system_mcb = arena.add_block(mcb_dos_owner, 0x02AF);
    add_master(0, capacity, gap);
    shell_mcb = arena.add_program(0x009A);
    arena.set_owner(master_mcb, shell_psp());
    arena.set_program_environment(shell_mcb, master_mcb);
}

// The interpreter's PSP keeps 0 at 2Ch: its environment is only the first
// block it owns after its PSP block.
void dos_layout::lay_out_msdos2(uint16_t capacity, uint16_t gap)
{
    system_mcb = arena.add_block(0x9F21, 0x00B5);
    arena.add_block(0x9F21, 0x0006);
    shell_mcb = arena.add_program(0x03B6);
    add_master(shell_psp(), capacity, gap);
}

// As measured while AUTOEXEC.BAT runs: COMMAND.COM allocates the batch
// file's segment, which starts with a 0 and holds the file's name, before
// its environment, and names the environment at 2Ch.
void dos_layout::lay_out_msdos4(uint16_t capacity, uint16_t gap)
{
    system_mcb = arena.add_block(mcb_dos_owner, 0x02FE);
    shell_mcb = arena.add_program(0x0164);
    arena.set_program_name(shell_mcb, "COMMAND");
    batch_mcb = arena.add_block(shell_psp(), 3);
    arena.poke((batch_mcb + 1u) * 16 + 1, std::string("A:\\AUTOEXEC.BAT", 16));
    add_master(shell_psp(), capacity, gap);
    arena.set_program_environment(shell_mcb, master_mcb);
    // COMMAND.COM builds its environment over its start-up code: after the
    // entries' empty string lie the bytes that were there, no count.
    uint32_t after = (master_mcb + 1u) * 16 + environment_bytes(master) - 3 - uint32_t(master.pathname.size());
    arena.poke(after, std::string("\x0D\x0AParameter value not in allowed range\x0D\x0A$", 41));
}

// As measured on FreeDOS: DOS's two blocks, the environment the kernel made
// for 4DOS (96 bytes, a copy of the first entry, no longer named), 4DOS's
// PSP block (PSP 0FF0, all of 4DOS when it does not swap), then the
// environment it names, where leftover text follows the pathname.
void dos_layout::lay_out_four_dos(uint16_t capacity, uint16_t gap)
{
    system_mcb = arena.add_block(mcb_dos_owner, 0x0373);
    arena.add_block(mcb_dos_owner, 0x0A03);
    env_contents kernels{{}, 1, "A:\\4DOS.COM"};
    if (!master.entries.empty())
        kernels.entries.push_back(master.entries[0]);
    uint16_t first = arena.add_environment(0, 96, kernels);
    shell_mcb = arena.add_program(0x42BF);
    arena.set_program_name(shell_mcb, "4DOS");
    arena.set_owner(first, shell_psp());
    add_master(shell_psp(), capacity, gap);
    arena.set_program_environment(shell_mcb, master_mcb);
    arena.poke((master_mcb + 1u) * 16 + environment_bytes(master), "yrix 6x86L-S (clock x3 mode)");
}

namespace {

// SvarCOM's resident part as measured: 1,968 bytes, its mark at 100h and
// the offset of COMSPEC's value in its environment at 1CEh.
const uint16_t resident_paragraphs = 0x7B;
const uint16_t resident_comspec_word = 0x1CE;
// Each running batch file has a 272-byte block of its own, owned by the
// resident part, that starts with the file's full name.
const uint16_t batch_context_paragraphs = 17;

// The offset of COMSPEC's value in contents as laid out; 0 without one.
uint16_t comspec_value(const env_contents& contents)
{
    uint16_t at = 0;
    for (const std::string& entry : contents.entries) {
        if (entry.rfind("COMSPEC=", 0) == 0)
            return uint16_t(at + 8);
        at = uint16_t(at + entry.size() + 1);
    }
    return 0;
}

}

// A resident part right below free_top, its own parent, the last block
// when it is the first, with its batch file's block and, where env_mcb is
// 0, an environment of capacity bytes below it; free_top moves below them
// all, and QIB's parent becomes it. Returns its control block.
uint16_t dos_layout::add_resident(uint16_t capacity, uint16_t gap, uint16_t& env_mcb)
{
    uint16_t low = arena.next_mcb;
    uint16_t below = env_mcb == 0 ? uint16_t(1 + paragraphs_for(capacity) + (gap > 0 ? 1 + gap : 0)) : 0;
    uint16_t resident = uint16_t(arena.free_top - 1 - resident_paragraphs);
    uint16_t bottom = uint16_t(resident - below - 1 - batch_context_paragraphs);
    uint16_t psp = uint16_t(resident + 1);
    arena.next_mcb = bottom;
    batch_mcb = arena.add_block(psp, batch_context_paragraphs);
    arena.poke((batch_mcb + 1u) * 16, std::string("A:\\AUTOEXEC.BAT", 16));
    if (env_mcb == 0) {
        if (gap > 0)
            arena.add_block(0, gap);
        env_mcb = arena.add_environment(psp, capacity, master);
    }
    arena.add_program(resident_paragraphs, 0, resident_mcb == 0 ? 'Z' : 'M');
    arena.set_program_name(resident, "SVARCOM");
    arena.set_owner(env_mcb, psp);
    arena.set_program_environment(resident, env_mcb);
    arena.poke(psp * 16u + 0x100, "\x83\x19\x85\x19\x17\x20\x19\x20");
    arena.poke_word(psp * 16u + resident_comspec_word, comspec_value(master));
    arena.next_mcb = low;
    arena.free_top = bottom;
    resident_mcb = resident;
    qib_parent = psp;
    return resident;
}

// As measured with SvarCOM 2025.2 on the EDR-DOS kernel: DOS's block, then
// QIB low, where SvarCOM's own code was; at the top of memory (639 KiB:
// the BIOS keeps the last one) the batch file's block, the environment and
// the resident part, marked 'Z'.
void dos_layout::lay_out_svarcom(uint16_t capacity, uint16_t gap)
{
    system_mcb = arena.add_block(mcb_dos_owner, 0x0C4C);
    arena.free_top = uint16_t(arena.top_segment - 0x40);
    master_mcb = 0;
    shell_mcb = add_resident(capacity, gap, master_mcb);
}

// The copy EXEC gave the secondary SvarCOM stays its environment, sized to
// fit; what follows its entries is no count, and the old pathname.
uint16_t dos_layout::add_svarcom_command_c()
{
    env_contents copy = master;
    copy.count = 0x000E;
    copy.pathname = "A:\\COMMAND.COM";
    uint16_t env = arena.add_environment(0, uint16_t(environment_bytes(copy)), copy);
    add_resident(0, 0, env);
    return env;
}

uint16_t dos_layout::add_shell(uint16_t capacity)
{
    uint16_t psp_mcb = arena.add_program(0x00A0, shell_psp());
    uint16_t env = arena.add_environment(uint16_t(psp_mcb + 1), capacity, master);
    arena.set_program_environment(psp_mcb, env);
    return env;
}

uint16_t dos_layout::add_old_copy(uint16_t capacity)
{
    return arena.add_environment(0, capacity, master);
}

uint16_t dos_layout::add_short_copy()
{
    uint16_t paragraphs = arena.peek_word(uint32_t(master_mcb) * 16 + 3);
    uint16_t mcb = arena.add_block(shell_psp(), uint16_t(paragraphs - 1));
    env_contents first{{}, 1, ""};
    if (!master.entries.empty())
        first.entries.push_back(master.entries[0]);
    arena.put_environment(mcb, first);
    return mcb;
}

uint16_t dos_layout::add_program()
{
    uint16_t env = arena.add_environment(0, uint16_t(environment_bytes(master)), master);
    uint16_t psp_mcb = arena.add_program(0x0100, shell_psp());
    arena.set_owner(env, uint16_t(psp_mcb + 1));
    arena.set_program_environment(psp_mcb, env);
    return psp_mcb;
}

uint16_t dos_layout::add_free(uint16_t paragraphs)
{
    return arena.add_block(0, paragraphs);
}

uint16_t dos_layout::add_command_c()
{
    if (kind == layout_kind::svarcom)
        return add_svarcom_command_c();
    // As measured in DOSBox 0.74: 160 bytes, unless what it inherits needs more.
    uint16_t capacity = uint16_t(std::max<uint32_t>(160, environment_bytes(master)));
    uint16_t env = arena.add_environment(0, capacity, master);
    uint16_t psp_mcb = arena.add_program(0x00A0, qib_parent != 0 ? qib_parent : shell_psp());
    arena.set_program_name(psp_mcb, "COMMAND");
    arena.set_owner(env, uint16_t(psp_mcb + 1));
    arena.set_program_environment(psp_mcb, env);
    qib_parent = uint16_t(psp_mcb + 1);
    return env;
}

uint16_t dos_layout::add_own_parent_shell(uint16_t capacity)
{
    uint16_t psp_mcb = arena.add_program(0x00A0);
    uint16_t env = arena.add_environment(uint16_t(psp_mcb + 1), capacity, master);
    arena.set_program_environment(psp_mcb, env);
    qib_parent = uint16_t(psp_mcb + 1);
    return env;
}

uint16_t dos_layout::add_qib(uint16_t parent_psp)
{
    if (parent_psp == 0)
        parent_psp = qib_parent;
    // EXEC copies the entries, then writes a count of 1 and the pathname.
    env_contents own = master;
    if (kind != layout_kind::msdos2) {
        own.count = 1;
        own.pathname = kind == layout_kind::msdos4 ? "A:\\QIB.COM" : "C:\\QIB.COM";
    }
    uint16_t env = arena.add_environment(0, uint16_t(environment_bytes(own)), own);
    uint16_t psp_mcb = arena.add_program(0x0100, parent_psp != 0 ? parent_psp : shell_psp());
    uint16_t psp = uint16_t(psp_mcb + 1);
    // MS-DOS 2 leaves a program's environment owned by its parent.
    arena.set_owner(env, kind == layout_kind::msdos2 ? shell_psp() : psp);
    arena.set_program_environment(psp_mcb, env);
    return psp;
}
