// Finding the master environment by position, and its copies after it.
#include <gtest/gtest.h>

#include <functional>

#include "arena/host/host_memory.h"
#include "harness.h"
#include "linux_tools/image.h"
#include "locate/find_env_blocks.h"
#include "process/host/host_process.h"

namespace {

const env_contents master = default_master();

void set_size(std::vector<uint8_t>& image, uint16_t mcb, uint16_t paragraphs)
{
    image[mcb * 16 + 3] = uint8_t(paragraphs);
    image[mcb * 16 + 4] = uint8_t(paragraphs >> 8);
}

TEST(find_env_blocks, takes_the_capacity_from_the_control_block)
{
    dos_layout layout(160, master);
    EXPECT_EQ(find_blocks(finished(layout)).sizes, std::vector<uint16_t>{160});
}

TEST(find_copies, takes_look_alikes_of_at_least_the_roots_size_in_address_order)
{
    dos_layout layout(256, master);
    layout.add_short_copy();
    uint16_t same = layout.add_shell(256);
    layout.add_program();
    uint16_t larger = layout.add_old_copy(512);
    std::vector<uint8_t> image = finished(layout);
    blocks_found f = find_blocks(image);
    EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, same, larger}));
    EXPECT_EQ(f.sizes, (std::vector<uint16_t>{256, 256, 512}));
}

// A layout whose last block, marked 'Z', is a copy; the image ends with it.
std::vector<uint8_t> copy_as_last_block(dos_layout& layout, uint16_t& last)
{
    last = layout.arena.add_block(0, 16, 'Z');
    layout.arena.put_environment(last, master);
    layout.arena.image.resize((size_t(last) + 1 + 16) * 16);
    return layout.arena.image;
}

TEST(find_copies, examines_the_last_block_and_never_reads_past_it)
{
    dos_layout layout(256, master);
    uint16_t last = 0;
    blocks_found f = find_blocks(copy_as_last_block(layout, last));
    EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, last}));
    EXPECT_FALSE(f.faulted);
}

// A copy's first entry is the master's with its NUL, not one that goes on.
TEST(find_copies, a_first_entry_longer_than_the_masters_is_no_copy)
{
    dos_layout layout(256, master);
    env_contents longer = master;
    longer.entries[0] += "X";
    layout.arena.add_environment(0, 256, longer);
    EXPECT_EQ(find_blocks(finished(layout)).mcbs, std::vector<uint16_t>{layout.master_mcb});
}

TEST(find_copies, a_root_marked_last_has_none)
{
    dos_layout layout(256, master);
    layout.arena.image[layout.master_mcb * 16] = 'Z';
    layout.add_shell(256);
    EXPECT_EQ(find_blocks(finished(layout)).mcbs, std::vector<uint16_t>{layout.master_mcb});
}

// The interpreter names it: at the position an empty block is no environment.
TEST(find_copies, an_empty_root_has_none)
{
    dos_layout layout(256, env_contents{{}, 1, "C:\\COMMAND.COM"});
    layout.add_free(64);  // zeroed memory starts with a NUL, like an empty environment
    uint16_t psp = layout.add_qib();
    EXPECT_EQ(find_blocks(finished(layout), dosbox_list_of_lists, psp).mcbs,
              std::vector<uint16_t>{layout.master_mcb});
}

TEST(find_copies, a_chain_that_leaves_memory_ends_the_walk)
{
    dos_layout layout(256, master);
    uint16_t copy = layout.add_shell(256);
    uint16_t runaway = layout.add_free(0);
    layout.add_old_copy(256);
    std::vector<uint8_t> image = finished(layout);
    for (uint16_t size : {uint16_t(0xFFFF - runaway), uint16_t(0xA000 - runaway)}) {
        image[runaway * 16 + 3] = uint8_t(size);
        image[runaway * 16 + 4] = uint8_t(size >> 8);
        blocks_found f = find_blocks(image);
        EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, copy})) << size;
        EXPECT_FALSE(f.faulted);
    }
}

// Blocks at the top of the address space: a walk ends where the next control
// block would lie at FFFF, whose block wraps to segment 0, or past it, where
// segment plus size wraps to low memory. Either way a look-alike waits there.
struct top_case {
    const char* name;
    uint16_t top;       // the control block the walk reaches last
    uint16_t top_size;
    uint16_t wrapped;   // the control block a wrapped walk would reach
};

