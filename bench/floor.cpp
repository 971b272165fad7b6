// qib-floor: the least work an edit of the same blocks could take. It finds
// the blocks qib edits in the image BEFORE, then reads each byte they use
// once, and writes each byte they use in the image AFTER once, through the
// same memory seam as qib. The bench counts the instructions of floor_pass.
//
//     qib-floor BEFORE AFTER
#include <stdio.h>

#include <vector>

#include "linux_tools/image.h"
#include "locate/find_env_blocks.h"
#include "process/host/host_process.h"

namespace {

struct span {
    far_address data;
    uint16_t read;
    uint16_t written;
};

// Bytes an environment block uses: entries, their end, count and pathname.
uint16_t used_bytes(const std::vector<uint8_t>& image, far_address data)
{
    uint32_t at = data.linear();
    uint32_t p = at;
    while (image[p] != 0)
        while (image[p++] != 0) {
        }
    p += 3;
    while (image[p] != 0)
        ++p;
    return uint16_t(p + 1 - at);
}

}

// Kept out of line so that callgrind can count it alone.
__attribute__((noinline)) uint32_t floor_pass(const std::vector<span>& spans)
{
    uint32_t sum = 0;
    for (const span& s : spans) {
        for (uint16_t i = 0; i < s.read; ++i)
            sum += peek_byte(s.data.plus(i));
        for (uint16_t i = 0; i < s.written; ++i)
            poke_byte(s.data.plus(i), uint8_t(sum + i));
    }
    return sum;
}

int main(int argc, char** argv)
{
    std::vector<uint8_t> before, after;
    std::string error;
    if (argc != 3 || load_image(argv[1], before, error) != 1 || load_image(argv[2], after, error) != 1) {
        fprintf(stderr, "usage: qib-floor BEFORE AFTER %s\n", error.c_str());
        return 2;
    }
    std::vector<uint8_t> memory = before;
    attach_image(memory, far_address{0x0080, 0x0026});
    std::vector<span> spans;
    uint32_t bytes = 0;
    envset* root = nullptr;
    if (find_env_blocks(root).happened())
        root = nullptr;
    for (envset* e = root; e != nullptr; e = e->next) {
        spans.push_back({e->data, used_bytes(before, e->data), used_bytes(after, e->data)});
        bytes += spans.back().read + spans.back().written;
    }
    uint32_t sum = floor_pass(spans);
    release_heap();
    printf("%u %u\n", bytes, sum & 1);
    return 0;
}
