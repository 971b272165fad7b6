// Which block is the master environment: the one the interpreter's PSP
// names, reached from QIB's own PSP; only where it names none, the one at
// its position in the chain, or the first the interpreter owns after its
// PSP block.
#include <gtest/gtest.h>

#include <functional>

#include "arena/host/host_memory.h"
#include "arena/psp.h"
#include "harness.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"
#include "locate/find_root.h"

namespace {

const env_contents master = default_master();

// An image, QIB's own PSP in it, and the block that holds the master environment.
struct test_image {
    std::vector<uint8_t> image;
    far_address lol;
    uint16_t qib_psp;
    uint16_t master_mcb;
};

// Blocks a test adds before QIB's own.
using more_blocks = std::function<void(dos_layout&)>;

// A DOS's layout with its interpreter's environment of the size measured
// there, and QIB started last, as DOS starts it.
test_image lay_out(layout_kind kind, uint16_t capacity, const more_blocks& more)
{
    dos_layout d(capacity, master, 0, kind);
    if (more)
        more(d);
    uint16_t qib_psp = d.add_qib();
    d.arena.finish();
    return {d.arena.image, d.arena.lol, qib_psp, d.master_mcb};
}

test_image msdos(const more_blocks& more = {}) { return lay_out(layout_kind::msdos, 256, more); }
test_image dosbox(const more_blocks& more = {}) { return lay_out(layout_kind::dosbox, 0x44 * 16, more); }
test_image dosbox_x(const more_blocks& more = {}) { return lay_out(layout_kind::dosbox_x, 0x2D * 16, more); }
test_image msdos2(const more_blocks& more = {}) { return lay_out(layout_kind::msdos2, 160, more); }
test_image msdos4(const more_blocks& more = {}) { return lay_out(layout_kind::msdos4, 160, more); }
test_image four_dos(const more_blocks& more = {}) { return lay_out(layout_kind::four_dos, 512, more); }

// MS-DOS with 0 at 2Ch of the interpreter's PSP: its block at the position
// may then hold entries only, as under MS-DOS 2.
test_image msdos_naming_none(const more_blocks& more)
{
    return msdos([&](dos_layout& d) {
        d.arena.poke_word(d.shell_psp() * 16u + 0x2C, 0);
        if (more)
            more(d);
    });
}

// The same with an empty block at the position: no environment COMMAND.COM keeps.
test_image msdos_empty_naming_none(const more_blocks& more)
{
    return msdos_naming_none([&](dos_layout& d) {
        d.arena.image.at((d.master_mcb + 1u) * 16) = 0;
        if (more)
            more(d);
    });
}

// DOSBox with n programs between the interpreter and QIB, each the parent of the next.
template <int n>
test_image dosbox_under(const more_blocks& more)
{
    return dosbox([&](dos_layout& d) {
        uint16_t parent = d.shell_psp();
        for (int i = 0; i < n; ++i)
            parent = uint16_t(d.arena.add_program(16, parent) + 1);
        d.qib_parent = parent;
        if (more)
            more(d);
    });
}

uint16_t shell_of(const test_image& a) { return word_at(a.image, a.qib_psp * 16u + 0x16); }

struct root_case {
    const char* name;
    test_image (*make)(const more_blocks&);
    bool with_psp;
    root_rule::type rule;
    position_refusal::type refusal;
};

const root_case root_cases[] = {
    {"msdos_by_position", msdos, false, root_rule::position, position_refusal::taken},
    {"msdos_named_by_the_interpreter", msdos, true, root_rule::environment, position_refusal::unexamined},
    {"msdos_by_position_naming_none", msdos_naming_none, true, root_rule::position, position_refusal::taken},
    {"dosbox_needs_the_psp", dosbox, false, root_rule::none, position_refusal::owner_not_program},
    {"dosbox_through_the_psp", dosbox, true, root_rule::environment, position_refusal::unexamined},
    {"dosbox_31_parents_up", dosbox_under<30>, true, root_rule::environment, position_refusal::unexamined},
    {"dosbox_x_through_the_psp", dosbox_x, true, root_rule::environment, position_refusal::unexamined},
    {"msdos2_first_owned_block", msdos2, true, root_rule::owned_block, position_refusal::psp_block},
    // While AUTOEXEC.BAT runs, its batch segment lies at the position.
    {"msdos4_named_past_the_batch_segment", msdos4, true, root_rule::environment,
     position_refusal::unexamined},
    {"msdos4_batch_segment_refused", msdos4, false, root_rule::none, position_refusal::named_another},
    {"an_empty_block_at_the_position_refused", msdos_empty_naming_none, true, root_rule::none,
     position_refusal::no_entries},
    {"four_dos_unnamed_block_refused", four_dos, false, root_rule::none, position_refusal::named_another},
};

void PrintTo(const root_case& c, std::ostream* out) { *out << c.name; }

root_search search(test_image& a, bool with_psp)
{
    host_state_guard guard;
    attach_image(a.image, a.lol);
    host_arena.own_psp = with_psp ? a.qib_psp : 0;
    root_search r;
    find_root(r);
    EXPECT_FALSE(host_arena.faulted);
    return r;
}

class find_root_in : public testing::TestWithParam<root_case> {};

TEST_P(find_root_in, takes_the_interpreters_environment_or_none)
{
    const root_case& c = GetParam();
    test_image a = c.make({});
    root_search r = search(a, c.with_psp);
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.mcb, c.rule == root_rule::none ? 0 : a.master_mcb);
    EXPECT_FALSE(r.broken);
}

