// Reading, editing, sorting and writing one environment block.
#include <gtest/gtest.h>

#include "environment/envset.h"
#include "harness.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"
#include "process/host/host_process.h"

namespace {

// One block at segment 0x1001 whose contents are given as raw bytes.
struct block_fixture : testing::Test {
    // The memory control block sits one paragraph below the data, so the contents begin at linear
    // (0x1000 + 1) * 16 = 0x10010, the address the tests below use outright.
    static constexpr uint16_t mcb = 0x1000;
    host_state_guard guard;
    // Filled with 0xEE, not zeros, so that a stray write shows and no accidental NUL behind the
    // contents can end an entry or a pathname.
    std::vector<uint8_t> image = std::vector<uint8_t>(0x20000, 0xEE);

    // Lays out the block's header and contents, then returns an envset that has not been read yet:
    // the test calls read_block itself. Contents shorter than the block leave 0xEE in the
    // remainder. The attached image is the one the tests go on to change and inspect, so bytes
    // poked into it after load are seen by the envset.
    envset* load(const std::string& bytes, uint16_t paragraphs)
    {
        image[mcb * 16] = 'M';
        image[mcb * 16 + 3] = uint8_t(paragraphs);
        image[mcb * 16 + 4] = uint8_t(paragraphs >> 8);
        std::copy(bytes.begin(), bytes.end(), image.begin() + (mcb + 1) * 16);
        attach_image(image, far_address{0x0080, 0x0026});
        host_streams = host_process{};
        host_streams.use_buffers = true;
        // The capacity in bytes must fit 16 bits, so paragraphs has to stay below 4096; the
        // largest block here has 10, which is 160 bytes.
        return envset::create(far_address{mcb + 1, 0}, uint16_t(paragraphs * 16));
    }
    // The offset counts from the block's first data byte, not from its header.
    uint8_t at(uint32_t offset) const { return image[(mcb + 1) * 16 + offset]; }
};

// The bytes of a literal, NULs included.
template <size_t n>
std::string raw(const char (&bytes)[n])
{
    // Drops only the NUL the compiler appends, so a closing NUL that belongs to the block must be
    // spelled out as \0. An octal escape takes up to three digits, so a digit must not directly
    // follow \0 in these literals.
    return std::string(bytes, n - 1);
}

// Sets text with its length, as its callers give it.
failure set(envset* e, const char* text)
{
    return e->set_string(text, uint16_t(strlen(text)));
}

// Copies the texts in list order, so a test checks the order of entries as well as their values.
std::vector<std::string> texts(const envset* e)
{
    std::vector<std::string> out;
    for (const string_node* n = e->list(); n != nullptr; n = n->next)
        out.push_back(n->text);
    return out;
}

using envset_read = block_fixture;

// With no entries, a single NUL stands for the whole list, and the two bytes of the count follow
// at offset 1.
TEST_F(envset_read, empty_block_keeps_count_and_pathname_after_the_first_nul)
{
    envset* e = load(raw("\0\x01\0C:\\X.EXE\0"), 1);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    EXPECT_EQ(e->strings, nullptr);
    EXPECT_EQ(e->ending, block_ending::count_and_pathname);
    EXPECT_EQ(e->count, 1);
    EXPECT_STREQ(e->pathname, "C:\\X.EXE");
}

// The node stays in the list with an empty text instead of being dropped, so later entries keep
// their places. Sharing with a model goes by place and depends on that.
TEST_F(envset_read, entries_with_nothing_after_equals_read_as_empty_texts)
{
    envset* e = load(raw("A=1\0X=\0B=2\0\0\1\0P\0"), 2);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"A=1", "", "B=2"}));
}

// A copy read after its model shares the model's text where its entry at
// the same place is the same, and reads its own where it is not.
struct shared_case {
    const char* name;
    std::string copy;
    std::vector<std::string> texts;
    // One flag for each of the copy's texts, in list order: true where the text is the model's own
    // storage.
    std::vector<bool> shared;
};

