// The edges that a check one byte or one paragraph off would cross: the
// end of memory, a block of no paragraphs, the master's own place in the
// chain, a count word in a block's last two bytes, and a block shorter
// than the entries it would share.
#include <gtest/gtest.h>

#include "arena/host/host_memory.h"
#include "arena/mcb.h"
#include "environment/envset.h"
#include "harness.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"
#include "locate/find_root.h"
#include "process/host/host_process.h"

namespace {

// An image of paragraphs paragraphs, attached as memory.
struct memory_fixture : testing::Test {
    host_state_guard guard;
    std::vector<uint8_t> image;

    void attach(uint32_t paragraphs)
    {
        image.assign(paragraphs * 16, 0);
        attach_image(image, dosbox_list_of_lists);
        host_streams = host_process{};
        host_streams.use_buffers = true;
    }
    void control_block(uint16_t mcb, uint16_t owner, uint16_t paragraphs, char signature = 'M')
    {
        image[mcb * 16u] = uint8_t(signature);
        set_word_at(image, mcb * 16u + 1, owner);
        set_word_at(image, mcb * 16u + 3, paragraphs);
    }
};

using boundaries = memory_fixture;

// The block's data starts a paragraph after its control block: one that
// ends exactly at the end of memory lies in it, one a paragraph longer not.
TEST_F(boundaries, a_block_that_ends_one_paragraph_past_memory_is_not_in_it)
{
    attach(0x2000);
    control_block(0x1F00, 0x0100, 0x00FF, 'Z');
    EXPECT_TRUE(mcb_in_memory(0x1F00));
    control_block(0x1F00, 0x0100, 0x0100, 'Z');
    EXPECT_FALSE(mcb_in_memory(0x1F00));
    EXPECT_FALSE(host_arena.faulted);
}

// A block of no paragraphs holds no entries, although the byte where its
// data would start, the next control block's signature, is not 0.
TEST_F(boundaries, a_block_of_no_paragraphs_at_the_position_is_no_environment)
{
    arena_layout a;
    a.add_block(mcb_dos_owner, 0x0100);
    uint16_t shell = uint16_t(a.add_program(0x00A0) + 1);
    uint16_t empty = a.add_block(shell, 0);
    a.add_environment(shell, 256, default_master());
    a.finish();
    attach_image(a.image, a.lol);
    root_search r;
    find_root(r);
    EXPECT_EQ(r.position_mcb, empty);
    EXPECT_EQ(r.refusal, position_refusal::no_entries);
    EXPECT_EQ(r.mcb, 0);
    EXPECT_FALSE(host_arena.faulted);
}

// DOSBox-X keeps the master right after DOS's block; a free block before
// it that still holds its entries, with more room, is no copy: copies come
// after the master.
TEST_F(boundaries, a_look_alike_before_the_master_is_no_copy)
{
    dos_layout d(0x2D * 16, default_master(), 0x40, layout_kind::dosbox_x);
    uint16_t before = uint16_t(d.master_mcb - 0x41);
    d.arena.put_environment(before, d.master);
    uint16_t psp = d.add_qib();
    d.arena.finish();
    blocks_found found = find_blocks(d.arena.image, d.arena.lol, psp);
    EXPECT_EQ(found.error, "");
    EXPECT_EQ(found.mcbs, std::vector<uint16_t>{d.master_mcb});
}

struct block_case {
    const char* name;
    uint16_t entry_length;  // one entry's, A=xxx...
    block_ending::type ending;
};

// Two paragraphs: the entry, its NUL and the empty string, then what room
// is left for a count of 0.
const block_case count_cases[] = {
    {"the count in the last two bytes is read", 28, block_ending::count_only},
    {"one byte is no room for a count", 29, block_ending::entries_only},
};

void PrintTo(const block_case& c, std::ostream* out)
{
    *out << c.name;
}

class count_at_the_end : public memory_fixture, public testing::WithParamInterface<block_case> {};

TEST_P(count_at_the_end, is_read_only_where_both_its_bytes_lie_in_the_block)
{
    const block_case& c = GetParam();
    attach(0x2000);
    control_block(0x1000, 0x0100, 2);
    std::string entry = "A=" + std::string(c.entry_length - 2, 'x');
    std::copy(entry.begin(), entry.end(), image.begin() + 0x1001 * 16);
    envset* e = envset::create(far_address(0x1001, 0), 32);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    EXPECT_EQ(e->ending, c.ending);
    EXPECT_FALSE(host_arena.faulted);
}

INSTANTIATE_TEST_SUITE_P(cases, count_at_the_end, testing::ValuesIn(count_cases),
                         [](const auto& info) { return test_name(info.param.name); });

// A block smaller than the entries of the block read before it cannot
// repeat them, whatever lies after it: the comparison stays inside it.
TEST_F(boundaries, a_block_shorter_than_the_entries_before_it_shares_nothing)
{
    attach(0x2000);
    std::string entries = "LONG=" + std::string(40, 'x') + std::string(1, '\0') + "B=1" + std::string(1, '\0');
    control_block(0x1000, 0x0100, 4);
    std::copy(entries.begin(), entries.end(), image.begin() + 0x1001 * 16);
    // The shorter block is the last one in memory, holding the first 32 bytes.
    control_block(0x1FFD, 0x0100, 2, 'Z');
    std::copy(entries.begin(), entries.begin() + 32, image.begin() + 0x1FFE * 16);
    envset* like = envset::create(far_address(0x1001, 0), 64);
    envset* e = envset::create(far_address(0x1FFE, 0), 32);
    ASSERT_EQ(said(like->read_block(nullptr)), "");
    EXPECT_EQ(said(e->read_block(like)), "get_strings( 301 ) - Entries run past the end of envset at 1FFE!\n");
    EXPECT_EQ(e->shares, nullptr);
    EXPECT_FALSE(host_arena.faulted);
}

}
