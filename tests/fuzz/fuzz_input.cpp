/*
 * Turns a flat byte string into a memory image with its settings, and writes such strings.
 * decode_fuzz_case reads a flag byte, the fields those flags announce, names and input, then lets
 * decode_chain or decode_chunks fill the image until the bytes run out. fuzz_writer appends to one
 * string in the same order, so header comes first and blocks or chunks follow. A field added on
 * one side needs its twin on the other, or the rest is read out of step.
 */
#include "fuzz_input.h"

#include <algorithm>

namespace {

// Running out of input is no error: numbers go on as zeros and strings come out shorter, so a
// cut-off case still decodes.
struct reader {
    const uint8_t* data;
    size_t size;
    size_t next = 0;

    bool at_end() const { return next >= size; }
    uint8_t byte() { return next < size ? data[next++] : 0; }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
    uint32_t triple() { return word() | uint32_t(byte()) << 16; }
    std::string bytes(size_t n)
    {
        n = std::min(n, size - std::min(next, size));
        std::string out(reinterpret_cast<const char*>(data + next), n);
        next += n;
        return out;
    }
};

// Grows the image to hold end bytes, never past the address space.
void reach(std::vector<uint8_t>& image, uint32_t end)
{
    end = std::min(end, fuzz_image_limit);
    if (image.size() < end)
        image.resize(end, 0);
}

// Bytes past the limit are dropped: reach stops growing the image there, and the loop stops at its
// size.
void put(std::vector<uint8_t>& image, uint32_t linear, const std::string& bytes)
{
    reach(image, linear + uint32_t(bytes.size()));
    for (size_t i = 0; i < bytes.size() && linear + i < image.size(); ++i)
        image[linear + i] = uint8_t(bytes[i]);
}

void decode_chunks(reader& in, fuzz_case& c)
{
    while (!in.at_end()) {
        uint32_t linear = in.triple();
        std::string bytes = in.bytes(in.word());
        // The chunk's bytes are already consumed, so the next one is read in step. Without this
        // test put would grow the image to the full limit and store nothing.
        if (linear < fuzz_image_limit)
            put(c.image, linear, bytes);
    }
}

void put_word(std::vector<uint8_t>& image, uint32_t linear, uint16_t value)
{
    put(image, linear, std::string{char(value), char(value >> 8)});
}

void decode_chain(reader& in, fuzz_case& c)
{
    uint16_t mcb = in.word();
    uint16_t first = mcb;
    while (!in.at_end()) {
        uint8_t signature = in.byte();
        uint16_t owner = in.word();
        uint16_t size = in.word();
        std::string data = in.bytes(in.byte());
        uint32_t at = uint32_t(mcb) * 16;
        uint32_t data_at = uint32_t(uint16_t(mcb + 1)) * 16;
        put(c.image, at, std::string{char(signature)});
        put_word(c.image, at + 1, owner);
        put_word(c.image, at + 3, size);
        reach(c.image, at + 16);
        reach(c.image, data_at + uint32_t(size) * 16);
        put(c.image, data_at, data);
        // A control block at 0100 with size 0010 puts the next at 0111; past FFFF the chain goes
        // on in low memory.
        mcb = uint16_t(mcb + 1 + size);
    }
    // Last, so that the chain can always be found; at ES:BX-2 and ES:BX-1,
    // offsets in 16 bits as the core reads them.
    put(c.image, c.lol.plus(uint16_t(-2)).linear(), std::string{char(first)});
    put(c.image, c.lol.plus(uint16_t(-1)).linear(), std::string{char(first >> 8)});
}

// The word at linear, where the image already holds both its bytes.
void poke_word_within(std::vector<uint8_t>& image, uint32_t linear, uint16_t value)
{
    if (linear + 2 <= image.size()) {
        image[linear] = uint8_t(value);
        image[linear + 1] = uint8_t(value >> 8);
    }
}

}