// The model is A=1, B=2, C=3. Comparison is by place, so in an_entry_more the inserted X=0 shifts
// the rest: B=2 then meets the model's C=3, and C=3 meets nothing. Neither is shared, although the
// model holds equal texts.
const shared_case shared_cases[] = {
    {"the_same_entries", raw("A=1\0B=2\0C=3\0\0\1\0P\0"), {"A=1", "B=2", "C=3"}, {true, true, true}},
    {"a_later_entry_differs", raw("A=1\0B=9\0C=3\0\0\1\0P\0"), {"A=1", "B=9", "C=3"}, {true, false, true}},
    {"an_entry_more", raw("A=1\0X=0\0B=2\0C=3\0\0\1\0P\0"), {"A=1", "X=0", "B=2", "C=3"},
     {true, false, false, false}},
    {"fewer_entries", raw("A=1\0C=3\0\0\1\0P\0"), {"A=1", "C=3"}, {true, false}},
    // The model's text and its NUL must match: B= is no B=2.
    {"an_entry_that_ends_where_the_models_goes_on", raw("A=1\0B=\0C=3\0\0\1\0P\0"), {"A=1", "", "C=3"},
     {true, false, true}},
    // B= is read as an empty text whatever it shares; B alone shows the length.
    {"an_entry_that_is_the_start_of_the_models", raw("A=1\0B\0C=3\0\0\1\0P\0"), {"A=1", "B", "C=3"},
     {true, false, true}},
};

// GoogleTest uses this to print the parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const shared_case& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class envset_copy : public block_fixture, public testing::WithParamInterface<shared_case> {};

TEST_P(envset_copy, shares_only_the_texts_equal_to_the_models)
{
    const shared_case& c = GetParam();
    envset* model = load(raw("A=1\0B=2\0C=3\0\0\1\0P\0"), 2);
    ASSERT_EQ(said(model->read_block(nullptr)), "");
    // The second block's data starts at linear 0x11010, well clear of the model's 32 bytes. It
    // gets no header, because create is given the address and the size directly.
    far_address other{0x1101, 0};
    std::copy(c.copy.begin(), c.copy.end(), image.begin() + other.linear());
    envset* copy = envset::create(other, model->size);
    ASSERT_EQ(said(copy->read_block(model)), "");
    EXPECT_EQ(texts(copy), c.texts);
    std::vector<bool> shared;
    for (const string_node* n = copy->list(); n != nullptr; n = n->next) {
        // The texts are compared by address, not by characters: an equal text stored separately
        // must count as not shared.
        bool found = false;
        for (string_node* m = model->strings; m != nullptr; m = m->next)
            found = found || n->text == m->text;
        shared.push_back(found);
    }
    EXPECT_EQ(shared, c.shared);
}

// The case name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, envset_copy, testing::ValuesIn(shared_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct malformed_case {
    const char* name;
    std::string bytes;
    uint16_t paragraphs;
    std::string error;
};

// Sixteen letters fill the paragraph without any NUL. Fifteen and a NUL end the entry on the last
// byte, which leaves no room for the empty string that must close the list.
const malformed_case malformed_cases[] = {
    {"entries_run_past_capacity", std::string(16, 'A'), 1,
     "get_strings( 301 ) - Entries run past the end of envset at 1001!\n"},
    {"terminator_is_the_last_byte_before_capacity", std::string(15, 'A') + '\0', 1,
     "get_strings( 301 ) - Entries run past the end of envset at 1001!\n"},
};

void PrintTo(const malformed_case& c, std::ostream* out) { *out << c.name; }

class envset_malformed : public block_fixture, public testing::WithParamInterface<malformed_case> {};

TEST_P(envset_malformed, is_refused_without_reading_past_the_block)
{
    const malformed_case& c = GetParam();
    envset* e = load(c.bytes, c.paragraphs);
    EXPECT_EQ(said(e->read_block(nullptr)), c.error);
}

