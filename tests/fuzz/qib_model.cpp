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

    // Memory comes in whole paragraphs, as DOS gives it: the bytes of a
    // partial last paragraph are not memory.
    bool has(uint32_t linear, uint32_t n) const
    {
        uint32_t size = uint32_t(bytes.size()) / 16 * 16;
        return linear <= size && n <= size - linear;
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

// A control block's whole block lies in the image, its data at segment
// mcb + 1, which must not pass FFFF.
bool whole(const arena_view& arena, uint32_t mcb)
{
    return mcb < 0xFFFF && arena.has(mcb * 16, 16) &&
           arena.has((mcb + 1) * 16, uint32_t(arena.paragraphs(uint16_t(mcb))) * 16);
}

bool signed_block(const arena_view& arena, uint16_t mcb)
{
    return arena.signature(mcb) == 'M' || arena.signature(mcb) == 'Z';
}

// The chain as every walk along it sees it, from the control block that the
// word before ES:BX names: each block in turn, up to and with the one marked
// 'Z', or the last one that lies wholly in the image without passing FFFF.
// A control block with neither signature is no block: the chain breaks there.
struct model_chain {
    bool starts = false;
    std::vector<uint16_t> blocks;
    bool broken = false;
    uint16_t broken_at = 0;
};

model_chain read_chain(const arena_view& arena, far_address lol)
{
    model_chain chain;
    // The word before ES:BX; its two bytes are a segment's offsets BX-2 and
    // BX-1, in 16 bits, so at BX = 1 the second one is the segment's first.
    uint32_t low = lol.plus(uint16_t(-2)).linear(), high = lol.plus(uint16_t(-1)).linear();
    if (!arena.has(low, 1) || !arena.has(high, 1))
        return chain;
    uint32_t mcb = uint16_t(arena.byte(low) | arena.byte(high) << 8);
    chain.starts = whole(arena, mcb);
    while (chain.starts) {
        if (!signed_block(arena, uint16_t(mcb))) {
            chain.broken = true;
            chain.broken_at = uint16_t(mcb);
            break;
        }
        chain.blocks.push_back(uint16_t(mcb));
        if (arena.signature(uint16_t(mcb)) == 'Z')
            break;
        mcb = mcb + 1 + arena.paragraphs(uint16_t(mcb));
        if (mcb > 0xFFFF || !whole(arena, mcb))
            break;
    }
    return chain;
}

model_block block_of(const arena_view& arena, uint16_t mcb)
{
    return {mcb, uint16_t(mcb + 1), uint16_t(arena.paragraphs(mcb) * 16)};
}

uint32_t linear_of(const model_block& b)
{
    return uint32_t(b.segment) * 16;
}

bool has_psp(const arena_view& arena, uint16_t p)
{
    return arena.has(uint32_t(p) * 16, 256);
}

uint16_t psp_word(const arena_view& arena, uint16_t p, uint32_t offset)
{
    return arena.word(uint32_t(p) * 16 + offset);
}

// A program DOS loaded: INT 20h at its start, and the control block right
// before it says the program owns its block.
bool loaded_program(const arena_view& arena, uint16_t p)
{
    uint16_t mcb = uint16_t(p - 1);
    return p != 0 && has_psp(arena, p) && psp_word(arena, p, 0) == 0x20CD &&
           signed_block(arena, mcb) && arena.owner(mcb) == p;
}

// Where the root search ended: a block, none, or a broken chain.
struct model_root {
    bool found = false;
    uint16_t mcb = 0;
    bool broken = false;
};

// An interpreter always keeps COMSPEC: a block of its that starts with a
// NUL, or holds nothing, is something else.
bool holds_entries(const arena_view& arena, uint16_t mcb)
{
    return arena.paragraphs(mcb) != 0 && arena.byte((uint32_t(mcb) + 1) * 16) != 0;
}

// The first block in use from the chain's third block on, when its owner
// is an interpreter (a loaded program that is its own parent), the block is
// not the interpreter's own PSP block, the interpreter names no other block
// as its environment, and it holds entries. A walk that
// finds no such block before the break stops at it.
void by_position(const arena_view& arena, const model_chain& chain, model_root& root)
{
    for (size_t i = 2; i < chain.blocks.size(); ++i) {
        uint16_t mcb = chain.blocks[i];
        uint16_t p = arena.owner(mcb);
        if (p == 0)
            continue;
        uint16_t named = loaded_program(arena, p) ? psp_word(arena, p, 0x2C) : 0;
        root.found = loaded_program(arena, p) && psp_word(arena, p, 0x16) == p && mcb != uint16_t(p - 1) &&
                     (named == 0 || named == uint16_t(mcb + 1)) && holds_entries(arena, mcb);
        root.mcb = mcb;
        return;
    }
    root.broken = chain.broken;
}

// From QIB's own PSP up the parent words to one that is its own parent; each
// PSP after QIB's must be a loaded program, and QIB itself is none. 0 when
// there is none in 32 reads.
uint16_t interpreter_of(const arena_view& arena, uint16_t own)
{
    if (own == 0 || !has_psp(arena, own))
        return 0;
    uint16_t p = own;
    for (int reads = 0; reads < 32; ++reads) {
        uint16_t parent = psp_word(arena, p, 0x16);
        if (parent == p)
            return p == own ? 0 : p;
        if (!loaded_program(arena, parent))
            return 0;
        p = parent;
    }
    return 0;
}

// The block the interpreter's PSP names at 2Ch, when the interpreter owns it
// and its control block is not at 0000, the interrupt table.
void named_by_interpreter(const arena_view& arena, uint16_t shell, model_root& root)
{
    uint16_t mcb = uint16_t(psp_word(arena, shell, 0x2C) - 1);
    root.found = mcb != 0 && whole(arena, mcb) && signed_block(arena, mcb) && arena.owner(mcb) == shell;
    root.mcb = mcb;
}

// The first block of the chain after the interpreter's PSP block that it
// owns, when that block holds entries.
void first_owned_block(const arena_view& arena, const model_chain& chain, uint16_t shell, model_root& root)
{
    for (uint16_t mcb : chain.blocks) {
        if (mcb > uint16_t(shell - 1) && arena.owner(mcb) == shell) {
            root.found = holds_entries(arena, mcb);
            root.mcb = mcb;
            return;
        }
    }
    root.broken = chain.broken;
}

// The block the interpreter names; only where it names none, or there is
// no interpreter to climb to, the block at the position, else the first
// block the interpreter owns after its PSP block.
model_root find_root(const arena_view& arena, const model_chain& chain, uint16_t own_psp)
{
    model_root root;
    if (!chain.starts)
        return root;
    uint16_t shell = interpreter_of(arena, own_psp);
    if (shell != 0 && psp_word(arena, shell, 0x2C) != 0) {
        named_by_interpreter(arena, shell, root);
        return root;
    }
    by_position(arena, chain, root);
    if (!root.found && !root.broken && shell != 0)
        first_owned_block(arena, chain, shell, root);
    return root;
}

// The control block of QIB's own environment, the block its PSP names at
// 2Ch: DOS frees it as QIB ends. None (0) without an own PSP in the image.
uint32_t own_environment(const arena_view& arena, uint16_t own_psp)
{
    if (own_psp == 0 || !has_psp(arena, own_psp))
        return 0;
    return uint32_t(psp_word(arena, own_psp, 0x2C)) - 1;
}

// The root's first string and its NUL, which a copy starts with; false for
// a root with no entries, or no end to its first string.
bool root_first_string(const arena_view& arena, const model_block& root, std::string& first)
{
    uint32_t root_at = linear_of(root);
    if (!arena.string_at(root_at, root_at + root.size, first) || first.empty())
        return false;
    first += '\0';
    return true;
}

// Every block of the chain above the root's control block that starts with
// the root's first string and has at least its capacity, except QIB's own
// environment and a block that the root's owner owns while it names the
// root at 2Ch (4DOS's SETLOCAL keeps one). A root with no entries, or no
// end to its first string, has none.
void collect_copies(const arena_view& arena, const model_chain& chain, uint16_t own_psp,
                    std::vector<model_block>& blocks)
{
    const uint32_t own = own_environment(arena, own_psp);
    const model_block root = blocks.front();
    std::string first;
    if (!root_first_string(arena, root, first))
        return;
    for (uint16_t mcb : chain.blocks) {
        model_block b = block_of(arena, mcb);
        uint32_t at = linear_of(b);
        if (mcb <= root.mcb || mcb == own || b.size < first.size() ||
            memcmp(arena.bytes.data() + at, first.data(), first.size()) != 0)
            continue;
        uint16_t owner = arena.owner(mcb);
        if (owner == arena.owner(root.mcb) && has_psp(arena, owner) && psp_word(arena, owner, 0x2C) == root.segment)
            continue;
        if (b.size >= root.size)
            blocks.push_back(b);
    }
}

// The environment that the loaded program p names at 2Ch, when p owns that
// block, whose control block is 'M' or 'Z', not at 0000 and in memory, and which
// starts with the root's first string: an interpreter that waits for QIB
// reads %NAME% there, so its capacity does not count. It goes among the
// copies in address order, unless it is one of the blocks already; an
// empty root takes none.
void add_waiting(const arena_view& arena, uint16_t p, std::vector<model_block>& blocks, uint32_t skip = 0x10000,
                 bool optional = false)
{
    uint16_t mcb = uint16_t(psp_word(arena, p, 0x2C) - 1);
    if (mcb == skip || mcb == 0 || !whole(arena, mcb) || !signed_block(arena, mcb) || arena.owner(mcb) != p)
        return;
    const model_block root = blocks.front();
    std::string first;
    if (!root_first_string(arena, root, first))
        return;
    model_block b = block_of(arena, mcb);
    if (b.size < first.size() || memcmp(arena.bytes.data() + linear_of(b), first.data(), first.size()) != 0)
        return;
    b.optional = optional;
    auto place = blocks.begin() + 1;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->mcb == mcb)
            return;
        if (it != blocks.begin() && it->mcb < mcb)
            place = it + 1;
    }
    blocks.insert(place, b);
}