const top_case top_cases[] = {
    {"a_control_block_at_ffff", 0xFFFF, 16, 0xFFFF},
    {"a_block_that_ends_past_ffff", 0xFFF0, 0x0FFF, 0x0FF0},
};

void PrintTo(const top_case& c, std::ostream* out) { *out << c.name; }

class find_copies_at_the_top : public testing::TestWithParam<top_case> {};

TEST_P(find_copies_at_the_top, the_walk_ends_before_it_wraps)
{
    const top_case& c = GetParam();
    dos_layout layout(256, master);
    uint16_t copy = layout.add_shell(256);
    uint16_t last = layout.add_free(0);
    std::vector<uint8_t> image = finished(layout);
    image.resize(address_space_bytes);
    set_size(image, last, uint16_t(c.top - last - 1));
    image[c.top * 16u] = 'M';
    set_size(image, c.top, c.top_size);
    if (c.wrapped != c.top) {
        image[c.wrapped * 16u] = 'Z';
        set_size(image, c.wrapped, 16);
    }
    uint32_t master_data = (uint32_t(layout.master_mcb) + 1) * 16;
    std::copy(image.begin() + master_data, image.begin() + master_data + 256,
              image.begin() + uint16_t(c.wrapped + 1) * 16u);
    blocks_found f = find_blocks(image);
    EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, copy}));
    EXPECT_FALSE(f.faulted);
}

INSTANTIATE_TEST_SUITE_P(cases, find_copies_at_the_top, testing::ValuesIn(top_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// DOSBox 0.74's shell environment lies below the chain, so every block of
// the chain comes after it: a secondary shell's copy is found there.
TEST(find_copies, a_root_below_the_chain_has_copies_in_it)
{
    dos_layout layout(0x44 * 16, master, 0, layout_kind::dosbox);
    uint16_t copy = layout.add_shell(0x44 * 16);
    uint16_t psp = layout.add_qib();
    blocks_found f = find_blocks(finished(layout), layout.arena.lol, psp);
    EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, copy})) << f.error;
}

// The batch file that COMMAND /C runs reads %NAME% from that shell's own
// environment: QIB takes it, whatever its capacity, when its parent names it.
struct parent_layout {
    dos_layout layout{256, master};
    uint16_t shell_copy, parent_env, larger_copy, qib_psp;
    std::vector<uint8_t> image;

    parent_layout()
    {
        shell_copy = layout.add_shell(256);
        parent_env = layout.add_command_c();
        larger_copy = layout.add_old_copy(512);
        qib_psp = layout.add_qib();
        image = finished(layout);
    }
    uint32_t psp(uint16_t p) const { return uint32_t(p) * 16; }
    uint16_t parent() const { return layout.qib_parent; }
    // A control block of 10 paragraphs in the free memory at the top, holding
    // a copy of the master environment, that the parent names instead.
    void name_block_at_top(char signature, uint16_t size = 10)
    {
        uint16_t mcb = 0x9000;
        image[mcb * 16] = uint8_t(signature);
        set_word_at(image, mcb * 16 + 1, parent());
        set_size(image, mcb, size);
        std::copy(image.begin() + (parent_env + 1) * 16, image.begin() + (parent_env + 1) * 16 + 160,
                  image.begin() + (mcb + 1) * 16);
        set_word_at(image, psp(parent()) + 0x2C, uint16_t(mcb + 1));
    }
};

struct parent_case {
    const char* name;
    std::function<void(parent_layout&)> change;
    bool taken;
};

const parent_case parent_cases[] = {
    {"as_command_c_lays_it_out", [](parent_layout&) {}, true},
    {"outside_the_chain", [](parent_layout& p) { p.name_block_at_top('M'); }, true},
    {"marked_last", [](parent_layout& p) { p.name_block_at_top('Z'); }, true},
    {"parent_names_none", [](parent_layout& p) { set_word_at(p.image, p.psp(p.parent()) + 0x2C, 0); }, false},
    {"not_owned_by_the_parent", [](parent_layout& p) { set_word_at(p.image, p.parent_env * 16 + 1, 0); }, false},
    {"signature_neither_m_nor_z", [](parent_layout& p) { p.name_block_at_top('X'); }, false},
    {"past_the_end_of_memory", [](parent_layout& p) { p.name_block_at_top('M', 0x1001); }, false},
    {"another_first_entry", [](parent_layout& p) { p.image[(p.parent_env + 1) * 16] = 'X'; }, false},
    {"parent_not_a_loaded_program", [](parent_layout& p) { p.image[p.psp(p.parent())] = 0; }, false},
    {"qib_its_own_parent", [](parent_layout& p) { set_word_at(p.image, p.psp(p.qib_psp) + 0x16, p.qib_psp); },
     false},
};

