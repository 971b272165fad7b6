// make_corpus: writes the seed corpus of fuzz_qib into a directory.
//
//     make_corpus DIRECTORY
//
// Each seed is a memory image laid out as a DOS lays memory out (by
// arena_layout), cut right after the last control block, with names,
// standard input and QIB's own PSP for one run: the usual runs, each DOS's
// layout, the edges of input and names, and one for each check that refuses
// a run. Images are stored as chunks of their bytes that are not
// zero, so the seeds stay small.
#include <stdio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "arena/mcb.h"
#include "fuzz_input.h"
#include "linux_tools/arena_layout.h"

namespace {

using names = std::vector<std::string>;

struct seed_writer {
    std::string directory;
    int written = 0;

    void save(const std::string& name, const std::string& bytes)
    {
        std::string path = directory + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            fclose(file) != 0)
            throw std::runtime_error("cannot write " + path);
        ++written;
    }
};

// The layout, closed by its last block, cut right after that block's control
// block. It is taken by value, so one layout can serve several runs.
std::string run_on(arena_layout arena, const names& args, const std::string& input,
                   int heap_limit = -1, uint32_t cut = 0, uint16_t own_psp = 0)
{
    uint16_t last = arena.finish();
    fuzz_writer w;
    w.header(false, arena.lol, args, input, heap_limit, own_psp);
    w.image(arena.image, cut != 0 ? cut : uint32_t(last) * 16 + 16);
    return w.bytes;
}

uint32_t data_of(uint16_t mcb)
{
    return (uint32_t(mcb) + 1) * 16;
}

env_contents master_with(const std::vector<std::string>& entries, const std::string& pathname = "C:\\COMMAND.COM")
{
    return {entries, 1, pathname};
}

void usual_runs(seed_writer& out)
{
    {
        dos_layout d(256, default_master());
        out.save("path", run_on(d.arena, {"path"}, "c:\\dos\r\n"));
    }
    {
        dos_layout d(256, default_master());
        d.add_shell(512);
        d.add_old_copy(256);
        d.add_short_copy();
        d.add_program();
        d.add_free(3);
        out.save("copies", run_on(d.arena, {"x", "y"}, "a\nb\n"));
    }
    {
        dos_layout d(160, master_with({}));
        d.add_shell(160);
        out.save("empty_master", run_on(d.arena, {"answer"}, "yes\r\n"));
    }
    {
        dos_layout d(256, default_master(), 4);
        out.save("gap", run_on(d.arena, {"prompt", "comspec"}, "$p$g\r\n\r\n"));
    }
    {
        dos_layout d(512, master_with({"PATHX=1", "PATH=2", "X=", "windir=C:\\WINDOWS", "JUNK", "A=1",
                                       "B=2", "A=3", "=C:=C:\\"}, "C:\\DOS\\COMMAND.COM"));
        d.add_shell(512);
        d.add_shell(1024);
        out.save("odd_entries", run_on(d.arena, {"path", "windir", "a", "junk", "x"}, "C:\n\nz\nq\n\n"));
    }
    {
        dos_layout d(512, default_master());
        d.add_shell(512);
        out.save("long_line", run_on(d.arena, {"x", "y"}, std::string(200, 'v') + "\n"));
    }
    {
        dos_layout d(256, master_with({"ZED=1", "_X=1", "A=x", "A1=x"}));
        out.save("sort_order", run_on(d.arena, {"a=b", "/?", "lower"}, "xy\nc\rd\nlast"));
    }
    {
        dos_layout d(256, default_master());
        d.add_shell(256);
        out.save("end_of_file", run_on(d.arena, {"x", "y", "z"}, "ab\x1A" "cd\n"));
        out.save("no_input", run_on(d.arena, {"gone"}, ""));
        out.save("no_input_two", run_on(d.arena, {"gone", "too"}, ""));
        out.save("nul_in_line", run_on(d.arena, {"x", "\xE9t\xE9"}, std::string("a\0b\n\xFF\r\n", 8)));
        out.save("nul_starts_line", run_on(d.arena, {"x", "y"}, std::string("a\r\n\0b\r\n", 7)));
        // DOSBox's NUL device reads as NULs; its Left key arrives as 00 4Bh.
        out.save("nul_device", run_on(d.arena, {"y", "z"}, std::string(200, '\0')));
        out.save("typed_left_arrow", run_on(d.arena, {"x"}, std::string("ab\0\x4B" "cd\r\n", 8)));
    }
    {
        // A master so full that QIB's own environment, which holds QIB's
        // pathname, takes as many paragraphs and has less room.
        env_contents full = master_with({"COMSPEC=C:\\COMMAND.COM", "FILL=" + std::string(200, 'f')}, "");
        dos_layout d(256, full, 0, layout_kind::dosbox);
        uint16_t psp = d.add_qib();
        out.save("own_environment_full", run_on(d.arena, {"a"}, std::string(14, 'v') + "\r\n", -1, 0, psp));
    }
}

