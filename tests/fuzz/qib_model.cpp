#include "qib_model.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr unsigned most_nodes = 256;
constexpr size_t longest_name = 127;
constexpr size_t longest_line = 127;
constexpr uint16_t pathname_room = 128;

// The image, read by linear address; callers check has() first.
struct arena_view {
    const std::vector<uint8_t>& bytes;

    bool has(uint32_t linear, uint32_t n) const
    {
        return linear <= bytes.size() && n <= bytes.size() - linear;
    }
    uint8_t byte(uint32_t linear) const { return bytes[linear]; }
    uint16_t word(uint32_t linear) const { return uint16_t(byte(linear) | byte(linear + 1) << 8); }
    uint8_t signature(uint16_t mcb) const { return byte(uint32_t(mcb) * 16); }
    uint16_t owner(uint16_t mcb) const { return word(uint32_t(mcb) * 16 + 1); }
    uint16_t paragraphs(uint16_t mcb) const { return word(uint32_t(mcb) * 16 + 3); }
    // The NUL-terminated string at linear, if its NUL comes before limit.
    bool string_at(uint32_t linear, uint32_t limit, std::string& text) const
    {
        const uint8_t* from = bytes.data() + linear;
        const void* nul = memchr(from, 0, limit - linear);
        if (nul == nullptr)
            return false;
        text.assign(reinterpret_cast<const char*>(from), static_cast<const uint8_t*>(nul) - from);
        return true;
    }
};

// Along the chain, which only ever ascends: stopping before a control block
// whose block would not lie wholly in the image, or that would pass segment
// FFFF.
struct chain_walk {
    const arena_view& arena;
    uint16_t mcb;

    // The block's data is at segment mcb + 1, which must not pass FFFF.
    bool whole(uint32_t mcb_at) const
    {
        return mcb_at < 0xFFFF && arena.has(mcb_at * 16, 16) &&
               arena.has((mcb_at + 1) * 16, uint32_t(arena.paragraphs(uint16_t(mcb_at))) * 16);
    }
    bool step()
    {
        uint32_t next = uint32_t(mcb) + 1 + arena.paragraphs(mcb);
        if (next > 0xFFFF || !whole(next))
            return false;
        mcb = uint16_t(next);
        return true;
    }
};

model_block block_of(const arena_view& arena, uint16_t mcb)
{
    return {mcb, uint16_t(mcb + 1), uint16_t(arena.paragraphs(mcb) * 16)};
}

uint32_t linear_of(const model_block& b)
{
    return uint32_t(b.segment) * 16;
}

// Skips DOS's block and the interpreter's, then any free ones.
bool find_root(const arena_view& arena, far_address lol, uint16_t& root)
{
    // The word before ES:BX; its two bytes are a segment's offsets BX-2 and
    // BX-1, in 16 bits, so at BX = 1 the second one is the segment's first.
    uint32_t word_at = lol.plus(uint16_t(-2)).linear();
    if (!arena.has(word_at, 2))
        return false;
    uint16_t first = uint16_t(arena.byte(word_at) | arena.byte(lol.plus(uint16_t(-1)).linear()) << 8);
    chain_walk walk{arena, first};
    if (!walk.whole(walk.mcb) || !walk.step() || !walk.step())
        return false;
    while (arena.owner(walk.mcb) == 0) {
        if (!walk.step())
            return false;
    }
    root = walk.mcb;
    return true;
}

// Every later block that starts with the root's first string and has at
// least its capacity, up to the block marked 'Z'.
void collect_copies(const arena_view& arena, std::vector<model_block>& blocks)
{
    const model_block root = blocks.front();
    std::string first;
    uint32_t root_at = linear_of(root);
    if (!arena.string_at(root_at, root_at + root.size, first) || first.empty())
        return;
    first += '\0';
    chain_walk walk{arena, root.mcb};
    while (arena.signature(walk.mcb) < 'Z' && walk.step()) {
        model_block b = block_of(arena, walk.mcb);
        uint32_t at = linear_of(b);
        if (b.size < first.size() || memcmp(arena.bytes.data() + at, first.data(), first.size()) != 0)
            continue;
        if (b.size >= root.size)
            blocks.push_back(b);
    }
}

// One block's entries, keyed by what set_string matches on: the name and
// its '=', or the whole text and its NUL when there is no '='.
struct model_list {
    std::map<std::string, std::string> texts;
    unsigned nodes = 0;  // texts plus the emptied entries, which stay in the list
    uint16_t count = 0;
    std::string pathname;
};

std::string match_key(const std::string& text)
{
    size_t equals = text.find('=');
    return equals == std::string::npos ? text + '\0' : text.substr(0, equals + 1);
}

// False when the list would pass 256 entries.
bool set_text(model_list& list, const std::string& text)
{
    std::string key = match_key(text);
    auto found = list.texts.find(key);
    if (found == list.texts.end()) {
        if (list.nodes == most_nodes)
            return false;
        ++list.nodes;
    }
    bool removes = key.back() == '=' && key.size() == text.size();
    if (!removes)
        list.texts[key] = text;
    else if (found != list.texts.end())
        list.texts.erase(found);
    return true;
}

void fail(model_outcome& out, int check, bool names_segment = false, uint16_t segment = 0)
{
    out.check = check;
    out.names_segment = names_segment;
    out.segment = segment;
}