// An interpreter: its own parent, or a program whose control block DOS
// names COMMAND, as DOSBox names its COMMAND /C.
bool interpreter(const arena_view& arena, uint16_t p)
{
    return psp_word(arena, p, 0x16) == p ||
           memcmp(arena.bytes.data() + (uint32_t(p) - 1) * 16 + 8, "COMMAND", 8) == 0;
}

// The programs that wait for QIB's run: every loaded program from QIB's
// parent up the parent words (at most 32 reads) to one that is its own
// parent, and every program of the chain that is its own parent, where
// the block is not QIB's own environment. A program on the way up that is
// no interpreter has its block written only when it fits.
void add_waiting_shells(const arena_view& arena, const model_chain& chain, uint16_t own,
                        std::vector<model_block>& blocks)
{
    for (uint16_t mcb : chain.blocks) {
        uint16_t p = arena.owner(mcb);
        if (p == uint16_t(mcb + 1) && loaded_program(arena, p) && psp_word(arena, p, 0x16) == p)
            add_waiting(arena, p, blocks, own_environment(arena, own));
    }
    if (own == 0 || !has_psp(arena, own))
        return;
    uint16_t p = own;
    for (int reads = 0; reads < 32 && psp_word(arena, p, 0x16) != p; ++reads) {
        p = psp_word(arena, p, 0x16);
        if (!loaded_program(arena, p))
            return;
        add_waiting(arena, p, blocks, 0x10000, !interpreter(arena, p));
    }
}

