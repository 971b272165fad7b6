// The master environment and its copies change alike; look-alikes do not.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

const env_contents master = default_master();
const std::vector<std::string> after{"ANSWER=yes", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};

// Every byte that changed lies in one of the blocks, and none at data + size.
void expect_changes_only_in(const qib_result& r, const std::vector<uint8_t>& before,
                            const std::vector<uint16_t>& mcbs)
{
    for (uint32_t at : changed_bytes(before, r.image)) {
        bool inside = false;
        for (uint16_t mcb : mcbs) {
            uint32_t data = (uint32_t(mcb) + 1) * 16;
            uint32_t size = uint32_t(before[mcb * 16 + 3] | before[mcb * 16 + 4] << 8) * 16;
            inside = inside || (at >= data && at < data + size);
        }
        EXPECT_TRUE(inside) << "byte " << std::hex << at << " changed outside the edited blocks";
    }
}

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
    expect_changes_only_in(r, before, {layout.master_mcb, shell, old_copy});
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
    expect_changes_only_in(r, before, {layout.master_mcb, first});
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
    expect_changes_only_in(r, before, {layout.master_mcb, parent});

    // The master, written first, takes a value that the parent's block cannot.
    std::string value(120, 'v');
    r = run_qib(before, {"answer"}, value + "\r\n", SIZE_MAX, psp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "put_strings( 503 ) - Out of environment space in envset!\n");
    EXPECT_EQ(read_env(r.image, layout.master_mcb).entries[0], "ANSWER=" + value);
    EXPECT_EQ(read_env(r.image, parent), read_env(before, parent));
    expect_changes_only_in(r, before, {layout.master_mcb});
}

TEST(copies, an_empty_master_environment_is_written_alone)
{
    dos_layout layout(256, env_contents{{}, 1, "C:\\COMMAND.COM"});
    layout.add_free(32);  // zeroed, so it starts with a NUL as an empty root does
    layout.add_old_copy(256);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"answer"}, "yes\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env({"ANSWER=yes"}));
    expect_changes_only_in(r, before, {layout.master_mcb});
}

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
    expect_changes_only_in(r, before, {layout.master_mcb});

    qib_result without_psp = run_qib(before, {"a"}, value + "\r\n");
    EXPECT_EQ(without_psp.status, 1);
    EXPECT_EQ(without_psp.error, "put_strings( 529 ) - Out of environment space in envset!\n");
}
