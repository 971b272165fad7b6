// Which block is the master environment: the one at its position in the
// chain where the interpreter owns it, else the one the interpreter's PSP
// names, reached from QIB's own PSP.
#include <gtest/gtest.h>

#include <functional>

#include "arena/host/host_memory.h"
#include "harness.h"
#include "host/image.h"
#include "locate/find_env_blocks.h"
#include "locate/find_root.h"
#include "process/host/host_process.h"

namespace {

const env_contents master = default_master();

// An image, QIB's own PSP in it, and the block that holds the master environment.
struct arena {
    std::vector<uint8_t> image;
    far_address lol;
    uint16_t qib_psp;
    uint16_t master_mcb;
};

// Blocks a test adds before QIB's own.
using more_blocks = std::function<void(dos_layout&)>;

// A DOS's layout with its interpreter's environment of the size measured
// there, and QIB started last, as DOS starts it.
arena lay_out(layout_kind kind, uint16_t capacity, const more_blocks& more)
{
    dos_layout d(capacity, master, 0, kind);
    if (more)
        more(d);
    uint16_t qib_psp = d.add_qib();
    d.arena.finish();
    return {d.arena.image, d.arena.lol, qib_psp, d.master_mcb};
}

arena msdos(const more_blocks& more = {}) { return lay_out(layout_kind::msdos, 256, more); }
arena dosbox(const more_blocks& more = {}) { return lay_out(layout_kind::dosbox, 0x44 * 16, more); }
arena dosbox_x(const more_blocks& more = {}) { return lay_out(layout_kind::dosbox_x, 0x2D * 16, more); }
arena msdos2(const more_blocks& more = {}) { return lay_out(layout_kind::msdos2, 160, more); }

uint16_t shell_of(const arena& a) { return word_at(a.image, a.qib_psp * 16u + 0x16); }
// The control block of the environment that QIB's PSP names.
uint16_t qib_environment(const arena& a)
{
    return uint16_t(word_at(a.image, a.qib_psp * 16u + 0x2C) - 1);
}

struct root_case {
    const char* name;
    arena (*make)(const more_blocks&);
    bool with_psp;
    root_rule::type rule;
    position_refusal::type refusal;
};

const root_case root_cases[] = {
    {"msdos_by_position", msdos, false, root_rule::position, position_refusal::taken},
    {"msdos_by_position_with_a_psp", msdos, true, root_rule::position, position_refusal::taken},
    {"dosbox_needs_the_psp", dosbox, false, root_rule::none, position_refusal::owner_not_program},
    {"dosbox_through_the_psp", dosbox, true, root_rule::environment,
     position_refusal::owner_not_program},
    {"dosbox_x_through_the_psp", dosbox_x, true, root_rule::environment,
     position_refusal::psp_block},
    {"msdos2_first_owned_block", msdos2, true, root_rule::owned_block, position_refusal::psp_block},
};

void PrintTo(const root_case& c, std::ostream* out) { *out << c.name; }

root_search search(arena& a, bool with_psp)
{
    attach_image(a.image, a.lol);
    host_arena.own_psp = with_psp ? a.qib_psp : 0;
    root_search r = find_root();
    EXPECT_FALSE(host_arena.faulted);
    host_arena = host_memory{};
    return r;
}

class find_root_in : public testing::TestWithParam<root_case> {};

TEST_P(find_root_in, takes_the_interpreters_environment_or_none)
{
    const root_case& c = GetParam();
    arena a = c.make({});
    root_search r = search(a, c.with_psp);
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.mcb, c.rule == root_rule::none ? 0 : a.master_mcb);
    EXPECT_EQ(r.entries_only, c.rule == root_rule::owned_block) << "only MS-DOS 2 names no environment";
    EXPECT_FALSE(r.broken);
}

