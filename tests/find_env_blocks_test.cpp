// Finding the master environment by position, and its copies after it.
#include <gtest/gtest.h>

#include <functional>

#include "arena/host/host_memory.h"
#include "harness.h"
#include "host/image.h"
#include "locate/find_env_blocks.h"
#include "process/host/host_process.h"

namespace {

struct found {
    std::vector<uint16_t> mcbs;  // root first, then the copies
    std::vector<uint16_t> sizes;
    std::string error;
    bool faulted;
};

found find(std::vector<uint8_t> image, far_address lol = {0x0080, 0x0026}, uint16_t own_psp = 0)
{
    attach_image(image, lol);
    host_arena.own_psp = own_psp;
    host_streams = host_process{};
    host_streams.use_buffers = true;
    found f;
    for (envset* e = find_env_blocks(); e != nullptr; e = e->next) {
        f.mcbs.push_back(uint16_t(e->data.segment - 1));
        f.sizes.push_back(e->size);
    }
    f.error = host_streams.error;
    f.faulted = host_arena.faulted;
    release_heap();
    host_streams = host_process{};
    return f;
}

const env_contents master = default_master();

void set_size(std::vector<uint8_t>& image, uint16_t mcb, uint16_t paragraphs)
{
    image[mcb * 16 + 3] = uint8_t(paragraphs);
    image[mcb * 16 + 4] = uint8_t(paragraphs >> 8);
}

TEST(find_root, is_the_third_block_or_the_first_owned_one_after_it)
{
    dos_layout plain(256, master);
    EXPECT_EQ(find(finished(plain)).mcbs, std::vector<uint16_t>{plain.master_mcb});

    dos_layout gap(256, master, 4);
    found f = find(finished(gap));
    EXPECT_EQ(f.mcbs, std::vector<uint16_t>{gap.master_mcb});
    EXPECT_EQ(gap.master_mcb, gap.shell_mcb + 0xA1 + 5) << "the free block was passed over";
}

TEST(find_root, takes_the_capacity_from_the_control_block)
{
    dos_layout layout(160, master);
    EXPECT_EQ(find(finished(layout)).sizes, std::vector<uint16_t>{160});
}

TEST(find_copies, takes_look_alikes_of_at_least_the_roots_size_in_address_order)
{
    dos_layout layout(256, master);
    layout.add_short_copy();
    uint16_t same = layout.add_shell(256);
    layout.add_program();
    uint16_t larger = layout.add_old_copy(512);
    std::vector<uint8_t> image = finished(layout);
    found f = find(image);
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
    found f = find(copy_as_last_block(layout, last));
    EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, last}));
    EXPECT_FALSE(f.faulted);
}

TEST(find_copies, a_root_marked_last_has_none)
{
    dos_layout layout(256, master);
    layout.arena.image[layout.master_mcb * 16] = 'Z';
    layout.add_shell(256);
    EXPECT_EQ(find(finished(layout)).mcbs, std::vector<uint16_t>{layout.master_mcb});
}

TEST(find_copies, an_empty_root_has_none)
{
    dos_layout layout(256, env_contents{{}, 1, "C:\\COMMAND.COM"});
    layout.add_free(64);  // zeroed memory starts with a NUL, like an empty environment
    EXPECT_EQ(find(finished(layout)).mcbs, std::vector<uint16_t>{layout.master_mcb});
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
        found f = find(image);
        EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, copy})) << size;
        EXPECT_FALSE(f.faulted);
    }
}

// A control block at FFFF would describe data at FFFF + 1, which wraps to
// segment 0: the interrupt table, here made to look like a copy.
TEST(find_copies, a_control_block_at_ffff_ends_the_walk)
{
    dos_layout layout(256, master);
    uint16_t copy = layout.add_shell(256);
    uint16_t last = layout.add_free(0);
    std::vector<uint8_t> image = finished(layout);
    image.resize(address_space_bytes);
    set_size(image, last, uint16_t(0xFFFF - last - 1));
    image[0xFFFF0] = 'M';
    image[0xFFFF3] = 16;
    uint32_t master_data = (uint32_t(layout.master_mcb) + 1) * 16;
    std::copy(image.begin() + master_data, image.begin() + master_data + 256, image.begin());
    found f = find(image);
    EXPECT_EQ(f.mcbs, (std::vector<uint16_t>{layout.master_mcb, copy}));
    EXPECT_FALSE(f.faulted);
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
    found f = find(image);
    EXPECT_TRUE(f.mcbs.empty());
    EXPECT_EQ(f.error, GetParam().error);
    EXPECT_FALSE(f.faulted);
}

INSTANTIATE_TEST_SUITE_P(cases, find_unusable, testing::ValuesIn(unusable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(find_root, a_list_of_lists_outside_the_image_is_no_fault)
{
    dos_layout layout(256, master);
    found f = find(finished(layout), far_address{0xF000, 0x0000});
    EXPECT_TRUE(f.mcbs.empty());
    EXPECT_FALSE(f.faulted);
}

}