void small_chains(seed_writer& out)
{
    {
        // A compact arena right after the list of lists.
        arena_layout a(0x0090);
        a.add_block(mcb_dos_owner, 1);
        uint16_t shell = a.add_program(0x10);
        a.add_environment(uint16_t(shell + 1), 64, master_with({"A=1", "PATH=C:\\"}, "C:\\C.COM"));
        uint16_t second = a.add_program(0x10, uint16_t(shell + 1));
        a.add_environment(uint16_t(second + 1), 96, master_with({"A=1", "B=2"}, "C:\\C.COM"));
        out.save("compact", run_on(a, {"b", "path"}, "3\n\n"));
    }
    {
        // A chain image: DOS, the interpreter, its environment, a copy, the last block.
        fuzz_writer w;
        w.header(true, {0x0000, 0x0002}, {"v"}, "new\n");
        w.word(0x0001);
        w.block('M', 0x0008, 0, "");
        // The interpreter's PSP runs on past its block, still inside memory.
        w.block('M', 0x0003, 2, std::string("\xCD\x20", 2) + std::string(0x14, '\0') + "\x03");
        w.block('M', 0x0003, 2, std::string("V=old\0W=1\0\0\1\0P\0", 16));
        w.block('M', 0x0000, 3, std::string("V=old\0\0\1\0Q\0", 11));
        w.block('Z', 0x0000, 0x10, "");
        out.save("chain", w.bytes);
    }
}

std::string with_psp(const arena_layout& arena, uint16_t psp, const names& args, const std::string& input)
{
    return run_on(arena, args, input, -1, 0, psp);
}

// The same, with the header naming QIB's parent and the environment it names.
std::string with_parent(arena_layout arena, uint16_t psp, uint16_t parent, uint16_t environment,
                        const std::string& input)
{
    uint16_t last = arena.finish();
    fuzz_writer w;
    w.header(false, arena.lol, {"answer"}, input, -1, psp, parent, environment);
    w.image(arena.image, uint32_t(last) * 16 + 16);
    return w.bytes;
}

// QIB's parent with an environment of its own: DOSBox 0.74's COMMAND /C, and
// a program whose environment the header names, just large enough for its copy.
void parents(seed_writer& out)
{
    {
        dos_layout d(1088, default_master(), 0, layout_kind::dosbox);
        d.add_command_c();
        uint16_t psp = d.add_qib();
        out.save("command_c", with_psp(d.arena, psp, {"answer"}, "yes\r\n"));
        out.save("command_c_too_small", with_psp(d.arena, psp, {"answer"}, std::string(127, 'v') + "\n"));
    }
    {
        dos_layout d(256, default_master());
        uint16_t program = d.add_program();
        uint16_t psp = d.add_qib();
        uint16_t environment = d.arena.peek_word((program + 1u) * 16 + 0x2C);
        out.save("parent_chosen", with_parent(d.arena, psp, uint16_t(program + 1), environment, "\n"));
        out.save("parent_chosen_too_small", with_parent(d.arena, psp, uint16_t(program + 1), environment, "y\n"));
        out.save("parent_chosen_is_qib", with_parent(d.arena, psp, psp, environment, "y\n"));
    }
    {
        // A menu that runs QIB: its copy, sized to fit, takes a short value only.
        dos_layout d(256, default_master());
        uint16_t menu = d.add_program();
        d.arena.set_program_name(menu, "MENU");
        uint16_t psp = d.add_qib(uint16_t(menu + 1));
        out.save("menu_parent", with_psp(d.arena, psp, {"answer"}, "yes\n"));
        out.save("menu_parent_too_small", with_psp(d.arena, psp, {"answer"}, std::string(100, 'v') + "\n"));
    }
    {
        // 4DOS's SETLOCAL keeps the environment beside the master: no copy.
        dos_layout d(512, default_master(), 0, layout_kind::four_dos);
        d.arena.add_environment(d.shell_psp(), 512, d.master);
        uint16_t psp = d.add_qib();
        out.save("four_dos_setlocal", with_psp(d.arena, psp, {"answer"}, "yes\n"));
    }
    {
        // FreeCOM's count of 0, then bytes left over: no NUL within 128 of them.
        env_contents leftover = default_master();
        leftover.count = 0;
        leftover.pathname = std::string(140, 'L');
        dos_layout d(512, leftover);
        uint16_t psp = d.add_qib();
        out.save("count_0_leftover", with_psp(d.arena, psp, {"answer"}, "yes\n"));
    }
}