// One block's entries, keyed by what set_string matches on: the name and
// its '=', or the whole text and its NUL when there is no '='.
struct model_list {
    bool entries_only = false;  // nothing after the entries is read or written
    bool count_only = false;    // a count of 0, and nothing after it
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

// The entries up to the empty string, then what DOS's EXEC writes after
// them: a count of 1 and a pathname that ends within 128 bytes and inside
// the block, or a count of 0 and nothing read after it. Anything else is no
// count and pathname: the block holds entries only. 0 or the failed check.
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
    if (count_at + 2 > end) {
        list.entries_only = true;
        return 0;
    }
    list.count = arena.word(count_at);
    list.count_only = list.count == 0;
    uint32_t limit = std::min(end, count_at + 2 + pathname_room);
    list.entries_only = !list.count_only &&
                        (list.count != 1 || !arena.string_at(count_at + 2, limit, list.pathname));
    if (list.entries_only || list.count_only)
        list.pathname.clear();
    return 0;
}

// Standard input as DOS text: CR dropped wherever it stands, and nothing
// at or after a 0x1A byte, a NUL that begins a line, or the end, is read.
struct model_input {
    const std::string& bytes;
    size_t next = 0;
    bool ended = false;  // a line began with a NUL

    // The next byte that counts, left to be read; -1 when there is none.
    int peek()
    {
        for (; !ended && next < bytes.size() && bytes[next] != 0x1A; ++next) {
            if (bytes[next] != '\r')
                return uint8_t(bytes[next]);
        }
        return -1;
    }
    // A line as the entry takes it, without its line feed; a line feed
    // right after the longest line still ends it. taken is false when the
    // input had ended before the line; has_nul is true when a NUL stands
    // in it, which it can only after its first byte.
    std::string line(bool& taken, bool& has_nul)
    {
        ended = ended || peek() == 0;
        std::string raw;
        while (raw.size() < longest_line && peek() >= 0) {
            raw += bytes[next++];
            if (raw.back() == '\n')
                break;
        }
        if (raw.size() == longest_line && raw.back() != '\n' && peek() == '\n')
            raw += bytes[next++];
        taken = !raw.empty();
        has_nul = raw.find('\0') != std::string::npos;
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

// The sorted entries, then count and pathname unless the block holds
// entries only; 0, or 503 or 529 with nothing written.
int write_list(std::vector<uint8_t>& image, const model_block& b, const model_list& list)
{
    std::vector<std::string> sorted;
    for (const auto& [key, text] : list.texts)
        sorted.push_back(text);
    std::sort(sorted.begin(), sorted.end(), unsigned_less);
    // Each entry leaves room for the empty string, and for a count where
    // there is one. Emptied entries sort first and are tested at the start.
    size_t reserve = list.entries_only ? 2 : 3;
    if (list.nodes > sorted.size() && reserve > b.size)
        return 503;
    std::string out;
    for (const std::string& text : sorted) {
        if (out.size() + text.size() + reserve > b.size)
            return 503;
        out += text + '\0';
    }
    std::string tail;
    if (!list.entries_only) {
        tail += char(list.count);
        tail += char(list.count >> 8);
        if (!list.count_only)
            tail += list.pathname + '\0';
    }
    if (out.size() + 1 + tail.size() > b.size)
        return 529;
    out += '\0' + tail;
    std::copy(out.begin(), out.end(), image.begin() + linear_of(b));
    return 0;
}

// A message names no segment 0: that is DOS's interrupt table, never a block.
void fail_broken(model_outcome& out, uint16_t mcb)
{
    fail(out, 203, mcb != 0, mcb);
}

// SvarCOM's resident part: a segment other than 0 whose first 1D0h bytes
// lie in the image, with its mark at 100h and the words at the offsets below.
bool resident_part(const arena_view& arena, uint16_t p)
{
    static const uint8_t mark[] = {0x83, 0x19, 0x85, 0x19, 0x17, 0x20, 0x19, 0x20};
    return p != 0 && arena.has(uint32_t(p) * 16, 0x1D0) &&
           memcmp(arena.bytes.data() + uint32_t(p) * 16 + 0x100, mark, sizeof mark) == 0;
}

// Where COMSPEC's value starts in the block's entries as they stand; 0 for
// no COMSPEC, or entries that do not end inside the block.
uint16_t comspec_value(const std::vector<uint8_t>& image, const model_block& b)
{
    arena_view arena{image};
    uint32_t start = linear_of(b), end = start + b.size;
    std::string text;
    for (uint32_t at = start; arena.string_at(at, end, text) && !text.empty(); at += uint32_t(text.size()) + 1) {
        if (text.rfind("COMSPEC=", 0) == 0)
            return uint16_t(at - start + 8);
    }
    return 0;
}

// The word of the resident part that owns b, if one does: the first,
// newest version first, that holds COMSPEC's offset in the block as read;
// false when none does.
bool find_comspec_word(const arena_view& arena, model_block& b)
{
    static const uint32_t candidates[] = {0x1CE, 0x14A, 0x14C};
    uint16_t owner = arena.owner(b.mcb);
    if (!resident_part(arena, owner))
        return true;
    uint16_t offset = comspec_value(arena.bytes, b);
    for (uint32_t candidate : candidates) {
        uint32_t word = uint32_t(owner) * 16 + candidate;
        if (arena.word(word) == offset) {
            b.comspec_word = word;
            return true;
        }
    }
    return false;
}

bool find_blocks(const fuzz_case& c, model_outcome& out)
{
    arena_view arena{c.image};
    model_chain chain = read_chain(arena, c.lol);
    model_root root = find_root(arena, chain, c.own_psp);
    if (root.broken) {
        fail_broken(out, chain.broken_at);
        return false;
    }
    if (!root.found) {
        fail(out, 201);
        return false;
    }
    model_block master = block_of(arena, root.mcb);
    if (master.size == 0) {
        fail(out, 202, true, master.segment);
        return false;
    }
    out.blocks.push_back(master);
    collect_copies(arena, chain, c.own_psp, out.blocks);
    // The walk for copies goes through the whole chain, even for a root that has none.
    if (chain.broken) {
        out.blocks.clear();
        fail_broken(out, chain.broken_at);
        return false;
    }
    add_waiting_shells(arena, chain, c.own_psp, out.blocks);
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
        if (!find_comspec_word(arena, out.blocks[i])) {
            fail(out, 206, true, out.blocks[i].segment);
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

// One line per name into every list; false when the input ran out before
// a name after the first, a line holds a NUL, or a list is full.
bool set_names(const fuzz_case& c, model_outcome& out, std::vector<model_list>& lists)
{
    model_input input{c.input};
    for (size_t n = 0; n < c.names.size(); ++n) {
        // Only the first name may find no input at all: its variable goes.
        bool taken = false, has_nul = false;
        std::string entry = entry_for(c.names[n], input.line(taken, has_nul));
        if (!taken && n > 0)
            return false;
        // No value can hold a NUL: the run is refused before any block is written.
        if (has_nul) {
            fail(out, 104);
            return false;
        }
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
            if (out.blocks[i].optional)
                continue;
            fail(out, check);
            return false;
        }
        if (uint32_t word = out.blocks[i].comspec_word) {
            uint16_t offset = comspec_value(out.image, out.blocks[i]);
            out.image[word] = uint8_t(offset);
            out.image[word + 1] = uint8_t(offset >> 8);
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
    // In the order of the names: no SET could name a variable that is empty
    // or starts with '='.
    for (const std::string& name : c.names) {
        if (name.empty() || name[0] == '=') {
            fail(out, 103);
            return;
        }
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
