// Conventional memory on the host: far strings, and accesses outside the image.
#include <gtest/gtest.h>

#include "arena/host/host_memory.h"
#include "arena/mcb.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"

namespace {

// A small memory of 1000h bytes, paragraphs 0000 to 00FF. Accesses work on this vector itself and
// not on a copy, so a test can read results from it, and it must keep its size while attached. The
// guard is declared first and so is destroyed after the image.
struct memory : testing::Test {
    host_state_guard guard;
    std::vector<uint8_t> image = std::vector<uint8_t>(0x1000, 0);
    void SetUp() override { attach_image(image, far_address{0x0080, 0x0026}); }
    void put(uint32_t at, const std::string& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + at); }
};

// 0080:0026 is linear 826h, so the word lies at 824h, low byte first.
TEST_F(memory, first_mcb_is_the_word_before_es_bx)
{
    image[0x824] = 0x6F;
    image[0x825] = 0x01;
    EXPECT_EQ(first_mcb(), 0x016F);
}

// 0010:0002 and 0000:0102 are the same byte, 102h. Adding 2 to offset FFFF gives 0001 with the
// segment unchanged.
TEST_F(memory, words_are_little_endian_and_offsets_wrap_in_16_bits)
{
    poke_word({0x0010, 0x0002}, 0xBEEF);
    EXPECT_EQ(image[0x102], 0xEF);
    EXPECT_EQ(image[0x103], 0xBE);
    EXPECT_EQ(peek_word({0x0000, 0x0102}), 0xBEEF);
    EXPECT_EQ(far_address({0x0010, 0xFFFF}).plus(2).offset, 0x0001);
}

// The result tells only equal (0) from different (1), not which is greater. The strings are built
// with a length so that their NUL is stored too.
TEST_F(memory, far_bytes_compare_equal_or_not_over_n_bytes)
{
    put(0x200, std::string("AB\xE9\0", 4));
    put(0x300, std::string("AB\x41\0", 4));
    EXPECT_EQ(far_length({0x20, 0}, 100), 3);
    EXPECT_EQ(far_length({0x20, 0}, 2), 2) << "the limit bounds the search";
    EXPECT_EQ(far_compare({0x20, 0}, far_address{0x30, 0}, 4), 1);
    EXPECT_EQ(far_compare({0x20, 0}, far_address{0x30, 0}, 3), 1) << "the last of an odd count";
    EXPECT_EQ(far_compare({0x20, 0}, far_address{0x30, 0}, 2), 0) << "only n bytes count";
    EXPECT_EQ(far_compare({0x20, 0}, "AB\xE9", 4), 0);
    EXPECT_EQ(far_compare({0x20, 0}, "AB\xEA", 4), 1);
    EXPECT_EQ(far_compare({0x20, 0}, "AB", 3), 1) << "a shorter text differs at its NUL";
}

TEST_F(memory, copies_move_exactly_n_bytes_either_way)
{
    put(0x200, std::string("HELLO\0XY", 8));
    char buffer[8];
    std::fill(buffer, buffer + 8, '#');
    far_read(buffer, {0x20, 0}, 5);
    EXPECT_EQ(std::string(buffer, 8), "HELLO###");
    far_copy({0x30, 0}, "NEWS", 3);
    EXPECT_EQ(std::string(image.begin() + 0x300, image.begin() + 0x304), std::string("NEW\0", 4));
}

// 1008h bytes are 100h whole paragraphs and 8 bytes more, so paragraph 0100 does not count.
TEST(memory_paragraphs, a_partial_last_paragraph_is_no_memory)
{
    host_state_guard guard;
    std::vector<uint8_t> image(0x1008, 0);
    attach_image(image, far_address{0x0080, 0x0026});
    EXPECT_TRUE(paragraphs_in_memory(0x00FF, 1));
    EXPECT_FALSE(paragraphs_in_memory(0x0100, 1));
}

// The word before ES:BX, at BX-2 and BX-1 in 16 bits, names a control
// block at 0100h; only where both its bytes lie in memory does a walk start.
TEST(memory_paragraphs, the_chain_starts_only_where_its_word_lies_in_memory)
{
    struct row {
        const char* name;
        far_address lol;
        bool starts;
    };
    // With 00F0:0001 the low byte wraps to offset FFFF, outside, while the high byte is at F00h,
    // inside. With 00F0:0101 the low byte is FFFh, the last one, and the high byte falls just past
    // the end. Half a word is not enough in either case.
    for (const row& r : {row{"inside", {0x0080, 0x0026}, true},
                         row{"wrapping_to_the_segments_start", {0x00F0, 0x0001}, false},
                         row{"wrapping_below_it", {0x00F0, 0x0000}, false},
                         row{"in_its_last_paragraph", {0x00F0, 0x00FE}, true},
                         row{"past_it", {0x00F0, 0x0101}, false}}) {
        host_state_guard guard;
        std::vector<uint8_t> image(0x1000, 0);
        image[0x1000 - 16] = 'Z';  // at 00FF, with a block of 0 paragraphs
        attach_image(image, r.lol);
        // Adding FFFEh or FFFFh in 16 bits subtracts 2 or 1 and wraps within the segment.
        uint32_t low = r.lol.plus(uint16_t(-2)).linear(), high = r.lol.plus(uint16_t(-1)).linear();
        for (uint32_t at : {low, high})
            if (at < image.size())
                image[at] = at == low ? 0xFF : 0x00;
        EXPECT_EQ(first_mcb_in_memory(), r.starts) << r.name;
    }
}

TEST_F(memory, an_access_outside_the_image_is_recorded_not_performed)
{
    EXPECT_TRUE(paragraphs_in_memory(0x00FF, 1));
    EXPECT_FALSE(paragraphs_in_memory(0x00FF, 2));
    // FFFF + 2 would be 0001 in 16 bits and seem to fit.
    EXPECT_FALSE(paragraphs_in_memory(0xFFFF, 2)) << "no 16-bit sum wraps";
    EXPECT_EQ(peek_byte({0x0100, 0}), 0);
    EXPECT_TRUE(host_arena.faulted);
    EXPECT_EQ(host_arena.fault.segment, 0x0100);
    EXPECT_FALSE(host_arena.fault_was_write);
    poke_byte({0x0200, 0}, 1);
    EXPECT_EQ(host_arena.fault.segment, 0x0100) << "the first fault is kept";
    EXPECT_EQ(image.size(), 0x1000u);
}

}
