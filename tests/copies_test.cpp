// The master environment and its copies change alike; look-alikes do not.
#include <gtest/gtest.h>

#include "arena/mcb.h"
#include "environment/envset.h"
#include "harness.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"

namespace {

const env_contents master = default_master();
const std::vector<std::string> after{"ANSWER=yes", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};

TEST(copies, receive_the_same_values_and_look_alikes_stay_as_they_were)
{
    dos_layout layout(256, master);
    uint16_t short_copy = layout.add_short_copy();
    uint16_t shell = layout.add_shell(256);
    uint16_t program = layout.add_program();
    uint16_t old_copy = layout.add_old_copy(320);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\r\n");
    EXPECT_EQ(r.status, 0);
    for (uint16_t mcb : {layout.master_mcb, shell, old_copy})
        EXPECT_EQ(read_env(r.image, mcb), env(after));
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb, shell, old_copy}));
    EXPECT_EQ(read_env(r.image, short_copy), read_env(before, short_copy));
    EXPECT_EQ(read_env(r.image, uint16_t(program - paragraphs_for(environment_bytes(master)) - 1)),
              env(master.entries));
}

TEST(copies, a_copy_too_small_for_its_new_contents_stops_the_writing)
{
    dos_layout layout(256, master);
    uint16_t first = layout.add_shell(256);
    env_contents fuller = master;
    fuller.pathname = "";
    fuller.entries.push_back("LONG=" + std::string(199, 'x'));  // fills all 256 bytes
    uint16_t second = layout.arena.add_environment(0, 256, fuller);
    uint16_t third = layout.add_shell(256);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "put_strings( 503 ) - Out of environment space in envset!\n");
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env(after));
    EXPECT_EQ(read_env(r.image, first), env(after));
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb, first}));
    EXPECT_EQ(read_env(r.image, second), read_env(before, second));
    EXPECT_EQ(read_env(r.image, third), env(master.entries));
}

// DOSBox 0.74's COMMAND /C gets a 160-byte environment, smaller than the
// master's; the batch file it runs reads %NAME% there.
TEST(copies, the_environment_of_qibs_parent_is_written_whatever_its_capacity)
{
    dos_layout layout(1088, master, 0, layout_kind::dosbox);
    uint16_t parent = layout.add_command_c();
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env(after));
    EXPECT_EQ(read_env(r.image, parent), env(after));
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb, parent}));

    // The master, written first, takes a value that the parent's block cannot.
    std::string value(120, 'v');
    r = run_qib(before, {"answer"}, value + "\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "put_strings( 503 ) - Out of environment space in envset!\n");
    EXPECT_EQ(read_env(r.image, layout.master_mcb).entries[0], "ANSWER=" + value);
    EXPECT_EQ(read_env(r.image, parent), read_env(before, parent));
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb}));
}

// FreeCOM's COMMAND /E:1024 /C: the secondary shell is its own parent, so
// its environment is the one it names; the first shell, whose batch file
// waits for it, has a smaller one, written too.
TEST(copies, the_first_shell_is_written_under_a_secondary_that_is_its_own_parent)
{
    dos_layout layout(512, master);
    uint16_t secondary = layout.add_own_parent_shell(1024);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(read_env(r.image, secondary), env(after));
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env(after));
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb, secondary}));

    // Too long for the first shell's block: its batch file must not be told 0.
    std::string value(127, 'v');
    r = run_qib(before, {"a", "b", "c", "d"}, value + "\n" + value + "\n" + value + "\n" + value + "\n",
                SIZE_MAX, psp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "put_strings( 503 ) - Out of environment space in envset!\n");
    EXPECT_EQ(read_env(r.image, secondary).entries[0], "A=" + value);
    EXPECT_EQ(read_env(r.image, layout.master_mcb), read_env(before, layout.master_mcb));
}

// A menu, or any program that is no interpreter, that runs QIB: DOS sized
// its copy to fit what it inherited. It takes the value when it fits and
// stays as it was when not, and the run succeeds either way.
TEST(copies, a_waiting_program_that_is_no_interpreter_takes_the_value_only_when_it_fits)
{
    dos_layout layout(256, master);
    uint16_t menu = layout.add_program();
    layout.arena.set_program_name(menu, "MENU");
    uint16_t menu_env = uint16_t(word_at(layout.arena.image, (menu + 1u) * 16 + 0x2C) - 1);
    uint16_t psp = layout.add_qib(uint16_t(menu + 1));
    std::vector<uint8_t> before = finished(layout);

    qib_result r = run_qib(before, {"answer"}, "yes\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env(after));
    EXPECT_EQ(read_env(r.image, menu_env).entries, after);

    std::string value(100, 'v');
    r = run_qib(before, {"answer"}, value + "\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(read_env(r.image, layout.master_mcb).entries[0], "ANSWER=" + value);
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb}));
}