INSTANTIATE_TEST_SUITE_P(cases, envset_malformed, testing::ValuesIn(malformed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// This is the longest pathname accepted; the table of endings below has 128 bytes, which is no
// longer taken as one. The contents need 1 + 2 + 127 + 1 = 131 bytes, hence 9 paragraphs.
TEST_F(envset_read, a_pathname_of_127_bytes_is_taken)
{
    envset* e = load(raw("\0\1\0") + std::string(127, 'P') + '\0', 9);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    EXPECT_EQ(std::string(e->pathname), std::string(127, 'P'));
}

using envset_edit = block_fixture;

// A replaced entry keeps its place, and a new one goes to the end. Names are case-sensitive, so
// WINDIR does not replace windir, and A= adds a node with an empty text even though no A was
// there.
TEST_F(envset_edit, set_string_matches_the_name_and_its_equals_sign)
{
    envset* e = load(raw("PATHX=1\0PATH=2\0windir=C:\0\0\1\0P\0"), 4);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    ASSERT_EQ(said(set(e, "PATH=C:")), "");
    ASSERT_EQ(said(set(e, "WINDIR=D:")), "");
    ASSERT_EQ(said(set(e, "A=")), "");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"PATHX=1", "PATH=C:", "windir=C:", "WINDIR=D:", ""}));
}

// PATH and PATHIW have the same tag, so their texts are compared: the
// name must end at its '='.
TEST_F(envset_edit, a_name_that_begins_another_of_its_tag_is_another_name)
{
    envset* e = load(raw("PATHIW=1\0JUNK\0\0\1\0P\0"), 2);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    ASSERT_EQ(said(set(e, "PATH=C:")), "");
    ASSERT_EQ(said(set(e, "JUNK=q")), "");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"PATHIW=1", "JUNK", "PATH=C:", "JUNK=q"}));
}

// Without an equals sign the whole text is the name, so JUNKY finds the second entry, not JUNK,
// and the list does not grow.
TEST_F(envset_edit, a_text_without_equals_matches_the_same_text)
{
    envset* e = load(raw("JUNK\0JUNKY\0\0\1\0P\0"), 2);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    ASSERT_EQ(said(set(e, "JUNKY")), "");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"JUNK", "JUNKY"}));
}

// A1=x comes before A=x because '1' (0x31) is below '=' (0x3D). The byte 0xE9 would sort first if
// it were compared as a signed char.
TEST_F(envset_edit, sorts_by_unsigned_bytes_with_empty_texts_first)
{
    envset* e = load(raw("_X=1\0ZED=1\0A=x\0\xE9=1\0A1=x\0X=\0\0\1\0P\0"), 4);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    e->sort_strings();
    EXPECT_EQ(texts(e), (std::vector<std::string>{"", "A1=x", "A=x", "ZED=1", "_X=1", "\xE9=1"}));
}

// The block has only 16 bytes, yet 256 entries are accepted: set_string limits the number of
// nodes, while room in the block is tested by put_strings.
TEST_F(envset_edit, a_full_list_refuses_the_257th_entry)
{
    envset* e = load(raw("\0\1\0P\0"), 1);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    std::vector<std::string> names;
    for (int i = 0; i < 257; ++i)
        names.push_back("N" + std::to_string(i) + "=1");
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(said(set(e, names[i].c_str())), "");
    EXPECT_EQ(said(set(e, "N0=2")), "") << "replacing an entry needs no node";
    EXPECT_EQ(said(set(e, names[256].c_str())), "set_string( 321 ) - More than 256 entries in envset at 1001!\n");
}

using envset_write = block_fixture;

TEST_F(envset_write, writes_sorted_entries_leaving_empty_texts_out)
{
    envset* e = load(raw("B=2\0X=\0A=1\0\0\1\0C:\\P.EXE\0"), 2);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    e->sort_strings();
    ASSERT_EQ(said(e->put_strings()), "");
    std::string expected = raw("A=1\0B=2\0\0\1\0C:\\P.EXE\0");
    EXPECT_EQ(std::string(image.begin() + 0x10010, image.begin() + 0x10010 + expected.size()), expected);
    // The old contents took 23 bytes and the new ones take 20, so offset 23 is the first byte
    // still holding the filler.
    EXPECT_EQ(at(23), 0xEE) << "capacity not in use is left alone";
}