INSTANTIATE_TEST_SUITE_P(layouts, find_root_in, testing::ValuesIn(root_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What no DOS hands over: the search refuses rather than guess.
struct spoiled_case {
    const char* name;
    test_image (*make)(const more_blocks&);
    std::function<void(test_image&)> spoil;
    // Why nothing is taken: whether the climb reached an interpreter, why
    // the block at the position was refused, and whether the first block
    // the interpreter owns after its PSP block was refused as empty.
    bool shell;
    position_refusal::type refusal;
    bool empty_owned;
};

const spoiled_case spoiled_cases[] = {
    {"parents_in_a_loop", dosbox,
     [](test_image& a) { set_word_at(a.image, shell_of(a) * 16u + 0x16, a.qib_psp); },
     false, position_refusal::owner_not_program, false},
    // A longer line of parents than any DOS nests is taken for a loop.
    {"the_interpreter_32_parents_up", dosbox_under<31>, [](test_image&) {},
     false, position_refusal::owner_not_program, false},
    // With no chain to walk, no block is known to be one: the PSPs alone do not do.
    {"a_chain_start_outside_memory", dosbox,
     [](test_image& a) { set_word_at(a.image, a.lol.linear() - 2, arena_layout::top_segment); },
     false, position_refusal::unexamined, false},
    {"a_parent_without_int_20h", dosbox,
     [](test_image& a) { set_word_at(a.image, shell_of(a) * 16u, 0); },
     false, position_refusal::owner_not_program, false},
    {"a_parent_whose_block_is_not_its_own", dosbox,
     [](test_image& a) { set_word_at(a.image, (shell_of(a) - 1) * 16u + 1, 0x0040); },
     false, position_refusal::owner_not_program, false},
    {"an_environment_the_shell_does_not_own", dosbox_x,
     [](test_image& a) { set_word_at(a.image, a.master_mcb * 16u + 1, 0); },
     true, position_refusal::unexamined, false},
    {"an_environment_word_past_memory", dosbox_x,
     [](test_image& a) { set_word_at(a.image, shell_of(a) * 16u + 0x2C, 0xFFFF); },
     true, position_refusal::unexamined, false},
    // A name that fails the checks is not replaced by the block at the position.
    {"a_named_block_the_shell_does_not_own", msdos,
     [](test_image& a) { set_word_at(a.image, a.master_mcb * 16u + 1, 0); },
     true, position_refusal::unexamined, false},
    {"a_named_block_with_neither_signature", msdos,
     [](test_image& a) { a.image.at(a.master_mcb * 16u) = 'X'; },
     true, position_refusal::unexamined, false},
    // COMMAND.COM always keeps COMSPEC: an empty block is something else.
    {"an_empty_first_owned_block", msdos2,
     [](test_image& a) { a.image.at((a.master_mcb + 1u) * 16) = 0; },
     true, position_refusal::psp_block, true},
    {"no_owned_block_after_the_psp_block", msdos2,
     [](test_image& a) {
         for (uint32_t at = (shell_of(a) + 0u) * 16; at < a.image.size(); at += 16)
             if (word_at(a.image, at + 1) == shell_of(a) && at / 16 != shell_of(a) - 1u)
                 set_word_at(a.image, at + 1, 0x9F21);
     },
     true, position_refusal::psp_block, false},
};

void PrintTo(const spoiled_case& c, std::ostream* out) { *out << c.name; }

class find_root_spoiled : public testing::TestWithParam<spoiled_case> {};

TEST_P(find_root_spoiled, finds_no_root)
{
    const spoiled_case& c = GetParam();
    test_image a = c.make({});
    c.spoil(a);
    root_search r = search(a, true);
    EXPECT_EQ(r.mcb, 0);
    EXPECT_EQ(r.rule, root_rule::none);
    EXPECT_EQ(r.shell != 0, c.shell);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.empty_owned_mcb != 0, c.empty_owned);
}

INSTANTIATE_TEST_SUITE_P(cases, find_root_spoiled, testing::ValuesIn(spoiled_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The climb from QIB's PSP reads at most longest_parent_line parent words:
// it reaches the PSP that many steps up, and knows the interpreter only
// where the interpreter's own parent word is among those reads.
struct climb_case {
    const char* name;
    test_image (*make)(const more_blocks&);
    size_t steps;
    bool finds_shell;
};

const climb_case climb_cases[] = {
    {"interpreter_one_short_of_the_bound", dosbox_under<30>, 31, true},
    {"interpreter_at_the_bound", dosbox_under<31>, 32, false},
    {"interpreter_past_the_bound", dosbox_under<32>, 32, false},
};

void PrintTo(const climb_case& c, std::ostream* out) { *out << c.name; }

class psp_climb_up : public testing::TestWithParam<climb_case> {};

TEST_P(psp_climb_up, takes_at_most_the_longest_line_of_parents)
{
    const climb_case& c = GetParam();
    test_image a = c.make({});
    host_state_guard guard;
    attach_image(a.image, a.lol);
    host_arena.own_psp = a.qib_psp;
    psp_climb climb;
    std::vector<uint16_t> line;
    uint16_t p = a.qib_psp;
    while (uint16_t parent = climb.next()) {
        EXPECT_EQ(parent, word_at(a.image, p * 16u + 0x16)) << "step " << line.size() + 1;
        line.push_back(parent);
        p = parent;
    }
    ASSERT_EQ(line.size(), c.steps);
    EXPECT_EQ(longest_parent_line, 32);
    EXPECT_EQ(climb.next(), 0) << "an ended climb stays ended";
    EXPECT_EQ(climb.shell, c.finds_shell ? line.back() : 0);
    EXPECT_FALSE(host_arena.faulted);
}

INSTANTIATE_TEST_SUITE_P(lines, psp_climb_up, testing::ValuesIn(climb_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The position walk ends at a block marked last, like every walk.
TEST(find_root, a_chain_that_ends_before_the_third_block_has_no_position)
{
    test_image a = msdos();
    a.image.at((shell_of(a) - 1) * 16u) = 'Z';  // the interpreter's PSP block
    root_search r = search(a, false);
    EXPECT_EQ(r.position_mcb, 0);
    EXPECT_EQ(r.refusal, position_refusal::no_block);
    EXPECT_EQ(r.mcb, 0);
}

TEST(find_root, a_block_with_neither_signature_breaks_the_chain)
{
    test_image a = msdos2();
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
    test_image a = msdos2();
    set_word_at(a.image, (a.qib_psp - 1) * 16u + 1, shell_of(a));
    EXPECT_EQ(search(a, true).mcb, a.master_mcb);
}

TEST(find_root, is_the_third_block_or_the_first_owned_one_after_it)
{
    dos_layout plain(256, master);
    EXPECT_EQ(find_blocks(finished(plain)).mcbs, std::vector<uint16_t>{plain.master_mcb});

    dos_layout gap(256, master, 4);
    blocks_found f = find_blocks(finished(gap));
    EXPECT_EQ(f.mcbs, std::vector<uint16_t>{gap.master_mcb});
    EXPECT_EQ(gap.master_mcb, gap.shell_mcb + 0xA1 + 5) << "the free block was passed over";
}

TEST(find_root, a_list_of_lists_outside_the_image_is_no_fault)
{
    dos_layout layout(256, master);
    blocks_found f = find_blocks(finished(layout), far_address{0xF000, 0x0000});
    EXPECT_TRUE(f.mcbs.empty());
    EXPECT_FALSE(f.faulted);
}

}