// QIB started through a line of programs, between of them, from the
// interpreter: finding it reads between + 2 parent words.
std::string parent_line_of(int between)
{
    dos_layout d(256, default_master(), 0, layout_kind::dosbox);
    uint16_t parent = d.shell_psp();
    for (int i = 0; i < between; ++i)
        parent = uint16_t(d.arena.add_program(0x10, parent) + 1);
    uint16_t psp = d.add_qib(parent);
    return with_psp(d.arena, psp, {"answer"}, "yes\n");
}

// Each DOS's layout with QIB's own PSP last in the chain, so that the
// search through the parents has real PSPs to climb.
void layouts(seed_writer& out)
{
    for (layout_kind kind : {layout_kind::msdos, layout_kind::dosbox, layout_kind::dosbox_x, layout_kind::msdos2,
                             layout_kind::msdos4}) {
        dos_layout d(256, default_master(), 0, kind);
        d.add_shell(256);
        uint16_t psp = d.add_qib();
        out.save(std::string("layout_") + layout_name(kind), with_psp(d.arena, psp, {"answer"}, "yes\r\n"));
    }
    {
        dos_layout d(256, default_master(), 0, layout_kind::dosbox);
        d.add_qib();
        out.save("dosbox_without_psp", run_on(d.arena, {"answer"}, "yes\n"));
    }
    {
        // SvarCOM's resident parts lie at the top of memory, above the free
        // block that finish adds: the image goes on up to the first one's end.
        dos_layout d(256, default_master(), 0, layout_kind::svarcom);
        uint16_t first = uint16_t(d.resident_mcb + 1);
        uint32_t top = (first + 0x7Bu) * 16;
        uint16_t psp = d.add_qib();
        out.save("layout_svarcom", run_on(d.arena, {"answer"}, "yes\r\n", -1, top, psp));
        d.arena.poke_word(first * 16u + 0x1CE, 0x1234);
        out.save("svarcom_word_unknown", run_on(d.arena, {"answer"}, "yes\r\n", -1, top, psp));
    }
    {
        dos_layout d(256, default_master(), 0, layout_kind::svarcom);
        uint32_t top = (d.resident_mcb + 1u + 0x7Bu) * 16;
        d.add_command_c();
        uint16_t psp = d.add_qib();
        out.save("svarcom_command_c", run_on(d.arena, {"answer", "comspec"}, "yes\r\n\r\n", -1, top, psp));
    }
    {
        // While AUTOEXEC.BAT runs, its batch segment lies at the position.
        dos_layout d(160, default_master(), 0, layout_kind::msdos4);
        d.add_qib();
        out.save("msdos4_without_psp", run_on(d.arena, {"answer"}, "yes\n"));
    }
    {
        // QIB started by a secondary interpreter, which is not its own parent.
        dos_layout d(256, default_master(), 0, layout_kind::dosbox_x);
        uint16_t second = d.arena.add_program(0xA0, d.shell_psp());
        d.arena.set_program_environment(second, d.arena.add_environment(uint16_t(second + 1), 160, d.master));
        uint16_t psp = d.add_qib(uint16_t(second + 1));
        out.save("parent_line", with_psp(d.arena, psp, {"answer"}, "yes\n"));
        d.arena.poke_word((second + 1u) * 16 + 0x16, psp);
        out.save("parent_loop", with_psp(d.arena, psp, {"answer"}, "yes\n"));
    }
    // The longest line of parents that the search follows, and one more.
    out.save("parents_32_reads", parent_line_of(30));
    out.save("parents_33_reads", parent_line_of(31));
    {
        // What no DOS hands over, one fault each: the search finds no root.
        dos_layout d(256, default_master(), 0, layout_kind::dosbox);
        uint16_t psp = d.add_qib();
        arena_layout spoiled = d.arena;
        spoiled.poke_word(d.master_mcb * 16u + 3, 0xFFFF);
        out.save("environment_past_memory", with_psp(spoiled, psp, {"answer"}, "yes\n"));
        spoiled = d.arena;
        spoiled.poke_word(d.master_mcb * 16u + 1, 0);
        out.save("environment_not_owned", with_psp(spoiled, psp, {"answer"}, "yes\n"));
        spoiled = d.arena;
        spoiled.poke_word(d.shell_psp() * 16u, 0);
        out.save("parent_without_int_20h", with_psp(spoiled, psp, {"answer"}, "yes\n"));
        // Control block 0000, over the interrupt table, with all else that a
        // named environment needs.
        spoiled = d.arena;
        spoiled.poke(0, "M");
        spoiled.poke_word(1, d.shell_psp());
        spoiled.poke_word(3, 0x0044);
        spoiled.poke_word(d.shell_psp() * 16u + 0x2C, 0x0001);
        out.save("environment_at_segment_1", with_psp(spoiled, psp, {"answer"}, "yes\n"));
    }
    {
        // The interpreter's environment after a free block and another block of its own.
        dos_layout d(160, default_master(), 3, layout_kind::msdos2);
        uint16_t psp = d.add_qib();
        out.save("msdos2_gap", with_psp(d.arena, psp, {"path", "x"}, "A:\\\nz\n"));
    }
    {
        // MS-DOS 2 copies only the entries: what memory held follows them.
        dos_layout d(160, default_master(), 0, layout_kind::msdos2);
        uint16_t copy = d.arena.add_environment(d.shell_psp(), 160, d.master);
        uint32_t after = (copy + 1u) * 16 + environment_bytes(d.master) - 3;
        d.arena.poke(after, std::string((copy + 11u) * 16 - after, '\xEE'));
        uint16_t psp = d.add_qib();
        out.save("msdos2_copy_without_pathname", with_psp(d.arena, psp, {"answer"}, "yes\n"));
    }
}