void PrintTo(const parent_case& c, std::ostream* out) { *out << c.name; }

class find_parent_environment : public testing::TestWithParam<parent_case> {};

TEST_P(find_parent_environment, takes_it_among_the_copies_in_address_order_only_when_it_qualifies)
{
    parent_layout p;
    GetParam().change(p);
    blocks_found f = find_blocks(p.image, dosbox_list_of_lists, p.qib_psp);
    std::vector<uint16_t> expected{p.layout.master_mcb, p.shell_copy, p.larger_copy};
    uint16_t named = uint16_t(word_at(p.image, p.psp(p.parent()) + 0x2C) - 1);
    if (GetParam().taken)
        expected.insert(named < p.larger_copy ? expected.begin() + 2 : expected.end(), named);
    EXPECT_EQ(f.mcbs, expected);
    EXPECT_EQ(f.error, "");
    EXPECT_FALSE(f.faulted);
}

INSTANTIATE_TEST_SUITE_P(cases, find_parent_environment, testing::ValuesIn(parent_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(find_parent_environment, is_taken_once_when_it_is_the_master_or_a_copy)
{
    dos_layout direct(256, master, 0, layout_kind::dosbox);
    uint16_t psp = direct.add_qib();
    EXPECT_EQ(find_blocks(finished(direct), dosbox_list_of_lists, psp).mcbs, std::vector<uint16_t>{direct.master_mcb});

    dos_layout small(160, master);  // the parent's 160 bytes make it a copy too
    uint16_t env = small.add_command_c();
    psp = small.add_qib();
    EXPECT_EQ(find_blocks(finished(small), dosbox_list_of_lists, psp).mcbs,
              (std::vector<uint16_t>{small.master_mcb, env}));
}

TEST(find_parent_environment, an_empty_master_takes_none)
{
    dos_layout layout(256, env_contents{{}, 1, "C:\\COMMAND.COM"});
    layout.add_command_c();
    uint16_t psp = layout.add_qib();
    EXPECT_EQ(find_blocks(finished(layout), dosbox_list_of_lists, psp).mcbs, std::vector<uint16_t>{layout.master_mcb});
}

// Every interpreter that waits for QIB's run reads %NAME% in its own
// environment, whatever its capacity: the PSPs up from QIB's parent, and
// every program in the chain that is its own parent.
struct waiting_case {
    const char* name;
    // Lays out the shells before QIB; returns the blocks expected after the root.
    std::function<std::vector<uint16_t>(dos_layout&)> shells;
    bool named_root;  // the root is the last shell's environment, not the master
};

const waiting_case waiting_cases[] = {
    // DOSBox's COMMAND /C names its caller as its parent.
    {"command_c_two_levels",
     [](dos_layout& d) {
         uint16_t first = d.add_command_c();
         return std::vector<uint16_t>{first, d.add_command_c()};
     },
     false},
    // FreeCOM's COMMAND /E:1024 /C: the secondary is its own parent and its
    // environment the master, larger than the first shell's.
    {"own_parent_shell_with_more_room", [](dos_layout& d) {
         d.add_own_parent_shell(1024);
         return std::vector<uint16_t>{d.master_mcb};
     },
     true},
    {"own_parent_shell_with_less_room", [](dos_layout& d) {
         d.add_own_parent_shell(160);
         return std::vector<uint16_t>{d.master_mcb};
     },
     true},
    {"first_shell_with_another_first_entry",
     [](dos_layout& d) {
         d.arena.image[(d.master_mcb + 1u) * 16] = 'X';
         d.add_own_parent_shell(1024);
         return std::vector<uint16_t>{};
     },
     true},
    {"first_shell_not_owning_its_block",
     [](dos_layout& d) {
         d.arena.set_owner(d.master_mcb, 0);
         d.add_own_parent_shell(1024);
         return std::vector<uint16_t>{};
     },
     true},
};

void PrintTo(const waiting_case& c, std::ostream* out) { *out << c.name; }

class find_waiting_shells : public testing::TestWithParam<waiting_case> {};

TEST_P(find_waiting_shells, takes_each_once_in_address_order_after_the_root)
{
    dos_layout layout(512, master);
    std::vector<uint16_t> expected = GetParam().shells(layout);
    uint16_t root = GetParam().named_root ? uint16_t(word_at(layout.arena.image, layout.qib_parent * 16u + 0x2C) - 1)
                                          : layout.master_mcb;
    uint16_t psp = layout.add_qib();
    blocks_found f = find_blocks(finished(layout), dosbox_list_of_lists, psp);
    expected.insert(expected.begin(), root);
    EXPECT_EQ(f.mcbs, expected);
    EXPECT_EQ(f.error, "");
}

INSTANTIATE_TEST_SUITE_P(cases, find_waiting_shells, testing::ValuesIn(waiting_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(find_env_blocks, a_broken_block_after_the_root_finds_nothing)
{
    dos_layout layout(256, master);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> image = finished(layout);
    uint16_t qib_env = uint16_t(word_at(image, psp * 16u + 0x2C) - 1);
    image.at(qib_env * 16u) = 0;
    blocks_found f = find_blocks(image, layout.arena.lol, psp);
    EXPECT_TRUE(f.mcbs.empty());
    char expected[80];
    snprintf(expected, sizeof expected,
             "find_env_blocks( 203 ) - Broken chain of memory control blocks at %04X!\n", qib_env);
    EXPECT_EQ(f.error, expected);
}

// Control block 0000 would put the environment over the interrupt table.
TEST(find_env_blocks, an_environment_named_at_segment_1_is_none)
{
    dos_layout layout(256, master);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> image = finished(layout);
    image[0] = 'M';
    set_word_at(image, 1, layout.shell_psp());
    set_word_at(image, 3, 0x0010);
    set_word_at(image, layout.shell_psp() * 16u + 0x2C, 0x0001);
    blocks_found f = find_blocks(image, layout.arena.lol, psp);
    EXPECT_TRUE(f.mcbs.empty());
    EXPECT_EQ(f.error, "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n");
}

struct unusable_case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const dos_layout&)> spoil;
    std::string error;
};

const unusable_case unusable_cases[] = {
    {"root_of_4096_paragraphs", [](auto& image, auto& d) { set_size(image, d.master_mcb, 0x1000); },
     "find_env_blocks( 202 ) - Master environment of 4096 paragraphs or more at 03A3!\n"},
    {"root_past_the_image",
     [](auto& image, auto& d) { image.resize(size_t(d.master_mcb + 2) * 16); },
     "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n"},
    {"first_block_outside_the_image", [](auto& image, auto&) { image.resize(0x2000); },
     "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n"},
    {"list_of_lists_into_zeroed_memory",
     [](auto& image, auto&) {
         image[0x0824] = 0x00;  // the first-MCB word before ES:BX = 0080:0026
         image[0x0825] = 0x90;
     },
     "find_env_blocks( 203 ) - Broken chain of memory control blocks at 9000!\n"},
    {"no_owned_block_before_the_top",
     [](auto& image, auto& d) {
         for (size_t i = d.master_mcb * 16 + 1; i < image.size(); i += 16)
             image[i] = image[i + 1] = 0;  // every block from the third one on is free
     },
     "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n"},
};

void PrintTo(const unusable_case& c, std::ostream* out) { *out << c.name; }

class find_unusable : public testing::TestWithParam<unusable_case> {};

TEST_P(find_unusable, says_why_and_finds_nothing)
{
    dos_layout layout(256, master);
    std::vector<uint8_t> image = finished(layout);
    GetParam().spoil(image, layout);
    blocks_found f = find_blocks(image);
    EXPECT_TRUE(f.mcbs.empty());
    EXPECT_EQ(f.error, GetParam().error);
    EXPECT_FALSE(f.faulted);
}

INSTANTIATE_TEST_SUITE_P(cases, find_unusable, testing::ValuesIn(unusable_cases),
                         [](const auto& info) { return std::string(info.param.name); });


}