// What follows the entries is kept only where it is what DOS's EXEC
// writes: a count of 1 and a pathname, or a count of 0, after which nothing
// is read. Anything else is left as it was: MS-DOS 2 and MS-DOS 4.00's
// COMMAND.COM keep leftover bytes there.
struct ending_case {
    const char* name;
    std::string before;
    uint16_t paragraphs;
    block_ending::type ending;
    std::string written;  // the block's first bytes after A=1 is set; the rest stays
};

// The boundary cases are sized to their blocks. In pathname_past_the_end, 7 + 25 = 32 bytes fill
// the block with no closing NUL. In no_room_for_a_count the two NULs are bytes 31 and 32, so
// nothing is left for a count.
const ending_case ending_cases[] = {
    {"count_1_and_pathname", raw("B=2\0\0\1\0C:\\P.EXE\0"), 2, block_ending::count_and_pathname,
     raw("A=1\0B=2\0\0\1\0C:\\P.EXE\0")},
    {"count_0_and_no_nul_after_it", raw("B=2\0\0\0\0") + std::string(140, 'L') + '\0', 10,
     block_ending::count_only, raw("A=1\0B=2\0\0\0\0")},
    // FreeCOM's leftover bytes may hold a NUL: they are still no pathname.
    {"count_0_and_a_string_after_it", raw("B=2\0\0\0\0C:\\P.EXE\0") + std::string(8, 'L'), 2,
     block_ending::count_only, raw("A=1\0B=2\0\0\0\0")},
    {"zeros_as_msdos_2_leaves", raw("B=2\0\0\0\0\0\0\0\0"), 2, block_ending::count_only,
     raw("A=1\0B=2\0\0\0\0")},
    {"leftover_text_as_msdos_4_leaves", raw("B=2\0\0Bad command or file name\0"), 3,
     block_ending::entries_only, raw("A=1\0B=2\0\0")},
    {"count_other_than_0_or_1", raw("B=2\0\0\5\0C:\\P.EXE\0"), 2, block_ending::entries_only,
     raw("A=1\0B=2\0\0")},
    {"pathname_of_128_bytes", raw("B=2\0\0\1\0") + std::string(128, 'L') + '\0', 10,
     block_ending::entries_only, raw("A=1\0B=2\0\0")},
    {"pathname_past_the_end", raw("B=2\0\0\1\0") + std::string(25, 'L'), 2, block_ending::entries_only,
     raw("A=1\0B=2\0\0")},
    {"no_room_for_a_count", "B=" + std::string(28, 'B') + raw("\0\0"), 2, block_ending::entries_only,
     ""},
};

void PrintTo(const ending_case& c, std::ostream* out) { *out << c.name; }

class envset_ending : public block_fixture, public testing::WithParamInterface<ending_case> {};

TEST_P(envset_ending, is_read_and_written_back_only_where_dos_writes_it)
{
    const ending_case& c = GetParam();
    envset* e = load(c.before, c.paragraphs);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    EXPECT_EQ(e->ending, c.ending);
    // An empty expectation marks a block too full to take A=1; only its reading is checked.
    if (c.written.empty())
        return;
    ASSERT_EQ(said(set(e, "A=1")), "");
    // A=1 was appended after B=2, and put_strings writes in list order, so the sort is what brings
    // it to the front.
    e->sort_strings();
    ASSERT_EQ(said(e->put_strings()), "");
    // Beyond the written bytes the old contents must show through. For the MS-DOS 4 case 9 bytes
    // are written over 30, so 21 old ones remain. Where more is written than was there, min keeps
    // substr from being given a start past the end, which would throw.
    std::string expected = c.written + c.before.substr(std::min(c.before.size(), c.written.size()));
    EXPECT_EQ(std::string(image.begin() + 0x10010, image.begin() + 0x10010 + expected.size()), expected);
    EXPECT_EQ(at(uint32_t(expected.size())), 0xEE) << "nothing more is written";
}