// 4DOS's SETLOCAL saves the environment in a block of its own right after
// the master, with its first entry and capacity; ENDLOCAL puts it back, so
// it is no copy. MS-DOS 2 leaves a program's environment owned by its
// parent, and its COMMAND.COM names none: there such a block is a copy.
TEST(copies, a_look_alike_that_the_masters_interpreter_keeps_beside_it_is_no_copy)
{
    for (layout_kind kind : {layout_kind::four_dos, layout_kind::msdos2}) {
        SCOPED_TRACE(layout_name(kind));
        dos_layout layout(512, master, 0, kind);
        uint16_t kept = layout.arena.add_environment(layout.shell_psp(), 512, layout.master);
        uint16_t psp = layout.add_qib();
        std::vector<uint8_t> before = finished(layout);
        qib_result r = run_qib(before, {"answer"}, "yes\r\n", SIZE_MAX, psp, layout.arena.lol);
        EXPECT_EQ(r.status, 0) << r.error;
        std::vector<uint16_t> edited{layout.master_mcb};
        if (kind == layout_kind::msdos2)
            edited.push_back(kept);
        EXPECT_TRUE(only_blocks_changed(before, r.image, edited));
        EXPECT_EQ(read_env(r.image, kept) == read_env(before, kept), kind == layout_kind::four_dos);
    }
}

TEST(copies, an_empty_master_environment_is_written_alone)
{
    dos_layout layout(256, env_contents{{}, 1, "C:\\COMMAND.COM"});
    layout.add_free(32);  // zeroed, so it starts with a NUL as an empty root does
    layout.add_old_copy(256);
    uint16_t psp = layout.add_qib();
    uint16_t own = uint16_t(word_at(layout.arena.image, psp * 16u + 0x2C) - 1);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env({"ANSWER=yes"}));
    EXPECT_EQ(read_env(r.image, own), read_env(before, own));
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb}));
}


// With the master nearly full, DOS gives QIB's own environment the master's
// size; holding QIB's pathname it has less room. It is freed as QIB ends, so
// it is left alone, and the run succeeds. Without an own PSP it is a copy
// like any other, and too small for the new value.
TEST(copies, qibs_own_environment_is_no_copy)
{
    env_contents full = master;
    full.pathname = "";  // as DOSBox's SET leaves it
    full.entries.push_back("FILL=" + std::string(177, 'f'));  // 230 bytes of entries
    dos_layout layout(256, full);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> before = finished(layout);
    uint16_t own = uint16_t(word_at(before, psp * 16u + 0x2C) - 1);
    ASSERT_EQ(read_env(before, own).entries, full.entries) << "a look-alike";
    ASSERT_EQ(before[own * 16 + 3], 16) << "of the master's 16 paragraphs";
    const std::string value(14, 'v');

    qib_result r = run_qib(before, {"a"}, value + "\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(read_env(r.image, layout.master_mcb).entries.front(), "A=" + value);
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb}));

    qib_result without_psp = run_qib(before, {"a"}, value + "\r\n");
    EXPECT_EQ(without_psp.status, 1);
    EXPECT_EQ(without_psp.error, "put_strings( 529 ) - Out of environment space in envset!\n");
}

// A copy is a copy by its first entry: what follows may differ from the
// master's, and stays the copy's own.
TEST(copies, keep_their_own_later_entries)
{
    dos_layout layout(256, master);
    env_contents other = master;
    other.entries[1] = "PATH=D:\\BIN";
    uint16_t copy = layout.arena.add_environment(0, 256, other);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\n");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env(after));
    EXPECT_EQ(read_env(r.image, copy),
              env({"ANSWER=yes", "COMSPEC=C:\\COMMAND.COM", "PATH=D:\\BIN", "PROMPT=$P$G"}));
}

