// SvarCOM's resident part loads the shell again from COMSPEC's value, at
// the offset a word of its own keeps: that word follows the value.
#include <gtest/gtest.h>

#include <functional>

#include "harness.h"

namespace {

const uint16_t newest = 0x1CE, older = 0x14A, oldest = 0x14C;

struct resident_case {
    const char* name;
    std::vector<std::string> entries;  // the master's, as the resident part's block holds them
    std::function<void(std::vector<uint8_t>&, uint16_t psp)> setup;  // the words before the run
    std::vector<std::string> names;
    std::string input;
    int status;
    std::string error;
    std::vector<std::string> after;  // the master's entries afterwards
    uint16_t word_at;                 // the word that names COMSPEC's value, 0 when none moves
    uint16_t word;                    // what it holds afterwards
};

void words(std::vector<uint8_t>& image, uint16_t psp, uint16_t a, uint16_t b, uint16_t c)
{
    set_word_at(image, psp * 16u + newest, a);
    set_word_at(image, psp * 16u + older, b);
    set_word_at(image, psp * 16u + oldest, c);
}

const std::string comspec = "COMSPEC=A:\\COMMAND.COM";

const resident_case cases[] = {
    {"a name before COMSPEC moves its value, and the word with it", {comspec}, nullptr, {"answer"}, "42\r\n",
     0, "", {"ANSWER=42", comspec}, newest, 18},
    {"a name after COMSPEC leaves the word as it was", {comspec}, nullptr, {"zed"}, "1\r\n",
     0, "", {comspec, "ZED=1"}, newest, 8},
    {"SvarCOM's COMSPEC set last moves to its place in order", {"PATH=A:\\", comspec}, nullptr, {"zed"},
     "1\r\n", 0, "", {comspec, "PATH=A:\\", "ZED=1"}, newest, 8},
    {"COMSPEC removed leaves 0, the boot drive's COMMAND.COM", {"A=1", comspec}, nullptr, {"comspec"}, "\r\n",
     0, "", {"A=1"}, newest, 0},
    {"an older version's word is the one that holds the offset", {comspec},
     [](std::vector<uint8_t>& image, uint16_t psp) { words(image, psp, 0x4D5A, 8, 0x0101); }, {"answer"}, "42\r\n",
     0, "", {"ANSWER=42", comspec}, older, 18},
    {"the oldest version's word likewise", {comspec},
     [](std::vector<uint8_t>& image, uint16_t psp) { words(image, psp, 0, 7, 8); }, {"answer"}, "42\r\n",
     0, "", {"ANSWER=42", comspec}, oldest, 18},
    {"a block without COMSPEC proves the word that holds 0", {"A=1"},
     [](std::vector<uint8_t>& image, uint16_t psp) { words(image, psp, 5, 0, 3); }, {"comspec"},
     "A:\\COMMAND.COM\r\n", 0, "", {"A=1", comspec}, older, 12},
    {"no word that holds the offset refuses the run", {comspec},
     [](std::vector<uint8_t>& image, uint16_t psp) { words(image, psp, 9, 0, 0x1234); }, {"answer"}, "42\r\n",
     1, "find_env_blocks( 206 ) - No COMSPEC word for envset at 9F34!\n", {comspec}, 0, 0},
};

void PrintTo(const resident_case& c, std::ostream* out)
{
    *out << c.name;
}

class resident_shell : public testing::TestWithParam<resident_case> {};

TEST_P(resident_shell, keeps_its_comspec_word_naming_the_value)
{
    const resident_case& c = GetParam();
    dos_layout layout(256, env_contents{c.entries, 0, ""}, 0, layout_kind::svarcom);
    uint16_t resident = uint16_t(layout.resident_mcb + 1);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> before = finished(layout);
    if (c.setup)
        c.setup(before, resident);
    qib_result r = run_qib(before, c.names, c.input, SIZE_MAX, psp, layout.arena.lol);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(read_env(r.image, layout.master_mcb).entries, c.after);
    // Nothing else changes: no other word of the resident part, no other block.
    std::vector<uint8_t> without_word = r.image;
    if (c.word_at != 0) {
        EXPECT_EQ(word_at(r.image, resident * 16u + c.word_at), c.word);
        set_word_at(without_word, resident * 16u + c.word_at, word_at(before, resident * 16u + c.word_at));
    }
    EXPECT_TRUE(only_blocks_changed(before, without_word, {layout.master_mcb}));
}

INSTANTIATE_TEST_SUITE_P(cases, resident_shell, testing::ValuesIn(cases),
                         [](const auto& info) { return test_name(info.param.name); });

// SvarCOM's COMMAND /C: a second resident part, whose environment is the
// copy EXEC gave it, low; the first one's waits at the top. Both words
// follow their blocks.
TEST(resident_shells, under_command_c_each_word_follows_its_own_block)
{
    dos_layout layout(256, env_contents{{"PATH=A:\\", comspec}, 0, ""}, 0, layout_kind::svarcom);
    uint16_t first = uint16_t(layout.resident_mcb + 1);
    uint16_t inner_env = layout.add_command_c();
    uint16_t second = uint16_t(layout.resident_mcb + 1);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> before = finished(layout);
    ASSERT_NE(first, second);
    qib_result r = run_qib(before, {"answer"}, "42\r\n", SIZE_MAX, psp, layout.arena.lol);
    EXPECT_EQ(r.status, 0) << r.error;
    std::vector<std::string> after{"ANSWER=42", comspec, "PATH=A:\\"};
    EXPECT_EQ(read_env(r.image, layout.master_mcb).entries, after);
    EXPECT_EQ(read_env(r.image, inner_env).entries, after);
    std::vector<uint8_t> without_words = r.image;
    for (uint16_t resident : {first, second}) {
        EXPECT_EQ(word_at(r.image, resident * 16u + newest), 18);
        set_word_at(without_words, resident * 16u + newest, word_at(before, resident * 16u + newest));
    }
    EXPECT_TRUE(only_blocks_changed(before, without_words, {layout.master_mcb, inner_env}));

    // Either word unknown refuses the whole run, before any block is written.
    set_word_at(before, second * 16u + newest, 0x0BAD);
    r = run_qib(before, {"answer"}, "42\r\n", SIZE_MAX, psp, layout.arena.lol);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.image, before);
}

}
