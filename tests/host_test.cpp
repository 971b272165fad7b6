// qib and qib-arena as a person runs them, on image files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "harness.h"

namespace {

struct run_output {
    int status;
    std::string out;  // standard output and standard error together
};

run_output shell(const std::string& command)
{
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct host : testing::Test {
    std::string folder;
    std::string image;
    void SetUp() override
    {
        char name[] = "/tmp/qib-test-XXXXXX";
        folder = mkdtemp(name);
        image = folder + "/arena.img";
    }
    void TearDown() override { shell("rm -rf " + folder); }
    run_output qib(const std::string& settings, const std::string& names, const std::string& input)
    {
        return shell("printf '" + input + "' | " + settings + " " QIB_BINARY " " + names);
    }
    run_output arena(const std::string& args) { return shell(QIB_ARENA_BINARY " " + args); }
};

TEST_F(host, edits_only_the_environment_blocks_of_the_image_file)
{
    ASSERT_EQ(arena("new " + image + " --shell 256 --short-copy").status, 0);
    std::vector<uint8_t> before = read_file(image);
    run_output r = qib("QIB_ARENA=" + image, "answer", "yes\\r\\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    std::vector<uint8_t> after = read_file(image);
    ASSERT_EQ(after.size(), before.size());
    dos_layout expected(256, default_master());
    std::vector<uint32_t> changed = changed_bytes(before, after);
    ASSERT_FALSE(changed.empty());
    for (uint32_t at : changed) {
        uint32_t data = (uint32_t(expected.master_mcb) + 1) * 16;
        bool in_master = at >= data && at < data + 256;
        bool in_copy = at >= data + 256 + 16 + 0xA0 * 16 + 16 && at < data + 256 + 16 + 0xA0 * 16 + 16 + 256;
        EXPECT_TRUE(in_master || in_copy) << std::hex << at;
    }
    EXPECT_EQ(read_env(after, expected.master_mcb).entries.front(), "ANSWER=yes");
}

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

struct setting_case {
    const char* name;
    std::string settings;  // with IMAGE for the image's path
    std::string message;
};

const setting_case setting_cases[] = {
    {"no_arena", "", "qib: QIB_ARENA is not set: it names the memory image to edit\n"},
    {"missing_image", "QIB_ARENA=IMAGE.none", "qib: cannot open memory image IMAGE.none: No such file or directory\n"},
    {"malformed_lol", "QIB_ARENA=IMAGE QIB_LOL=80:26:1", "qib: QIB_LOL is not SSSS:OOOO in hexadecimal: 80:26:1\n"},
    {"lol_with_five_digits", "QIB_ARENA=IMAGE QIB_LOL=00080:0026", "qib: QIB_LOL is not SSSS:OOOO in hexadecimal: 00080:0026\n"},
    {"lol_outside_the_image", "QIB_ARENA=IMAGE QIB_LOL=FFFF:0010",
     "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n"},
};

void PrintTo(const setting_case& c, std::ostream* out) { *out << c.name; }

class host_settings : public host, public testing::WithParamInterface<setting_case> {};

TEST_P(host_settings, a_bad_setting_is_one_line_and_the_image_is_untouched)
{
    ASSERT_EQ(arena("new " + image).status, 0);
    std::vector<uint8_t> before = read_file(image);
    auto with_image = [&](std::string text) {
        for (size_t at; (at = text.find("IMAGE")) != std::string::npos;)
            text.replace(at, 5, image);
        return text;
    };
    run_output r = qib("env -u QIB_ARENA " + with_image(GetParam().settings), "answer", "yes\\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, with_image(GetParam().message));
    EXPECT_EQ(read_file(image), before);
}

INSTANTIATE_TEST_SUITE_P(cases, host_settings, testing::ValuesIn(setting_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(host, an_image_cut_short_inside_the_master_environment_is_refused)
{
    ASSERT_EQ(arena("new " + image).status, 0);
    dos_layout layout(256, default_master());
    ASSERT_EQ(truncate(image.c_str(), (layout.master_mcb + 1) * 16 + 100), 0);
    std::vector<uint8_t> before = read_file(image);
    run_output r = qib("QIB_ARENA=" + image, "answer", "yes\\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "find_env_blocks( 201 ) - No master environment in the chain of memory control blocks!\n");
    EXPECT_EQ(read_file(image), before);
}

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

TEST_F(host, arena_refuses_what_it_cannot_make)
{
    EXPECT_EQ(arena("new " + image + " --env 32").out,
              "qib-arena: the entries and pathname take 65 bytes, more than --env 32\n");
    EXPECT_EQ(arena("new " + image + " --shell").out, "qib-arena: bad option or missing value: --shell\n");
    EXPECT_EQ(arena("new " + image + " --free 0x8000 --free 0x8000").out,
              "qib-arena: the blocks asked for do not fit in 640 KiB\n");
    EXPECT_EQ(arena("frobnicate").status, 2);
}

}