void decode_fuzz_case(const uint8_t* data, size_t size, fuzz_case& c)
{
    reader in{data, size};
    c.heap_limited = false;
    c.heap_limit = 0;
    c.own_psp = 0;
    c.parent_chosen = false;
    c.names.clear();
    c.image.clear();
    uint8_t flags = in.byte();
    c.lol.segment = in.word();
    c.lol.offset = in.word();
    if (flags & 2) {
        c.heap_limited = true;
        c.heap_limit = in.word();
    }
    if (flags & 4)
        c.own_psp = in.word();
    // Bit 8 counts only together with bit 4, since the parent is written into the PSP at own_psp;
    // alone it consumes no words.
    if ((flags & 12) == 12) {
        c.parent_chosen = true;
        c.parent = in.word();
        c.parent_environment = in.word();
    }
    for (int n = in.byte() % 32; n > 0; --n) {
        std::string name = in.bytes(in.byte());
        c.names.push_back(name.substr(0, name.find('\0')));
    }
    c.input = in.bytes(in.word());
    if (flags & 1)
        decode_chain(in, c);
    else
        decode_chunks(in, c);
    // Done last, because chunks or blocks could overwrite these words and poke_word_within does
    // not grow the image.
    if (c.parent_chosen) {
        poke_word_within(c.image, uint32_t(c.own_psp) * 16 + 0x16, c.parent);
        poke_word_within(c.image, uint32_t(c.parent) * 16 + 0x2C, c.parent_environment);
    }
}

// Takes at most 31 names of at most 255 bytes each, and 65535 bytes of input: a longer length is
// cut to its field while the bytes go out whole. A negative heap_limit means none; 0 is a limit.
void fuzz_writer::header(bool chain, far_address lol, const std::vector<std::string>& names,
                         const std::string& input, int heap_limit, uint16_t own_psp,
                         uint16_t parent, uint16_t parent_environment)
{
    bool chosen = own_psp != 0 && parent != 0;
    byte(uint8_t((chain ? 1 : 0) | (heap_limit >= 0 ? 2 : 0) | (own_psp != 0 ? 4 : 0) | (chosen ? 8 : 0)));
    word(lol.segment);
    word(lol.offset);
    if (heap_limit >= 0)
        word(uint16_t(heap_limit));
    if (own_psp != 0)
        word(own_psp);
    if (chosen) {
        word(parent);
        word(parent_environment);
    }
    byte(uint8_t(names.size()));
    for (const std::string& name : names) {
        byte(uint8_t(name.size()));
        bytes += name;
    }
    word(uint16_t(input.size()));
    bytes += input;
}

void fuzz_writer::chunk(uint32_t linear, const std::string& data)
{
    triple(linear);
    word(uint16_t(data.size()));
    bytes += data;
}

void fuzz_writer::image(const std::vector<uint8_t>& image, uint32_t length)
{
    // Zero runs this short stay inside a chunk: a chunk's own header costs 5 bytes.
    constexpr uint32_t gap = 6;
    uint32_t i = 0;
    while (i < length) {
        if (image[i] == 0) {
            ++i;
            continue;
        }
        uint32_t end = i, zeros = 0;
        while (end < length && zeros < gap && end - i < 0xFFFF)
            zeros = image[end++] == 0 ? zeros + 1 : 0;
        // Trailing zeros are left out: for two nonzero bytes with two zeros between them and six
        // after, end stops at 10 and returns to 4.
        end -= zeros;
        chunk(i, std::string(image.begin() + i, image.begin() + end));
        i = end;
    }
    // Chunks skip zeros at the end, so this one-byte chunk makes the decoded image reach length
    // again.
    if (length > 0 && image[length - 1] == 0)
        chunk(length - 1, std::string(1, '\0'));
}

// data holds at most 255 bytes. decode_chain reads the first control block's segment before the
// first block, and that word is not written here.
void fuzz_writer::block(char signature, uint16_t owner, uint16_t paragraphs, const std::string& data)
{
    byte(uint8_t(signature));
    word(owner);
    word(paragraphs);
    byte(uint8_t(data.size()));
    bytes += data;
}

void fuzz_writer::byte(uint8_t value)
{
    bytes += char(value);
}

void fuzz_writer::word(uint16_t value)
{
    byte(uint8_t(value));
    byte(uint8_t(value >> 8));
}

void fuzz_writer::triple(uint32_t value)
{
    word(uint16_t(value));
    byte(uint8_t(value >> 16));
}