// Runs that end in a broken chain, and the command's edges of input and names.
void edges(seed_writer& out)
{
    {
        dos_layout d(256, default_master());
        uint16_t copy = d.add_shell(256);
        d.add_free(2);
        uint16_t psp = d.add_qib();
        arena_layout broken = d.arena;
        broken.image.at(uint32_t(copy) * 16) = 'm';
        out.save("broken_after_root", with_psp(broken, psp, {"a"}, "1\n"));
        broken = d.arena;
        broken.image.at(uint32_t(d.shell_mcb) * 16) = 0;
        out.save("broken_at_position", with_psp(broken, psp, {"a"}, "1\n"));
        out.save("full_line", with_psp(d.arena, psp, {"x", "y"}, std::string(127, 'v') + "\r\nnext\n"));
        out.save("longer_line", run_on(d.arena, {"x", "y"}, std::string(128, 'v') + "\n"));
        out.save("returns_only", run_on(d.arena, {"x", "y"}, "1\n\r\r"));
        out.save("empty_name", run_on(d.arena, {"a", "", std::string(128, 'N')}, "1\n2\n"));
        out.save("equals_name", run_on(d.arena, {"=x"}, "1\n"));
    }
    {
        // A chain image with QIB's PSP: DOS, a free block, LOADFIX's, then
        // an interpreter whose PSP names no environment, the environment it
        // owns, and QIB, whose parent it is.
        auto psp = [](uint16_t parent) {
            return std::string("\xCD\x20", 2) + std::string(0x14, '\0') + char(parent) + char(parent >> 8);
        };
        fuzz_writer w;
        w.header(true, {0x0000, 0x0002}, {"v"}, "new\n", -1, 0x001B);
        w.word(0x0001);
        w.block('M', 0x0008, 0, "");
        w.block('M', 0x0000, 1, "");
        w.block('M', 0x0040, 1, "");
        w.block('M', 0x0007, 0x10, psp(0x0007));
        w.block('M', 0x0007, 2, std::string("V=old\0\0\0\0", 9));
        w.block('M', 0x001B, 0x10, psp(0x0007));
        w.block('Z', 0x0000, 1, "");
        out.save("chain_psp", w.bytes);
    }
}