INSTANTIATE_TEST_SUITE_P(cases, envset_ending, testing::ValuesIn(ending_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case fills a 32-byte block so that one byte more would reach data + size.
struct fit_case {
    const char* name;
    std::string before;  // what the block holds after its empty string
    std::vector<const char*> entries;
    const char* pathname;
    const char* error;
};

// The number in the message tells which part ran out of room. With pathname P the need is 28 + 1 +
// 2 + 2 = 33 bytes: the entries fit, the rest does not, and 529 is reported. In
// entries_only_one_byte_past the entry alone takes 32, leaving no byte for the closing empty
// string, and 503 is reported.
const fit_case fit_cases[] = {
    // 28 + 1 + 2 + 0 + 1 = 32 bytes: the pathname's NUL is the last byte.
    {"exactly_full", raw("\1\0\0"), {"A=" "123456789012345678901234" "5"}, "", ""},
    {"pathname_nul_at_data_plus_size", raw("\1\0\0"), {"A=" "123456789012345678901234" "5"}, "P",
     "put_strings( 529 ) - Out of environment space in envset!\n"},
    {"entry_one_byte_too_long", raw("\1\0\0"), {"A=" "123456789012345678901234" "5678"}, "",
     "put_strings( 503 ) - Out of environment space in envset!\n"},
    // An empty text writes nothing but is still tested against the end.
    {"empty_text_at_the_end", raw("\1\0\0"), {"A=" "123456789012345678901234567", "B="}, "",
     "put_strings( 503 ) - Out of environment space in envset!\n"},
    // 29 + 1 + 2 = 32 bytes: a count of 0 needs no pathname's NUL.
    {"count_only_exactly_full", raw("\0\0"), {"A=" "123456789012345678901234" "56"}, "", ""},
    {"count_only_one_byte_past", raw("\0\0"), {"A=" "123456789012345678901234" "567"}, "",
     "put_strings( 529 ) - Out of environment space in envset!\n"},
    // 31 + 1 = 32 bytes: leftover bytes after the entries need no room.
    {"entries_only_exactly_full", raw("\7\7"), {"A=" "123456789012345678901234" "5678"}, "", ""},
    {"entries_only_one_byte_past", raw("\7\7"), {"A=" "123456789012345678901234" "56789"}, "",
     "put_strings( 503 ) - Out of environment space in envset!\n"},
};

void PrintTo(const fit_case& c, std::ostream* out) { *out << c.name; }

class envset_fit : public block_fixture, public testing::WithParamInterface<fit_case> {};

TEST_P(envset_fit, never_writes_at_data_plus_size)
{
    const fit_case& c = GetParam();
    // The leading NUL makes the block start without entries, so what follows it alone decides the
    // ending: a count of 1 with an empty pathname, a count of 0, or leftover bytes.
    envset* e = load('\0' + c.before, 2);
    ASSERT_EQ(said(e->read_block(nullptr)), "");
    std::string path(c.pathname);
    // The pathname is changed in the envset, not in the block, so it is first tested for room when
    // put_strings runs. The other endings write no pathname.
    if (e->ending == block_ending::count_and_pathname)
        std::copy(path.begin(), path.end() + 1, e->pathname);
    for (const char* text : c.entries)
        ASSERT_EQ(said(set(e, text)), "");
    // Marks the first byte behind the block with a value other than the filler. It is set before
    // the snapshot, so comparing whole images covers it too.
    image[0x10010 + 32] = 'Z';
    std::vector<uint8_t> before = image;
    EXPECT_EQ(said(e->put_strings()), c.error);
    EXPECT_EQ(image[0x10010 + 32], 'Z');
    // Even entries that would fit must not have been written when a later part does not, so the
    // whole image is compared, not just the block's end.
    if (*c.error != 0) {
        EXPECT_EQ(image, before) << "a block that does not fit keeps its old contents";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, envset_fit, testing::ValuesIn(fit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}