// MS-DOS 2 gives a program a copy of the entries and leaves what memory
// held after them. A copy as large as the master is still rewritten, its
// entries only, and what follows them is left as it was.
TEST(copies, an_ms_dos_2_copy_needs_no_count_or_pathname)
{
    dos_layout layout(160, master, 0, layout_kind::msdos2);
    uint16_t copy = layout.arena.add_environment(layout.shell_psp(), 160, layout.master);
    // Right after the empty string that ends the entries.
    uint32_t entries_end = (copy + 1u) * 16 + environment_bytes(layout.master) - 3;
    std::fill(layout.arena.image.begin() + entries_end, layout.arena.image.begin() + (copy + 11u) * 16, 0xEE);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\n", SIZE_MAX, psp, layout.arena.lol);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(only_blocks_changed(before, r.image, {layout.master_mcb, copy}));
    EXPECT_EQ(read_env(r.image, copy).entries, after);
    EXPECT_EQ(r.image[(copy + 11u) * 16 - 1], 0xEE) << "the block's last byte is left alone";
}

// A copy whose entries repeat the block before it byte for byte is written
// from that block's list. Each block must still come out as it does when it
// is the only one edited: a copy that differs in a later entry, or after its
// entries, gets nothing of the block before it.
struct chained_copy {
    const char* name;
    env_contents contents;
};

const std::vector<std::string> last_byte{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$H"};

// In chain order, each after the one before it and with the master's first entry.
const chained_copy chained_copies[] = {
    {"the_same_as_the_master", {master.entries}},
    {"its_last_entry_differs_in_its_last_byte", {last_byte}},
    {"the_same_as_the_copy_before_it", {last_byte}},
    {"a_count_of_0_after_the_same_entries", {last_byte, 0, ""}},
    {"another_pathname_after_the_same_entries", {last_byte, 1, "D:\\SHELL.COM"}},
    {"an_entry_more", {{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$H", "TEMP=C:\\"}}},
    {"an_entry_fewer", {last_byte}},
    {"the_name_set_already", {{"COMSPEC=C:\\COMMAND.COM", "ANSWER=no", "PATH=C:\\DOS", "PROMPT=$P$H"}}},
};

// The bytes of the block of mcb when it alone is read, edited with texts,
// sorted and written, from the image as it was before the run.
std::vector<uint8_t> edited_alone(std::vector<uint8_t> image, uint16_t mcb, const std::vector<std::string>& texts)
{
    host_state_guard guard;
    attach_image(image, dosbox_list_of_lists);
    envset* e = envset::create(mcb_data(mcb), mcb_bytes(mcb));
    EXPECT_EQ(said(e->read_block(nullptr)), "");
    for (const std::string& text : texts)
        EXPECT_EQ(said(e->set_string(text.c_str(), uint16_t(text.size()))), "");
    e->sort_strings();
    EXPECT_EQ(said(e->put_strings()), "");
    uint32_t at = mcb_data(mcb).linear();
    return std::vector<uint8_t>(image.begin() + at, image.begin() + at + mcb_bytes(mcb));
}

std::vector<uint8_t> block_bytes(const std::vector<uint8_t>& image, uint16_t mcb)
{
    uint32_t at = (mcb + 1u) * 16;
    uint32_t size = word_at(image, mcb * 16u + 3) * 16u;
    return std::vector<uint8_t>(image.begin() + at, image.begin() + at + size);
}

TEST(copies, each_block_is_written_as_if_it_were_edited_alone)
{
    dos_layout layout(256, master);
    std::vector<uint16_t> blocks{layout.master_mcb};
    std::vector<env_contents> contents{master};
    for (const chained_copy& c : chained_copies) {
        blocks.push_back(layout.arena.add_environment(0, 256, c.contents));
        contents.push_back(c.contents);
    }
    std::vector<uint8_t> before = finished(layout);
    // Each block's capacity not in use holds bytes no edit may write or take.
    for (size_t i = 0; i < blocks.size(); ++i) {
        uint32_t at = (blocks[i] + 1u) * 16;
        std::fill(before.begin() + at + environment_bytes(contents[i]), before.begin() + at + 256, 0xEE);
    }
    qib_result r = run_qib(before, {"answer", "zz"}, "yes\nlast\n");
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_TRUE(only_blocks_changed(before, r.image, blocks));
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "the master" : chained_copies[i - 1].name);
        EXPECT_EQ(block_bytes(r.image, blocks[i]), edited_alone(before, blocks[i], {"ANSWER=yes", "ZZ=last"}));
    }
}

}
