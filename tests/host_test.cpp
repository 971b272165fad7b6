// qib and qib-arena as a person runs them, on image files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "harness.h"
#include "linux_tools/image.h"

namespace {

struct run_output {
    // The shell's exit status, or -1 when it did not exit normally, a value no test here expects.
    int status;
    std::string out;  // standard output and standard error together
};

// Reads the pipe to its end before pclose waits for the status, so a command with much output
// cannot block on a full pipe. The status of a pipeline is that of its last command, so qib()
// reports the program's status and not printf's.
run_output shell(const std::string& command)
{
    // In a pipeline this redirection binds to the last command only, so the program's own messages
    // join the output.
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Reads the whole file as bytes; the default-constructed iterator marks the end of the stream. A
// file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a new folder of its own. The image's path is only named here: the test itself
// must put a file or a link there. The programs run as separate processes, so a test can judge
// them only by status, output and what they leave on disk.
struct host : testing::Test {
    std::string folder;
    std::string image;
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/qib-test-XXXXXX";
        folder = mkdtemp(name);
        image = folder + "/arena.img";
    }
    void TearDown() override { shell("rm -rf " + folder); }
    // The input is the format string of the shell's printf, inside single quotes: a caller writes
    // "yes\\n", printf receives yes\n and sends a line feed. A quote or a percent sign in the
    // input would not arrive as written. The settings stand after the pipe, so they reach the
    // program and not printf.
    run_output qib(const std::string& settings, const std::string& names, const std::string& input)
    {
        return shell("printf '" + input + "' | " + settings + " " QIB_BINARY " " + names);
    }
    run_output arena(const std::string& args) { return shell(QIB_ARENA_BINARY " " + args); }
    run_output arena_with(const std::string& settings, const std::string& args)
    {
        return shell(settings + " " QIB_ARENA_BINARY " " + args);
    }
};

// The master environment and the second shell's copy of 256 bytes must both change, and nothing
// else may. The short copy is not among the permitted blocks, so a write to it fails the test.
TEST_F(host, edits_only_the_environment_blocks_of_the_image_file)
{
    ASSERT_EQ(arena("new " + image + " --shell 256 --short-copy").status, 0);
    std::vector<uint8_t> before = read_file(image);
    // The line ends in CR LF, and the value read back below must hold no CR.
    run_output r = qib("QIB_ARENA=" + image, "answer", "yes\\r\\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    std::vector<uint8_t> after = read_file(image);
    ASSERT_EQ(after.size(), before.size());
    // Building the same layout in this process tells where the control blocks lie, so the sizes
    // and the order of calls must match the options given to qib-arena.
    dos_layout expected(256, default_master());
    uint16_t copy = expected.add_shell(256);
    EXPECT_TRUE(only_blocks_changed(before, after, {expected.master_mcb, copy}));
    // QIB stores the name in capitals and leaves the entries sorted, so ANSWER comes before
    // COMSPEC.
    EXPECT_EQ(read_env(after, expected.master_mcb).entries.front(), "ANSWER=yes");
    EXPECT_EQ(read_env(after, copy).entries.front(), "ANSWER=yes");
}

// Empty input makes QIB end with status 1. The inode number shows whether a new file was put in
// the old one's place, which a comparison of the bytes would miss.
TEST_F(host, an_image_that_is_not_changed_is_not_touched)
{
    ASSERT_EQ(arena("new " + image).status, 0);
    struct stat before, after;
    stat(image.c_str(), &before);
    run_output r = qib("QIB_ARENA=" + image, "a b", "");
    EXPECT_EQ(r.status, 1);
    stat(image.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
    EXPECT_EQ(before.st_mtime, after.st_mtime);
}

// One setting and the exact output it must give. Both texts hold a placeholder because the table
// is built before a test has its folder.
struct setting_case {
    const char* name;
    std::string settings;  // with IMAGE for the image's path
    std::string message;
};

// The values sit close to valid ones. 00080:0026 is numerically the usual address, but has a digit
// too many. FFFF:0010 puts the word before it at linear FFFFEh, above the 640 KiB of the image.
// PSP 9FFF starts at byte 655344, which leaves only 16 bytes before the end at 655360, while a PSP
// takes 256.
const setting_case setting_cases[] = {
    {"no_arena", "", "qib: QIB_ARENA is not set: it names the memory image to edit\n"},
    {"missing_image", "QIB_ARENA=IMAGE.none", "qib: cannot open memory image IMAGE.none: No such file or directory\n"},
    {"malformed_lol", "QIB_ARENA=IMAGE QIB_LOL=80:26:1", "qib: QIB_LOL is not SSSS:OOOO in hexadecimal: 80:26:1\n"},
    {"lol_with_five_digits", "QIB_ARENA=IMAGE QIB_LOL=00080:0026", "qib: QIB_LOL is not SSSS:OOOO in hexadecimal: 00080:0026\n"},
    {"lol_outside_the_image", "QIB_ARENA=IMAGE QIB_LOL=FFFF:0010",
     "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n"},
    // The word before ES:BX is 0 there, and segment 0 holds no control block.
    {"lol_into_zeroed_memory", "QIB_ARENA=IMAGE QIB_LOL=9000:0010",
     "find_env_blocks( 203 ) - Broken chain of memory control blocks!\n"},
    {"malformed_psp", "QIB_ARENA=IMAGE QIB_PSP=03G2", "qib: QIB_PSP is not SSSS in hexadecimal: 03G2\n"},
    {"psp_past_the_image", "QIB_ARENA=IMAGE QIB_PSP=9FFF",
     "qib: QIB_PSP 9FFF names no PSP inside the memory image of 655360 bytes\n"},
};

// GoogleTest finds this overload through the argument's type and prints the case's name in place
// of the struct's raw bytes.
void PrintTo(const setting_case& c, std::ostream* out) { *out << c.name; }

class host_settings : public host, public testing::WithParamInterface<setting_case> {};

TEST_P(host_settings, a_bad_setting_is_one_line_and_the_image_is_untouched)
{
    ASSERT_EQ(arena("new " + image).status, 0);
    std::vector<uint8_t> before = read_file(image);
    // Each search starts again from the front, so the loop ends only because the path put in does
    // not itself contain the placeholder. The 5 is the placeholder's length.
    auto with_image = [&](std::string text) {
        for (size_t at; (at = text.find("IMAGE")) != std::string::npos;)
            text.replace(at, 5, image);
        return text;
    };
    // Drops a QIB_ARENA inherited from whoever runs the tests; the case's settings come after it
    // and may set the variable again.
    run_output r = qib("env -u QIB_ARENA " + with_image(GetParam().settings), "answer", "yes\\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, with_image(GetParam().message));
    EXPECT_EQ(read_file(image), before);
}

// The case's name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, host_settings, testing::ValuesIn(setting_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(host, an_image_cut_short_inside_the_master_environment_is_refused)
{
    ASSERT_EQ(arena("new " + image).status, 0);
    dos_layout layout(256, default_master());
    // The environment's data starts one paragraph after its control block. The file keeps 100 of
    // the 256 bytes, so the control block is whole but promises more memory than there is.
    ASSERT_EQ(truncate(image.c_str(), (layout.master_mcb + 1) * 16 + 100), 0);
    std::vector<uint8_t> before = read_file(image);
    run_output r = qib("QIB_ARENA=" + image, "answer", "yes\\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n");
    EXPECT_EQ(read_file(image), before);
}

// Capacity decides here. The master has 256 bytes: the free block qualifies as a copy although
// nobody owns it, having been made with 272, while the copy of 240 bytes, one paragraph less than
// the master, is passed over.
TEST_F(host, show_marks_what_qib_edits_and_why_a_look_alike_is_passed_over)
{
    ASSERT_EQ(arena("new " + image + " --set A=1 --set B=2 --shell 256 --short-copy --old-copy 272").status, 0);
    run_output r = arena("show " + image);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("<< master environment: qib edits it\n           A=1\n           B=2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("environment of 03B4  << copy of the master environment: qib edits it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("free  << copy of the master environment: qib edits it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("starts like the master environment, but its 240 bytes are less than the master's 256: passed over"),
              std::string::npos) << r.out;
}

TEST_F(host, show_marks_the_environment_of_qibs_parent_and_qib_edits_it)
{
    run_output made = arena("new " + image + " --layout dosbox --env 1088 --command-c");
    ASSERT_EQ(made.out, "QIB_PSP=0239\n");
    run_output r = arena_with("QIB_PSP=0239", "show " + image);
    EXPECT_NE(r.out.find("  0187  M    0193   000A     160  environment of 0193  << environment of an interpreter "
                         "that waits for QIB's run (QIB's parent): qib edits it, whatever its capacity\n"
                         "           COMSPEC="),
              std::string::npos) << r.out;
    EXPECT_EQ(qib("QIB_ARENA=" + image + " QIB_PSP=0239", "answer", "yes\\n").status, 0);
    r = arena_with("QIB_PSP=0239", "show " + image);
    EXPECT_NE(r.out.find("qib edits it, whatever its capacity\n           ANSWER=yes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<< master environment: qib edits it\n           ANSWER=yes\n"), std::string::npos) << r.out;
}

// show says why each block is taken, as the search records it, and names
// an entry with no value, which qib leaves out, by its name.
TEST_F(host, show_says_why_a_waiting_programs_block_is_taken_and_names_an_empty_entry)
{
    env_contents master = default_master();
    master.entries.push_back("EMPTY=");
    dos_layout layout(256, master);
    uint16_t menu = layout.add_program();
    layout.arena.set_program_name(menu, "MENU");
    uint16_t psp = layout.add_qib(uint16_t(menu + 1));
    std::string error;
    ASSERT_EQ(save_image(image, finished(layout), error), 1) << error;
    run_output r = arena_with("QIB_PSP=" + format_segment(psp), "show " + image);
    EXPECT_NE(r.out.find("<< environment of a program that waits for QIB's run (QIB's parent), no interpreter: "
                         "qib edits it only where the values fit\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n           EMPTY=  (no value: qib leaves it out)\n"), std::string::npos) << r.out;
}

// FreeCOM's environment: a count of 0 after the entries, then bytes left
// over from before, here without a NUL for 140 bytes.
TEST_F(host, a_count_of_0_with_leftover_bytes_after_it_takes_the_value)
{
    // The 140 letters are stored where a pathname would stand. With a count of 0 they are no
    // pathname, only bytes that must not be taken for part of the environment.
    env_contents leftover = default_master();
    leftover.count = 0;
    leftover.pathname = std::string(140, 'L');
    dos_layout layout(512, leftover);
    std::string error;
    ASSERT_EQ(save_image(image, finished(layout), error), 1) << error;
    run_output r = qib("QIB_ARENA=" + image, "answer", "yes\\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> after = read_file(image);
    env_view written = read_env(after, layout.master_mcb);
    EXPECT_EQ(written.entries.front(), "ANSWER=yes");
    // Finds the count from the entries: the first 16 are the control block, the 1 is the NUL of
    // the empty string, and each entry adds its length and a NUL. The four entries take 11, 23, 12
    // and 12 bytes, so the count lies at offset 59 of the data.
    uint32_t count_at = (uint32_t(layout.master_mcb) + 1) * 16 + 1;
    for (const std::string& entry : written.entries)
        count_at += uint32_t(entry.size()) + 1;
    EXPECT_EQ(word_at(after, count_at), 0);
    // Offset 61, the first byte after the count, was inside the run of letters before the edit and
    // must still be.
    EXPECT_EQ(after[count_at + 2], 'L') << "nothing is written after the count";
    r = arena("show " + image);
    // The 61 bytes are 58 of entries, 1 for the empty string and 2 for the count.
    EXPECT_NE(r.out.find("(count 0, nothing read after it, 61 of 512 bytes in use)"), std::string::npos) << r.out;
}

TEST_F(host, arena_refuses_what_it_cannot_make)
{
    EXPECT_EQ(arena("new " + image + " --env 32").out,
              "qib-arena: the entries and pathname take 65 bytes, more than --env 32\n");
    EXPECT_EQ(arena("new " + image + " --shell").out, "qib-arena: bad option or missing value: --shell\n");
    EXPECT_EQ(arena("new " + image + " --layout pcdos").out,
              "qib-arena: bad option or value: --layout pcdos; see qib-arena --help\n");
    // The entry takes 14 characters and a NUL, and the empty string 1 more, which makes exactly
    // 16. The count and an empty pathname add 3, so the 19 do not fit.
    EXPECT_EQ(arena("new " + image + " --layout msdos2 --env 16 --set A=" + std::string(12, 'x')).out,
              "qib-arena: the entries and pathname take 19 bytes, more than --env 16\n");
    // Sizes are in paragraphs: 8000h of them are 512 KiB, so two such blocks need 1 MiB.
    EXPECT_EQ(arena("new " + image + " --free 0x8000 --free 0x8000").out,
              "qib-arena: the blocks asked for do not fit in 640 KiB\n");
    // An unknown command gives 2, apart from the 1 of a command that was understood but failed.
    EXPECT_EQ(arena("frobnicate").status, 2);
}


// What one layout must print and how the master environment is found in it. The option goes to
// qib-arena and the kind to dos_layout in this process, so both must name the same layout.
struct layout_case {
    const char* name;
    const char* option;
    layout_kind kind;
    std::string settings;  // what qib-arena prints
    std::string rule;      // how show says the master environment was found
    // Either empty or a whole line with its line feed, so that it can be joined to the text around
    // it.
    std::string refusal;   // why show says the block at the position was refused
    bool position_examined;  // with QIB_PSP too: the interpreter names no environment
};

// A word at 2Ch names the segment of the data, and the control block lies one paragraph lower:
// 03A3 means block 03A2. Where the settings have a QIB_LOL it comes before QIB_PSP, and
// without_psp() depends on that order. The msdos row has no refusal, since there the position
// alone leads to the master.
const layout_case layout_cases[] = {
    {"msdos", "msdos", layout_kind::msdos, "QIB_PSP=03B9",
     "master environment: 03A2, through the environment word: the interpreter's PSP 0302, reached from "
     "QIB's PSP 03B9, names 03A3 at 2Ch\n",
     "", false},
    {"dosbox", "dosbox", layout_kind::dosbox, "QIB_PSP=0159",
     "master environment: 012A, through the environment word: the interpreter's PSP 0118, reached from "
     "QIB's PSP 0159, names 012B at 2Ch\n",
     "the block at the position, 0142, is not taken: its owner 0040 is not a loaded program\n", false},
    {"dosbox_x", "dosbox-x", layout_kind::dosbox_x, "QIB_LOL=0071:0026 QIB_PSP=07B2",
     "master environment: 0700, through the environment word: the interpreter's PSP 0712, reached from "
     "QIB's PSP 07B2, names 0701 at 2Ch\n",
     "the block at the position, 0711, is not taken: it is the PSP block of 0712, not an environment\n", false},
    {"msdos2", "msdos2", layout_kind::msdos2, "QIB_LOL=025E:012B QIB_PSP=189D",
     "master environment: 1886, the first block the interpreter owns after its PSP block: the "
     "interpreter's PSP 14D0, reached from QIB's PSP 189D, names none at 2Ch\n",
     "the block at the position, 14CF, is not taken: it is the PSP block of 14D0, not an environment\n", true},
    {"msdos4", "msdos4", layout_kind::msdos4, "QIB_LOL=0286:0026 QIB_PSP=0FE5",
     "master environment: 0FCE, through the environment word: the interpreter's PSP 0E66, reached from "
     "QIB's PSP 0FE5, names 0FCF at 2Ch\n",
     "the block at the position, 0FCA, is not taken: its owner 0E66 names 0FCF at 2Ch as its environment\n",
     false},
    // 4DOS leaves the environment DOS made for it, unnamed, before its PSP block.
    {"four_dos", "4dos", layout_kind::four_dos, "QIB_LOL=00D8:0026 QIB_PSP=52C7",
     "master environment: 52AF, through the environment word: the interpreter's PSP 0FF0, reached from "
     "QIB's PSP 52C7, names 52B0 at 2Ch\n",
     "the block at the position, 0FE8, is not taken: its owner 0FF0 names 52B0 at 2Ch as its environment\n",
     false},
};

void PrintTo(const layout_case& c, std::ostream* out) { *out << c.name; }

class host_layouts : public host, public testing::WithParamInterface<layout_case> {
protected:
    // Makes the image and returns the first line printed, the settings to run QIB with. The check
    // is an EXPECT because GoogleTest's ASSERT macros work only in functions that return void.
    std::string make()
    {
        run_output made = arena("new " + image + " --layout " + GetParam().option);
        EXPECT_EQ(made.status, 0) << made.out;
        return made.out.substr(0, made.out.find('\n'));
    }
    // The command in make() gives no --env, so qib-arena's own default must lead to the same place
    // as the 256 used here.
    uint16_t master_mcb() const { return dos_layout(256, default_master(), 0, GetParam().kind).master_mcb; }
    // The settings without QIB_PSP: where the chain alone must show the master.
    std::string without_psp(const std::string& settings) const
    {
        return settings.substr(0, settings.find("QIB_PSP="));
    }
};

TEST_P(host_layouts, qib_with_the_printed_settings_edits_the_master_only)
{
    std::string settings = make();
    EXPECT_EQ(settings, GetParam().settings);
    std::vector<uint8_t> before = read_file(image);
    run_output r = qib("env " + settings + " QIB_ARENA=" + image, "answer", "yes\\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> after = read_file(image);
    EXPECT_EQ(read_env(after, master_mcb()).entries.front(), "ANSWER=yes");
    EXPECT_TRUE(only_blocks_changed(before, after, {master_mcb()}));
}

TEST_P(host_layouts, show_says_which_rule_found_the_master)
{
    std::string settings = make();
    run_output r = arena_with("env " + settings, "show " + image);
    EXPECT_EQ(r.status, 0);
    // The refusal is expected only where the interpreter's word names no environment and the
    // position is looked at as well. As the parts are searched for as one text, a refusal printed
    // in another layout would also fail.
    std::string refusal = GetParam().position_examined ? GetParam().refusal : "";
    EXPECT_NE(r.out.find("\n" + GetParam().rule + refusal + "\n  MCB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<< master environment: qib edits it\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  -- QIB's own environment: freed as QIB ends, not edited\n           COMSPEC="),
              std::string::npos) << r.out;
}

// With no PSP to start from, only the position is left as a rule. It finds the master in the msdos
// layout alone; in the others QIB must stop with 201 and leave the file as it was.
TEST_P(host_layouts, without_its_psp_qib_finds_the_master_only_by_position)
{
    std::string settings = without_psp(make());
    std::vector<uint8_t> before = read_file(image);
    run_output r = qib("env -u QIB_PSP " + settings + " QIB_ARENA=" + image, "answer", "yes\\n");
    if (GetParam().kind == layout_kind::msdos) {
        EXPECT_EQ(r.status, 0) << r.out;
        return;
    }
    std::string no_master = "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, no_master);
    EXPECT_EQ(read_file(image), before);
    run_output shown = arena_with("env -u QIB_PSP " + settings, "show " + image);
    // Here the refusal is expected whatever position_examined says, because the position is the
    // only rule tried.
    EXPECT_NE(shown.out.find("\nmaster environment: none (no QIB_PSP to start from)\n" + GetParam().refusal +
                             "qib would stop: " + no_master),
              std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("QIB's own environment"), std::string::npos) << "no QIB_PSP names one";
}

INSTANTIATE_TEST_SUITE_P(layouts, host_layouts, testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 4DOS with its environment in upper memory, under a secondary shell that
// is its own parent: the first shell's block lies outside the chain.
TEST_F(host, show_lists_edited_blocks_outside_the_chain)
{
    dos_layout layout(256, default_master());
    layout.add_own_parent_shell(512);
    uint16_t psp = layout.add_qib();
    std::vector<uint8_t> bytes = finished(layout);
    bytes.resize((0xA001 + 0x10) * 16);  // upper memory, which the chain does not reach
    // The bytes were resized first, since growing the vector afterwards would invalidate these
    // iterators. Paragraph A000 is to be the control block, so the 256 bytes of data go to A001.
    std::copy_n(bytes.begin() + (layout.master_mcb + 1) * 16, 256, bytes.begin() + 0xA001 * 16);
    bytes[0xA000 * 16] = 'Z';
    set_word_at(bytes, 0xA000 * 16 + 1, layout.shell_psp());
    set_word_at(bytes, 0xA000 * 16 + 3, 0x10);
    // Moves the first shell's environment: its word at 2Ch now names the data at A001, and the
    // control block is found one paragraph below.
    set_word_at(bytes, layout.shell_psp() * 16u + 0x2C, 0xA001);
    std::string error;
    ASSERT_EQ(save_image(image, bytes, error), 1) << error;
    char settings[32];
    snprintf(settings, sizeof settings, "env QIB_PSP=%04X", psp);
    run_output r = arena_with(settings, "show " + image);
    EXPECT_NE(r.out.find("  outside the chain:\n  A000  Z    " + format_segment(layout.shell_psp()) +
                         "   0010     256  environment of " + format_segment(layout.shell_psp()) +
                         "  << environment of an interpreter that waits"),
              std::string::npos)
        << r.out;
}

// DOS from 4.00 on keeps a program's name in its control block.
TEST_F(host, show_names_the_interpreter_its_control_block_names)
{
    ASSERT_EQ(arena("new " + image + " --layout 4dos").status, 0);
    run_output r = arena_with("env QIB_LOL=00D8:0026 QIB_PSP=52C7", "show " + image);
    EXPECT_NE(r.out.find("  0FEF  M    0FF0   42BF  273392  program, PSP 0FF0 (4DOS)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(count 1, pathname \"4DOS\","), std::string::npos) << r.out;
}

TEST_F(host, show_stops_at_a_broken_control_block)
{
    ASSERT_EQ(arena("new " + image + " --shell 256 --free 4").status, 0);
    dos_layout layout(256, default_master());
    // Repeats the --shell option to learn where that shell's block lies, which is the one damaged
    // below.
    uint16_t shell = layout.add_shell(256);
    std::vector<uint8_t> bytes = read_file(image);
    bytes.at(shell * 16u) = 'X';
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // show opens the file.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    run_output r = arena("show " + image);
    EXPECT_EQ(r.status, 0);
    char broken[80];
    snprintf(broken, sizeof broken, "\n  %04X  X    ", shell);
    // The text starts with a line feed and two spaces, so the four digits of the segment begin at
    // index 3.
    EXPECT_NE(r.out.find("qib would stop: find_env_blocks( 203 ) - Broken chain of memory control blocks at " +
                         std::string(broken + 3, 4) + "!\n"),
              std::string::npos) << r.out;
    size_t at = r.out.find(broken);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Takes everything from the mark to the end of the output, so this also proves that no block
    // is listed after the broken one.
    EXPECT_EQ(r.out.substr(r.out.find("<<", at)), "<< broken: neither 'M' nor 'Z'; no walk goes past it\n");
}

// The file has 11 bytes, while the word before 0080:0026 lies at offset 824h, far past its end.
TEST_F(host, show_of_a_file_that_is_no_image_says_so_on_one_line)
{
    std::ofstream(image) << "not memory\n";
    run_output r = arena("show " + image);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "qib-arena: " + image +
                         " is not a memory image: no control block where the list of lists at 0080:0026 points\n");
}

// The help names the version the build was made from; QIB.COM's does not.
TEST_F(host, help_needs_no_image_and_names_the_version)
{
    for (const char* names : {"", "?", "?x answer"}) {
        run_output r = qib("env -u QIB_ARENA", names, "yes\\n");
        EXPECT_EQ(r.status, 1) << names;
        // rfind with position 0 looks only at the start of the text, so the usage must come first.
        EXPECT_EQ(r.out.rfind("USAGE:\n\tQIB env_var [env_var . . .]\n", 0), 0u) << r.out;
        EXPECT_TRUE(r.out.ends_with("\n\nqib " QIB_VERSION ": QIB on Linux, over the memory image that "
                                    "QIB_ARENA names.\n")) << r.out;
    }
    run_output r = arena("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("\n\nqib-arena " QIB_VERSION "\n")) << r.out;
}

TEST_F(host, an_image_behind_a_symbolic_link_is_replaced_where_it_lies)
{
    ASSERT_EQ(mkdir((folder + "/images").c_str(), 0755), 0);
    std::string target = folder + "/images/real.img";
    ASSERT_EQ(arena("new " + target).status, 0);
    // A mode set by hand, so that the check below can tell whether the replaced file took over the
    // old one's permissions.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // A relative link to a link: each is read from its own folder.
    ASSERT_EQ(symlink("real.img", (folder + "/images/inner.img").c_str()), 0);
    ASSERT_EQ(symlink("images/inner.img", image.c_str()), 0);
    // The path leads from arena.img to images/inner.img and on to images/real.img. Only the last
    // may be replaced; both links must survive, which lstat shows because it does not follow them.
    run_output r = qib("QIB_ARENA=" + image, "answer", "yes\\n");
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat link, real;
    ASSERT_EQ(lstat(image.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(lstat((folder + "/images/inner.img").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(lstat(target.c_str(), &real), 0);
    EXPECT_TRUE(S_ISREG(real.st_mode));
    EXPECT_EQ(real.st_mode & 07777, 0640u);
    EXPECT_EQ(read_env(read_file(target), dos_layout(256, default_master()).master_mcb).entries.front(),
              "ANSWER=yes");
    // ls -A lists names that start with a dot too, so a hidden temporary file would be seen.
    EXPECT_EQ(shell("ls -A " + folder + "/images").out, "inner.img\nreal.img\n") << "a new file was left behind";
}

// The two links name each other, so no file is ever reached. The command must fail and must not
// put a regular file in the place of either link.
TEST_F(host, a_loop_of_links_is_refused_and_left_as_it_is)
{
    std::string other = folder + "/other.img";
    ASSERT_EQ(symlink("other.img", image.c_str()), 0);
    ASSERT_EQ(symlink("arena.img", other.c_str()), 0);
    run_output r = arena("new " + image);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot write memory image " + image + ": "), std::string::npos) << r.out;
    struct stat link;
    ASSERT_EQ(lstat(image.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(shell("ls -A " + folder).out, "arena.img\nother.img\n");
}

}