INSTANTIATE_TEST_SUITE_P(layouts, find_root_in, testing::ValuesIn(root_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What no DOS hands over: the search refuses rather than guess.
struct spoiled_case {
    const char* name;
    arena (*make)(const more_blocks&);
    std::function<void(arena&)> spoil;
};

const spoiled_case spoiled_cases[] = {
    {"parents_in_a_loop", dosbox,
     [](arena& a) { set_word_at(a.image, shell_of(a) * 16u + 0x16, a.qib_psp); }},
    {"a_parent_without_int_20h", dosbox,
     [](arena& a) { set_word_at(a.image, shell_of(a) * 16u, 0); }},
    {"a_parent_whose_block_is_not_its_own", dosbox,
     [](arena& a) { set_word_at(a.image, (shell_of(a) - 1) * 16u + 1, 0x0040); }},
    {"an_environment_the_shell_does_not_own", dosbox_x,
     [](arena& a) { set_word_at(a.image, a.master_mcb * 16u + 1, 0); }},
    {"an_environment_word_past_memory", dosbox_x,
     [](arena& a) { set_word_at(a.image, shell_of(a) * 16u + 0x2C, 0xFFFF); }},
    {"no_owned_block_after_the_psp_block", msdos2,
     [](arena& a) {
         for (uint32_t at = (shell_of(a) + 0u) * 16; at < a.image.size(); at += 16)
             if (word_at(a.image, at + 1) == shell_of(a) && at / 16 != shell_of(a) - 1u)
                 set_word_at(a.image, at + 1, 0x9F21);
     }},
};

void PrintTo(const spoiled_case& c, std::ostream* out) { *out << c.name; }

class find_root_spoiled : public testing::TestWithParam<spoiled_case> {};

TEST_P(find_root_spoiled, finds_no_root)
{
    arena a = GetParam().make({});
    GetParam().spoil(a);
    EXPECT_EQ(search(a, true).mcb, 0);
}

INSTANTIATE_TEST_SUITE_P(cases, find_root_spoiled, testing::ValuesIn(spoiled_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The position walk ends at a block marked last, like every walk.
TEST(find_root, a_chain_that_ends_before_the_third_block_has_no_position)
{
    arena a = msdos();
    a.image.at((shell_of(a) - 1) * 16u) = 'Z';  // the interpreter's PSP block
    root_search r = search(a, false);
    EXPECT_EQ(r.position_mcb, 0);
    EXPECT_EQ(r.refusal, position_refusal::no_block);
    EXPECT_EQ(r.mcb, 0);
}

TEST(find_root, a_block_with_neither_signature_breaks_the_chain)
{
    arena a = dosbox_x();
    uint16_t env = a.master_mcb;
    a.image.at(env * 16u) = 'X';
    root_search r = search(a, true);
    EXPECT_TRUE(r.broken);
    EXPECT_EQ(r.broken_mcb, env);
    EXPECT_EQ(r.mcb, 0);
}

// QIB's own block may belong to its parent, as under MS-DOS 2: its PSP is
// trusted as DOS hands it over, the PSPs above it are not.
TEST(find_root, qibs_own_psp_needs_no_block_of_its_own)
{
    arena a = msdos2();
    set_word_at(a.image, (a.qib_psp - 1) * 16u + 1, shell_of(a));
    EXPECT_EQ(search(a, true).mcb, a.master_mcb);
}

// The blocks find_env_blocks returns, by control block, and what it said.
std::vector<uint16_t> blocks_found(arena& a, std::string& error)
{
    attach_image(a.image, a.lol);
    host_arena.own_psp = a.qib_psp;
    host_streams = host_process{};
    host_streams.use_buffers = true;
    std::vector<uint16_t> mcbs;
    for (envset* e = find_env_blocks(); e != nullptr; e = e->next)
        mcbs.push_back(uint16_t(e->data.segment - 1));
    error = host_streams.error;
    release_heap();
    host_streams = host_process{};
    host_arena = host_memory{};
    return mcbs;
}

// DOSBox 0.74's shell environment lies below the chain, so every block of
// the chain comes after it: a secondary shell's copy is found there.
TEST(find_env_blocks, a_root_below_the_chain_has_copies_in_it)
{
    uint16_t copy = 0;
    arena a = dosbox([&](dos_layout& d) { copy = d.add_shell(0x44 * 16); });
    std::string error;
    EXPECT_EQ(blocks_found(a, error), (std::vector<uint16_t>{a.master_mcb, copy})) << error;
}

TEST(find_env_blocks, a_broken_block_after_the_root_writes_nothing)
{
    arena a = msdos();
    uint16_t qib_env = qib_environment(a);
    a.image.at(qib_env * 16u) = 0;
    std::string error;
    EXPECT_TRUE(blocks_found(a, error).empty());
    char expected[80];
    snprintf(expected, sizeof expected,
             "find_env_blocks( 203 ) - Broken chain of memory control blocks at %04X!\n", qib_env);
    EXPECT_EQ(error, expected);
}

// MS-DOS 2 gives a program a copy of the entries and leaves what memory
// held after them. A copy as large as the master is still rewritten, its
// entries only, and what follows them is left as it was.
TEST(find_env_blocks, an_ms_dos_2_copy_needs_no_count_or_pathname)
{
    uint16_t copy = 0;
    arena a = msdos2([&](dos_layout& d) {
        copy = d.arena.add_environment(d.shell_psp(), 160, d.master);
        // Right after the empty string that ends the entries.
        uint32_t after = (copy + 1u) * 16 + environment_bytes(d.master) - 3;
        std::fill(d.arena.image.begin() + after, d.arena.image.begin() + (copy + 11u) * 16, 0xEE);
    });
    qib_result r = run_qib(a.image, {"answer"}, "yes\n", SIZE_MAX, a.qib_psp, a.lol);
    EXPECT_EQ(r.status, 0) << r.error;
    std::vector<uint32_t> changed = changed_bytes(a.image, r.image);
    ASSERT_FALSE(changed.empty());
    for (uint32_t at : changed)
        EXPECT_TRUE((at >= (a.master_mcb + 1u) * 16 && at < (a.master_mcb + 11u) * 16) ||
                    (at >= (copy + 1u) * 16 && at < (copy + 11u) * 16)) << std::hex << at;
    const std::string entries = "ANSWER=yes";
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), r.image.begin() + (copy + 1u) * 16));
    EXPECT_EQ(r.image[(copy + 11u) * 16 - 1], 0xEE) << "the block's last byte is left alone";
}

}
