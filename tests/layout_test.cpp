// The layouts of qib-arena new: each DOS's blocks where it was measured to
// put them, and qib finding the master environment in every one of them
// from the PSP that DOS gives it.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"
#include "locate/find_root.h"

namespace {

const std::vector<std::string> after{"ANSWER=yes", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};

// Runs the command with ES:BX at the layout's own list of lists.
qib_result run_on(const arena_layout& arena, uint16_t own_psp, const std::string& input)
{
    return run_qib(arena.image, {"answer"}, input, SIZE_MAX, own_psp, arena.lol);
}

// Where each DOS was seen to keep things, with the environment's measured size.
struct measured_case {
    const char* name;
    layout_kind kind;
    uint16_t capacity;
    far_address lol;
    uint16_t first_mcb;
    uint16_t shell_psp;
    uint16_t master_mcb;
    uint16_t shell_environment_word;
};

const measured_case measured_cases[] = {
    {"dosbox", layout_kind::dosbox, 0x44 * 16, {0x0080, 0x0026}, 0x016F, 0x0118, 0x012A, 0x012B},
    {"dosbox_x", layout_kind::dosbox_x, 0x2D * 16, {0x0071, 0x0026}, 0x0450, 0x072F, 0x0700, 0x0701},
    {"msdos2", layout_kind::msdos2, 160, {0x025E, 0x012B}, 0x1412, 0x14D0, 0x1886, 0x0000},
    {"msdos4", layout_kind::msdos4, 160, {0x0286, 0x0026}, 0x0B66, 0x0E66, 0x0FCE, 0x0FCF},
    {"four_dos", layout_kind::four_dos, 512, {0x00D8, 0x0026}, 0x0270, 0x0FF0, 0x52AF, 0x52B0},
    {"svarcom", layout_kind::svarcom, 256, {0x0BAE, 0x0026}, 0x010B, 0x9F45, 0x9F33, 0x9F34},
};

void PrintTo(const measured_case& c, std::ostream* out) { *out << c.name; }

class layout_as_measured : public testing::TestWithParam<measured_case> {};

TEST_P(layout_as_measured, puts_the_interpreter_where_that_dos_does)
{
    const measured_case& c = GetParam();
    dos_layout d(c.capacity, default_master(), 0, c.kind);
    const std::vector<uint8_t>& image = d.arena.image;
    EXPECT_EQ(d.arena.lol.linear(), c.lol.linear());
    EXPECT_EQ(word_at(image, c.lol.linear() - 2), c.first_mcb);
    EXPECT_EQ(d.shell_psp(), c.shell_psp);
    EXPECT_EQ(d.master_mcb, c.master_mcb);
    EXPECT_EQ(word_at(image, c.shell_psp * 16u + 0x16), c.shell_psp) << "the interpreter is its own parent";
    EXPECT_EQ(word_at(image, c.shell_psp * 16u + 0x2C), c.shell_environment_word);
    EXPECT_EQ(word_at(image, c.master_mcb * 16u + 1), c.shell_psp) << "the interpreter owns its environment";
}

INSTANTIATE_TEST_SUITE_P(layouts, layout_as_measured, testing::ValuesIn(measured_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no count and pathname follow the entries (MS-DOS 2's copies, MS-DOS
// 4.00's COMMAND.COM), QIB writes the entries and their empty string, and
// leaves what follows as it was; under MS-DOS 4.00 the batch file's segment
// before the environment stays as it is.
TEST(layout, entries_without_count_or_pathname_are_written_alone)
{
    for (layout_kind kind : {layout_kind::msdos2, layout_kind::msdos4}) {
        SCOPED_TRACE(layout_name(kind));
        dos_layout d(160, default_master(), 0, kind);
        uint32_t data = (d.master_mcb + 1u) * 16;
        uint32_t before = environment_bytes(d.master) - 3;  // the entries and their empty string
        if (kind == layout_kind::msdos2)
            d.arena.poke(data + before, std::string(160 - before, '\xEE'));
        uint16_t psp = d.add_qib();
        d.arena.finish();
        qib_result r = run_on(d.arena, psp, "yes\n");
        ASSERT_EQ(r.status, 0) << r.error;
        uint32_t written = 1;
        for (const std::string& entry : after)
            written += uint32_t(entry.size()) + 1;
        EXPECT_EQ(read_env(r.image, d.master_mcb).entries, after);
        EXPECT_EQ(r.image[data + written - 1], 0);
        for (uint32_t at = data + written; at < data + 160; ++at)
            ASSERT_EQ(r.image[at], d.arena.image[at]) << "at offset " << at - data;
        EXPECT_TRUE(only_blocks_changed(d.arena.image, r.image, {d.master_mcb}));
    }
}

struct run_case {
    const char* name;
    layout_kind kind;
    bool with_psp;
    bool with_copy;  // a secondary interpreter's copy after the interpreter
    int status;
};

const run_case run_cases[] = {
    {"msdos", layout_kind::msdos, true, false, 0},
    {"msdos_without_psp", layout_kind::msdos, false, false, 0},
    {"msdos_with_copy", layout_kind::msdos, true, true, 0},
    {"dosbox", layout_kind::dosbox, true, false, 0},
    {"dosbox_without_psp", layout_kind::dosbox, false, false, 1},
    {"dosbox_with_copy", layout_kind::dosbox, true, true, 0},
    {"dosbox_x", layout_kind::dosbox_x, true, false, 0},
    {"dosbox_x_without_psp", layout_kind::dosbox_x, false, false, 1},
    {"dosbox_x_with_copy", layout_kind::dosbox_x, true, true, 0},
    {"msdos2", layout_kind::msdos2, true, false, 0},
    {"msdos2_without_psp", layout_kind::msdos2, false, false, 1},
    {"msdos2_with_copy", layout_kind::msdos2, true, true, 0},
    {"msdos4_without_psp", layout_kind::msdos4, false, false, 1},
    {"four_dos", layout_kind::four_dos, true, false, 0},
    {"four_dos_with_copy", layout_kind::four_dos, true, true, 0},
    {"svarcom", layout_kind::svarcom, true, false, 0},
    {"svarcom_without_psp", layout_kind::svarcom, false, false, 1},
};

void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

class layout_run : public testing::TestWithParam<run_case> {};

// QIB's own environment, a copy too small to take, is never written.
TEST_P(layout_run, edits_the_master_and_its_copies_and_nothing_else)
{
    const run_case& c = GetParam();
    dos_layout d(256, default_master(), 0, c.kind);
    uint16_t copy = c.with_copy ? d.add_shell(256) : 0;
    uint16_t psp = d.add_qib();
    d.arena.finish();
    qib_result r = run_on(d.arena, c.with_psp ? psp : 0, "yes\n");
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_FALSE(r.faulted);
    if (c.status != 0) {
        EXPECT_EQ(r.error, "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n");
        EXPECT_TRUE(changed_bytes(d.arena.image, r.image).empty());
        return;
    }
    std::vector<std::string> entries = d.master.entries;
    entries.push_back("ANSWER=yes");
    std::sort(entries.begin(), entries.end());
    env_view expected = env(entries, d.master.pathname, d.master.count);
    EXPECT_EQ(read_env(r.image, d.master_mcb), expected);
    // SvarCOM's resident part keeps a word that follows COMSPEC's value.
    std::vector<uint16_t> edited{d.master_mcb};
    if (d.resident_mcb != 0)
        edited.push_back(d.resident_mcb);
    if (copy != 0) {
        EXPECT_EQ(read_env(r.image, copy), expected);
        edited.push_back(copy);
    }
    EXPECT_TRUE(only_blocks_changed(d.arena.image, r.image, edited));
}

INSTANTIATE_TEST_SUITE_P(layouts, layout_run, testing::ValuesIn(run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The position, as the README and the manual word it: the first block in
// use from the chain's third block on, whatever the first two hold. Read
// here from the image itself, block by block, in every layout.
TEST(layout, the_block_at_the_position_is_the_first_in_use_from_the_chains_third_block_on)
{
    for (layout_kind kind : {layout_kind::msdos, layout_kind::dosbox, layout_kind::dosbox_x, layout_kind::msdos2,
                             layout_kind::msdos4, layout_kind::four_dos, layout_kind::svarcom}) {
        SCOPED_TRACE(layout_name(kind));
        dos_layout d(256, default_master(), 0, kind);
        d.add_qib();
        d.arena.finish();
        const std::vector<uint8_t>& image = d.arena.image;
        uint16_t mcb = word_at(image, d.arena.lol.linear() - 2);
        for (int block = 1; block < 3 || word_at(image, mcb * 16u + 1) == 0; ++block)
            mcb = uint16_t(mcb + 1 + word_at(image, mcb * 16u + 3));
        host_state_guard guard;
        std::vector<uint8_t> copy = image;
        attach_image(copy, d.arena.lol);
        root_search r;
        find_root(r);
        EXPECT_EQ(r.position_mcb, mcb);
    }
}

}
