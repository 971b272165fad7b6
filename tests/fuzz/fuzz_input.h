#pragma once
// How fuzz_qib reads one fuzz input: a short header (the list of lists, an
// optional heap limit, QIB's own PSP, the names, standard input), then the
// memory image. All numbers are little-endian.
//
//   bytes  field
//   1      flags: bit 0 the image is a chain of blocks (else chunks),
//                 bit 1 a heap limit follows,
//                 bit 2 QIB's own PSP follows (else it has none),
//                 bit 3 QIB's parent and its environment follow
//   2, 2   ES:BX of INT 21h function 52h: segment, then offset
//   2      heap limit in bytes (only with flag bit 1)
//   2      QIB's own PSP, a segment (only with flag bit 2)
//   2, 2   QIB's parent, then the environment it names (only with flag
//          bits 2 and 3): once the image is made they go into the word at
//          16h of QIB's PSP and the word at 2Ch of the parent's, where the
//          image holds those words
//   1      number of names, modulo 32
//          per name: 1 byte of length, then the name (a NUL ends it early)
//   2      length of standard input, then its bytes
//   ...    the image
//
// Chunk image: repeated (3 bytes linear address, 2 bytes length, the bytes).
// The image is zero up to the end of the last chunk, so any image up to the
// whole address space can be written, in pieces placed where they belong.
//
// Chain image: 2 bytes, the first control block's segment, stored in the
// word before ES:BX; then per block 1 byte signature, 2 owner, 2 size in
// paragraphs, 1 byte of length and that many bytes of data. Each control
// block goes where the one before it says (s + 1 + size, in 16 bits), so
// block sizes can change without breaking the chain. The image ends with the
// block that ends highest.
//
// Fields cut short by the end of the input read as zero; lengths are cut to
// what is left.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "arena/memory.h"

struct fuzz_case {
    far_address lol{0, 0};
    bool heap_limited = false;
    uint16_t heap_limit = 0;
    uint16_t own_psp = 0;  // 0 for none
    bool parent_chosen = false;
    uint16_t parent = 0;              // with parent_chosen
    uint16_t parent_environment = 0;  // with parent_chosen
    std::vector<std::string> names;
    std::string input;
    std::vector<uint8_t> image;
};

// Largest image a fuzz input may make: all that segment:offset reaches.
constexpr uint32_t fuzz_image_limit = 0x10FFF0;

// Fills c from the input. c's image keeps its capacity from one input to the
// next: allocating a fresh megabyte for every run would cost more than the run.
void decode_fuzz_case(const uint8_t* data, size_t size, fuzz_case& c);

// The other way, for seeds: the header as decode_fuzz_case reads it.
struct fuzz_writer {
    std::string bytes;

    // heap_limit below 0 for none; own_psp 0 for none; parent 0 for the one
    // the image holds.
    void header(bool chain, far_address lol, const std::vector<std::string>& names,
                const std::string& input, int heap_limit = -1, uint16_t own_psp = 0,
                uint16_t parent = 0, uint16_t parent_environment = 0);
    // One chunk of a chunk image.
    void chunk(uint32_t linear, const std::string& data);
    // The first length bytes of image, as chunks of the runs that are not
    // zero; the last chunk ends at length, so the image does too.
    void image(const std::vector<uint8_t>& image, uint32_t length);
    // A block of a chain image, after the first control block's segment.
    void block(char signature, uint16_t owner, uint16_t paragraphs, const std::string& data);
    void byte(uint8_t value);
    void word(uint16_t value);
    void triple(uint32_t value);
};