// The entries up to the empty string, then count and pathname; 0 or the failed check.
int read_list(const arena_view& arena, const model_block& b, model_list& list)
{
    uint32_t at = linear_of(b), end = at + b.size, p = at;
    std::string text;
    for (;;) {
        if (!arena.string_at(p, end, text))
            return 301;
        if (text.empty())
            break;
        if (!set_text(list, text))
            return 321;
        p += uint32_t(text.size()) + 1;
    }
    uint32_t count_at = p + 1;
    if (count_at + 2 > end)
        return 311;
    list.count = arena.word(count_at);
    uint32_t limit = std::min(end, count_at + 2 + pathname_room);
    if (!arena.string_at(count_at + 2, limit, list.pathname))
        return limit - (count_at + 2) == pathname_room ? 312 : 311;
    return 0;
}

// Standard input as DOS text: CR dropped, 0x1A or the end stops it for good.
struct model_input {
    const std::string& bytes;
    size_t next = 0;
    bool at_end = false;

    int get()
    {
        while (!at_end) {
            if (next == bytes.size())
                at_end = true;
            else if (bytes[next] == 0x1A)
                at_end = true, ++next;
            else if (bytes[next++] != '\r')
                return uint8_t(bytes[next - 1]);
        }
        return -1;
    }
    // A line as the entry takes it: up to the first NUL, without its line feed.
    std::string line()
    {
        std::string raw;
        for (int b; raw.size() < longest_line && (b = get()) >= 0;) {
            raw += char(b);
            if (b == '\n')
                break;
        }
        raw.resize(std::min(raw.size(), raw.find('\0')));
        if (!raw.empty() && raw.back() == '\n')
            raw.pop_back();
        return raw;
    }
};

std::string entry_for(const std::string& name, const std::string& line)
{
    std::string entry;
    for (char c : name)
        entry += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return entry + '=' + line;
}

bool unsigned_less(const std::string& a, const std::string& b)
{
    int order = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return order != 0 ? order < 0 : a.size() < b.size();
}

// The sorted entries, count and pathname; 0, or 503 or 529 with nothing written.
int write_list(std::vector<uint8_t>& image, const model_block& b, const model_list& list)
{
    std::vector<std::string> sorted;
    for (const auto& [key, text] : list.texts)
        sorted.push_back(text);
    std::sort(sorted.begin(), sorted.end(), unsigned_less);
    // Emptied entries sort first and are tested at the start of the block.
    if (list.nodes > sorted.size() && 3u > b.size)
        return 503;
    std::string out;
    for (const std::string& text : sorted) {
        if (out.size() + text.size() + 3 > b.size)
            return 503;
        out += text + '\0';
    }
    if (out.size() + 1 + 2 + list.pathname.size() + 1 > b.size)
        return 529;
    out += '\0';
    out += char(list.count);
    out += char(list.count >> 8);
    out += list.pathname + '\0';
    std::copy(out.begin(), out.end(), image.begin() + linear_of(b));
    return 0;
}

bool find_blocks(const fuzz_case& c, model_outcome& out)
{
    arena_view arena{c.image};
    uint16_t root_mcb = 0;
    if (!find_root(arena, c.lol, root_mcb)) {
        fail(out, 201);
        return false;
    }
    model_block root = block_of(arena, root_mcb);
    if (root.size == 0) {
        fail(out, 202, true, root.segment);
        return false;
    }
    out.blocks.push_back(root);
    collect_copies(arena, out.blocks);
    return true;
}

bool read_lists(const fuzz_case& c, model_outcome& out, std::vector<model_list>& lists)
{
    arena_view arena{c.image};
    lists.resize(out.blocks.size());
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        if (int check = read_list(arena, out.blocks[i], lists[i])) {
            fail(out, check, true, out.blocks[i].segment);
            return false;
        }
    }
    return true;
}

// Before any input is read: false when the names would take a list past
// its entries' limit. A name adds an entry unless the list, or an earlier
// name, already has one for it.
bool check_room(const fuzz_case& c, model_outcome& out, const std::vector<model_list>& lists)
{
    for (size_t i = 0; i < lists.size(); ++i) {
        std::set<std::string> added;
        for (const std::string& name : c.names) {
            std::string key = match_key(entry_for(name, ""));
            if (lists[i].texts.count(key) == 0)
                added.insert(key);
        }
        if (lists[i].nodes + added.size() > most_nodes) {
            fail(out, 321, true, out.blocks[i].segment);
            return false;
        }
    }
    return true;
}

// One line per name into every list; false when the input ran out first
// or a list is full.
bool set_names(const fuzz_case& c, model_outcome& out, std::vector<model_list>& lists)
{
    model_input input{c.input};
    for (const std::string& name : c.names) {
        if (input.at_end)
            return false;
        std::string entry = entry_for(name, input.line());
        for (size_t i = 0; i < lists.size(); ++i) {
            if (!set_text(lists[i], entry)) {
                fail(out, 321, true, out.blocks[i].segment);
                return false;
            }
        }
    }
    return true;
}

bool write_lists(model_outcome& out, const std::vector<model_list>& lists)
{
    for (size_t i = 0; i < lists.size(); ++i) {
        if (int check = write_list(out.image, out.blocks[i], lists[i])) {
            fail(out, check);
            return false;
        }
    }
    return true;
}

}

void predict_run(const fuzz_case& c, model_outcome& out)
{
    out.status = 1;
    out.help = false;
    fail(out, 0);
    out.blocks.clear();
    out.image.assign(c.image.begin(), c.image.end());
    if (c.names.empty() || c.names[0][0] == '?') {
        out.help = true;
        return;
    }
    for (const std::string& name : c.names) {
        if (name.size() > longest_name) {
            fail(out, 101);
            return;
        }
    }
    std::vector<model_list> lists;
    if (!find_blocks(c, out) || !read_lists(c, out, lists) || !check_room(c, out, lists) ||
        !set_names(c, out, lists) || !write_lists(out, lists))
        return;
    out.status = 0;
}
