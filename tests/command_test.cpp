// The command end to end over a one-block arena: names, input, exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "command/qib.h"
#include "command/report.h"
#include "harness.h"
#include "locate/find_env_blocks.h"

namespace {

// Already in sorted order, so a successful run, which sorts the block, only puts new names among
// them: ANSWER before COMSPEC, X after PROMPT. A failed run has to leave exactly this list.
const std::vector<std::string> start{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"};

// The help text as QIB must write it, kept once for every test that reads it.
std::string read_help()
{
    std::ifstream in(QIB_TESTS_DIR "/help.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string help = read_help();

// error and console come last and have defaults, so most rows leave them out; a row that sets
// console has to give error too, as the members are filled in order.
struct command_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::vector<std::string> entries;  // the master environment afterwards
    std::string error = "";
    bool console = false;  // standard input is the DOS console
};

const std::string nul_refused = "qib( 104 ) - NUL byte inside a line of input!\n";

// A string built from the pointer alone would end at the first NUL, so the length is given: the
// bytes 00, c, d and LF make 4.
std::string with_nuls(const char* text, size_t n) { return std::string(text, n); }

const std::string line200(200, 'x');

const command_case command_cases[] = {
    {"typical", {"answer"}, "yes\r\n", 0,
     {"ANSWER=yes", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"}},
    {"replaces_and_keeps_case_of_value", {"path"}, "c:\\dos\r\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=c:\\dos", "PROMPT=$P$G"}},
    {"name_with_equals_sign", {"A=B"}, "xy\n", 0,
     {"A=B=xy", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"}},
    {"slash_question_is_a_name", {"/?"}, "1\n", 0,
     {"/?=1", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"}},
    {"question_mark_later_is_a_name", {"a", "?b"}, "1\n2\n", 0,
     {"?B=2", "A=1", "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"}},
    {"empty_input_removes", {"path"}, "", 0, {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"}},
    {"empty_line_removes", {"prompt"}, "\r\n", 0, {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"}},
    {"two_names_empty_input", {"x", "y"}, "", 1, start},
    {"two_lines", {"x", "y"}, "a\nb\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=a", "Y=b"}},
    {"last_line_without_line_feed", {"x"}, "abc", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=abc"}},
    {"unterminated_line_then_second_name", {"x", "y"}, "abc", 1, start},
    {"long_line_spills_to_next_name", {"x", "y"}, line200 + "\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=" + line200.substr(0, 127),
      "Y=" + line200.substr(0, 73)}},
    {"carriage_returns_dropped_anywhere", {"x"}, "a\rb\r\r\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=ab"}},
    {"ctrl_z_ends_line_and_input", {"x"}, "ab\x1A" "cd\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=ab"}},
    {"ctrl_z_then_further_name", {"x", "y"}, "ab\x1A" "cd\n", 1, start},
    // The line end right after a full line is that line's, not an empty line of its own.
    {"line_end_after_127_bytes_belongs_to_the_line", {"x", "y"},
     std::string(127, 'q') + "\r\nb\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=" + std::string(127, 'q'),
      "Y=b"}},
    {"line_of_128_bytes_still_splits", {"x", "y"}, std::string(128, 'q') + "\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=" + std::string(127, 'q'),
      "Y=q"}},
    {"full_line_then_nothing_for_next_name", {"x", "y"}, std::string(127, 'q') + "\n", 1, start},
    // A later name that finds nothing is input that ran out, line end or not.
    {"later_name_finds_nothing_after_line_end", {"x", "y", "z"}, "a\r\nb\r\n", 1, start},
    {"later_name_finds_nothing_after_last_line", {"x", "y", "z"}, "a\r\nb", 1, start},
    {"empty_line_for_a_later_name_removes", {"x", "path"}, "a\n\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G", "X=a"}},
    {"same_value_again_sorts_block", {"comspec"}, "C:\\COMMAND.COM\n", 0, start},
    // Bytes from 80h up are characters, as code page 437's letters are.
    {"bytes_from_80h_up", {"x"}, "\xE9t\xE9\r\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=\xE9t\xE9"}},
    // A NUL where a line begins ends the input, as a 0x1A does; DOSBox's
    // NUL device reads as NULs without end.
    {"nul_at_line_start_is_empty_input", {"path"}, with_nuls("\0cd\n", 4), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"}},
    {"nul_after_carriage_return_still_begins_the_line", {"path"}, with_nuls("\r\0cd\n", 5), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"}},
    {"endless_nuls_remove_one_name", {"path"}, std::string(300, '\0'), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"}},
    {"endless_nuls_then_second_name", {"y", "z"}, std::string(300, '\0'), 1, start},
    {"nul_begins_a_later_line", {"x", "y"}, with_nuls("a\r\n\0b\r\n", 7), 1, start},
    {"nul_after_a_full_line_begins_the_next", {"x", "y"}, std::string(127, 'q') + '\0', 1, start},
    // A NUL inside a line would cut the value short: the run is refused.
    {"nul_inside_a_line_refuses", {"x"}, with_nuls("ab\0cd\r\n", 7), 1, start, nul_refused},
    {"nul_as_last_of_127_bytes_refuses", {"x"}, std::string(126, 'q') + '\0', 1, start, nul_refused},
    {"nul_inside_a_later_line_refuses", {"x", "y"}, with_nuls("a\nb\0\n", 5), 1, start, nul_refused},
    // DOSBox types Left as 00 4Bh: from a file that is a NUL in the line.
    {"left_arrow_from_a_file_refuses", {"x"}, with_nuls("ab\0\x4B" "cd\r\n", 8), 1, start, nul_refused},
    // From the console it is an extended key, dropped with its scan code.
    {"typed_left_arrow_first", {"x"}, with_nuls("\0\x4Byes\r\n", 7), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=yes"}, "", true},
    {"typed_f3_and_del_inside", {"x"}, with_nuls("a\0\x3D" "b\0\x53" "c\r\n", 10), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=abc"}, "", true},
    {"typed_key_alone_removes", {"path"}, with_nuls("\0\x48\r\n", 4), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"}, "", true},
    // The scan code comes in the next read of 129 bytes.
    {"typed_key_across_reads", {"x", "y"}, "a\r\n" + std::string(125, 'q') + with_nuls("\0\x4B" "b\n", 4),
     0, {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=a", "Y=" + std::string(125, 'q') + "b"},
     "", true},
    // A full typed line and its CR LF fill a read; the next line is the next name's.
    {"typed_full_line_then_next", {"x", "y"}, std::string(127, 'q') + "\r\nb\r\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=" + std::string(127, 'q'), "Y=b"}, "",
     true},
    // DOSBox 0.74's console hands Ctrl-C over as 03h: a cancel, for any
    // name, that writes nothing and says nothing.
    {"typed_ctrl_c_cancels", {"x"}, "ab\x03" "cd\r\n", 1, start, "", true},
    {"typed_ctrl_c_first_cancels", {"x"}, "\x03\r\n", 1, start, "", true},
    {"typed_ctrl_c_for_a_later_name_cancels", {"x", "y"}, "a\r\n\x03", 1, start, "", true},
    {"typed_ctrl_c_after_a_full_line_cancels", {"x", "y"}, std::string(127, 'q') + "\x03\r\n", 1, start,
     "", true},
    // 00 03h is an extended key (Ctrl-2), no Ctrl-C; from a file 03h is a byte like any other.
    {"typed_scan_code_03_is_a_key", {"x"}, with_nuls("\0\x03yes\r\n", 7), 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=yes"}, "", true},
    {"ctrl_c_from_a_file_is_kept", {"x"}, "a\x03" "b\r\n", 0,
     {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G", "X=a\x03" "b"}},
};

// GoogleTest finds this through the argument's namespace and shows the row's name on a failure,
// where it would otherwise print raw bytes.
void PrintTo(const command_case& c, std::ostream* out) { *out << c.name; }

// The table runs as the suite cases/command, so the TEST(command, ...) cases below form a suite of
// their own and do not use this class.
class command : public testing::TestWithParam<command_case> {};

TEST_P(command, sets_the_master_environment)
{
    const command_case& c = GetParam();
    // Room for the largest row: the start entries take 47 bytes, X with 127 characters 130 and Y
    // with 73 characters 76, NULs included, 253 in all.
    dos_layout layout = master_only(start, 512);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = c.console ? run_qib_typed(before, c.args, c.input) : run_qib(before, c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(read_env(r.image, layout.master_mcb), env(c.entries));
    // After a failure the whole image is compared, not only the entries, so a stray write to a
    // control block shows too.
    if (c.status != 0) {
        EXPECT_EQ(r.image, before) << "a failed run writes no block";
    }
}

// GoogleTest takes only letters, digits and underscores in these names, and none twice; a new row
// has to keep to that.
INSTANTIATE_TEST_SUITE_P(cases, command, testing::ValuesIn(command_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(command, help_on_no_name_or_question_mark)
{
    // Only the first name asks for help: the table above sets ?b as a variable when it comes
    // second. The first list spells out its type because the loop's element type is deduced from
    // it; bare nested braces give none.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"?x"}, {"?", "name"}}) {
        dos_layout layout = master_only(start);
        std::vector<uint8_t> before = finished(layout);
        qib_result r = run_qib(before, args, "yes\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, help);
        EXPECT_EQ(r.image, before);
    }
}

TEST(command, a_name_too_long_for_the_entry_buffer_writes_nothing)
{
    dos_layout layout = master_only(start);
    std::vector<uint8_t> before = finished(layout);
    // The longest name that fits: 127 bytes, the equals sign, a value of up to 127 bytes and the
    // NUL make 256. A name of 128 is refused below although its value is a single byte.
    EXPECT_EQ(run_qib(before, {std::string(127, 'N')}, "v\n").status, 0);
    // The long name comes second, so the unchanged image also shows that a, a valid name, was not
    // written.
    qib_result r = run_qib(before, {"a", std::string(128, 'N')}, "1\n2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "qib( 101 ) - Name too long for the 256-byte entry buffer!\n");
    EXPECT_EQ(r.image, before);
}

// No SET can name such a variable: refused before any input is read.
TEST(command, an_empty_name_or_one_that_starts_with_equals_writes_nothing)
{
    dos_layout layout = master_only(start);
    std::vector<uint8_t> before = finished(layout);
    // An equals sign is refused only at the start; A=B is a name in the table above. The last pair
    // shows that a later name is checked before the first gets its line.
    for (std::vector<std::string> names : {std::vector<std::string>{""}, {"=v"}, {"a", "=b"}}) {
        qib_result r = run_qib(before, names, "1\n2\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, "qib( 103 ) - Name empty or starting with '='!\n");
        EXPECT_EQ(r.input_read, 0u);
        EXPECT_EQ(r.image, before);
    }
}

// 255 entries: room for one more, whichever names bring it.
TEST(command, names_that_would_pass_256_entries_are_refused_before_any_input)
{
    std::vector<std::string> entries;
    for (int i = 0; i < 255; ++i)
        entries.push_back("E" + std::to_string(i) + "=1");
    // The entries take 1675 bytes (10 of 5, 90 of 6 and 155 of 7, NULs included), so in 4096 their
    // number is the limit, not the space.
    dos_layout layout = master_only(entries, 4096);
    std::vector<uint8_t> before = finished(layout);
    // Each pair adds one entry, for 256 in all: e7 replaces E7, NEW=x is again NEW up to its first
    // equals sign, and new twice is one variable. The pair after the loop would make 257.
    for (std::vector<std::string> names : {std::vector<std::string>{"e7", "new"},
                                           {"new", "NEW=x"}, {"new", "new"}})
        EXPECT_EQ(run_qib(before, names, "1\n2\n").status, 0) << names[0] << " " << names[1];
    qib_result r = run_qib(before, {"new", "other"}, "1\n2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "set_string( 321 ) - More than 256 entries in envset at 03A3!\n");
    EXPECT_EQ(r.input_read, 0u);
    EXPECT_EQ(r.image, before);
}

TEST(command, an_entry_that_does_not_fit_fails_with_503)
{
    // The start entries take 47 bytes and LONG= with its 40 characters 46, NULs included: 93 do
    // not fit into 80.
    dos_layout layout = master_only(start, 80);
    std::vector<uint8_t> before = finished(layout);
    qib_result r = run_qib(before, {"long"}, std::string(40, 'v') + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error, "put_strings( 503 ) - Out of environment space in envset!\n");
    EXPECT_EQ(r.image, before) << "the block is checked whole before it is written";
}

// Whatever the point at which memory runs out, the run either completes or
// says so and leaves every block as it was.
TEST(command, running_out_of_memory_anywhere_writes_nothing)
{
    dos_layout layout = master_only(start);
    layout.add_shell(256);
    std::vector<uint8_t> before = finished(layout);
    qib_result whole = run_qib(before, {"a", "b"}, "1\n2\n");
    // The loop below ends only with a run that succeeds, so it might never stop if the run failed
    // even without a limit.
    ASSERT_EQ(whole.status, 0);
    int refused = 0;
    // Raising the limit by one each time lets every allocation in turn be the one that fails, even
    // for want of a single byte.
    for (size_t limit = 0;; ++limit) {
        qib_result r = run_qib(before, {"a", "b"}, "1\n2\n", limit);
        if (r.status == 0) {
            EXPECT_EQ(r.image, whole.image);
            break;
        }
        ++refused;
        // Which check reports depends on the allocation that failed, so only the words their
        // messages share are sought.
        EXPECT_NE(r.error.find("Out of memory"), std::string::npos) << limit << ": " << r.error;
        EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
        ASSERT_EQ(r.image, before) << "limit " << limit;
    }
    // Had a limit of 0 been enough, the loop would have stopped without testing a single failure.
    EXPECT_GT(refused, 0);
}

}

namespace {

// Each layer numbers its own checks; the command finds each line by the
// number it carries.
TEST(report, every_check_has_the_line_of_its_number)
{
    const uint16_t checks[] = {
        command_check::name_too_long, command_check::no_memory_for_entry, command_check::name_empty,
        command_check::nul_in_line, locate_check::no_master, locate_check::master_too_large,
        locate_check::broken_chain, locate_check::no_memory_for_block, locate_check::comspec_word_unknown,
        envset_check::entries_past_end,
        envset_check::no_memory_for_entries, envset_check::too_many_entries, envset_check::no_memory_for_node,
        envset_check::entry_does_not_fit, envset_check::pathname_does_not_fit};
    for (uint16_t check : checks) {
        const char* line = message_line(check);
        ASSERT_NE(line, nullptr) << check;
        EXPECT_NE(std::string(line).find("( " + std::to_string(check) + " ) - "), std::string::npos) << line;
    }
    EXPECT_EQ(message_line(0), nullptr);
    EXPECT_EQ(message_line(1), nullptr);
    EXPECT_EQ(message_line(command_check::input_ended), nullptr) << "input that ran out is said by no line";
}

}