// One seed for each check that makes qib refuse the run.
void refusals(seed_writer& out)
{
    {
        dos_layout d(256, default_master());
        out.save("help", run_on(d.arena, {}, ""));
        out.save("help_query", run_on(d.arena, {"?x", "y"}, "1\n2\n"));
        out.save("name_too_long", run_on(d.arena, {std::string(128, 'N')}, "1\n"));
        out.save("heap_limit", run_on(d.arena, {"x"}, "1\n", 200));
    }
    {
        env_contents m = default_master();
        dos_layout d(uint16_t(environment_bytes(m)), m);
        d.add_shell(uint16_t(environment_bytes(m)));
        out.save("no_room", run_on(d.arena, {"longer"}, std::string(100, 'v') + "\n"));
        // The entries still fit, the pathname no longer does.
        out.save("no_room_pathname", run_on(d.arena, {"path"}, "C:\\DOS;C:\\BIN;C:\\UTIL;C:\\TOOLS\n"));
    }
    {
        // The master takes the value; its fuller copy does not, and keeps its old contents.
        dos_layout d(256, master_with({"A=1", "P=2"}));
        uint16_t psp = d.arena.add_program(0xA0, uint16_t(d.shell_mcb + 1));
        d.arena.add_environment(uint16_t(psp + 1), 256, master_with({"A=1", "LONG=" + std::string(190, 'x')}));
        out.save("copy_too_full", run_on(d.arena, {"b"}, std::string(60, 'v') + "\n"));
    }
    {
        std::vector<std::string> entries;
        for (int i = 0; i < 256; ++i)
            entries.push_back("V" + std::to_string(i) + "=1");
        dos_layout d(4096, master_with(entries));
        out.save("too_many_entries", run_on(d.arena, {"more"}, "1\n"));
    }
    {
        dos_layout d(256, master_with({"A=1"}, std::string(128, 'P')));
        out.save("long_pathname", run_on(d.arena, {"a"}, "2\n"));
    }
    {
        dos_layout d(64, master_with({}));
        d.arena.poke(data_of(d.master_mcb), std::string(64, 'E'));
        out.save("unterminated", run_on(d.arena, {"a"}, "2\n"));
    }
    {
        dos_layout d(64, master_with({}));
        d.arena.poke(data_of(d.master_mcb), std::string(61, 'E') + '\0' + '\0' + '\1');
        out.save("count_past_end", run_on(d.arena, {"a"}, "2\n"));
    }
    {
        arena_layout a;
        a.add_block(mcb_dos_owner, 0x100);
        uint16_t shell = a.add_program(0xA0);
        a.add_block(uint16_t(shell + 1), 0);
        out.save("empty_root", run_on(a, {"a"}, "2\n"));
    }
    {
        dos_layout d(256, default_master());
        out.save("root_past_end", run_on(d.arena, {"a"}, "2\n", -1, data_of(d.master_mcb) + 100));
    }
    {
        dos_layout d(256, default_master());
        uint16_t copy = d.add_shell(256);
        out.save("copy_past_end", run_on(d.arena, {"a"}, "2\n", -1, data_of(copy) + 200));
    }
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fputs("usage: make_corpus DIRECTORY\n", stderr);
        return 2;
    }
    seed_writer out{argv[1]};
    try {
        usual_runs(out);
        small_chains(out);
        refusals(out);
        layouts(out);
        parents(out);
        edges(out);
    } catch (const std::exception& e) {
        fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    printf("make_corpus: %d seeds in %s\n", out.written, argv[1]);
    return 0;
}
