// libFuzzer target: the whole qib command over an arbitrary memory image,
// QIB's own PSP in it, standard input and names (decoded as fuzz_input.h
// describes). On every
// input it checks that
//   - no byte outside the image is read or written;
//   - only bytes inside the collected blocks change, and the byte right
//     after a block (the next control block's signature) never does;
//   - the exit status, the message and every byte of memory are what
//     qib_model predicts: the sorted entries, count and pathname in each
//     block written, the rest of memory as it was.
// A run that ran out of a heap limit may instead fail with its message and
// memory untouched. Any failed check aborts with a description.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arena/host/host_memory.h"
#include "command/qib.h"
#include "fuzz_input.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"
#include "process/host/host_process.h"
#include "qib_model.h"

namespace {

struct run_result {
    int status = 1;
    std::string error;
    host_memory arena;
};

run_result run_qib(const fuzz_case& c, std::vector<uint8_t>& image)
{
    host_state_guard guard;
    host_streams.use_buffers = true;
    host_streams.input = c.input;
    host_streams.heap_limit = c.heap_limited ? c.heap_limit : SIZE_MAX;
    attach_image(image, c.lol);
    host_arena.own_psp = c.own_psp;
    std::vector<std::string> args{"qib"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    run_result r;
    r.status = qib_main(int(args.size()), argv.data());
    r.error = host_streams.error;
    r.arena = host_arena;
    return r;
}

[[noreturn]] void fail(const std::string& what, const model_outcome& expected, const run_result& r)
{
    fprintf(stderr, "fuzz_qib: %s\n", what.c_str());
    fprintf(stderr, "  exit status %d, model %d (check %d)\n", r.status, expected.status, expected.check);
    fprintf(stderr, "  standard error: \"%s\"\n", r.error.c_str());
    size_t shown = std::min<size_t>(expected.blocks.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        const model_block& b = expected.blocks[i];
        fprintf(stderr, "  block: control block %04X, data %04X:0000, %u bytes\n", b.mcb, b.segment, b.size);
    }
    if (shown < expected.blocks.size())
        fprintf(stderr, "  and %zu blocks more\n", expected.blocks.size() - shown);
    abort();
}

std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%05X", value);
    return text;
}

bool inside_block(uint32_t linear, const std::vector<model_block>& blocks)
{
    return std::any_of(blocks.begin(), blocks.end(), [linear](const model_block& b) {
        if (b.comspec_word != 0 && linear - b.comspec_word < 2)
            return true;
        uint32_t at = uint32_t(b.segment) * 16;
        return linear >= at && linear < at + b.size;
    });
}

void check_access(const model_outcome& expected, const run_result& r)
{
    if (r.arena.faulted)
        fail(std::string(r.arena.fault_was_write ? "write" : "read") + " outside the image at linear " +
                 hex(r.arena.fault.linear()),
             expected, r);
}

// The first byte from `from` on where a and b (of one size) differ, or their
// size. Equal stretches are passed over by memcmp, as images reach 1 MiB.
uint32_t next_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t from)
{
    constexpr uint32_t stride = 4096;
    uint32_t size = uint32_t(a.size());
    while (from < size) {
        uint32_t n = std::min(stride, size - from);
        if (memcmp(a.data() + from, b.data() + from, n) != 0)
            break;
        from += n;
    }
    while (from < size && a[from] == b[from])
        ++from;
    return from;
}

// Independent of the predicted contents: where a change may happen at all.
void check_changes(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                   const model_outcome& expected, const run_result& r)
{
    uint32_t size = uint32_t(before.size());
    for (uint32_t i = next_difference(before, after, 0); i < size; i = next_difference(before, after, i + 1)) {
        if (!inside_block(i, expected.blocks))
            fail("byte changed outside every collected block at linear " + hex(i), expected, r);
    }
    for (const model_block& b : expected.blocks) {
        uint32_t end = uint32_t(b.segment) * 16 + b.size;
        if (end < before.size() && before[end] != after[end] && !inside_block(end, expected.blocks))
            fail("byte right after the block at " + hex(end) + " was written", expected, r);
    }
}

bool one_line(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

bool ran_out_of_heap(const fuzz_case& c, const std::vector<uint8_t>& image, const run_result& r)
{
    return c.heap_limited && r.status == 1 && next_difference(image, c.image, 0) == image.size() &&
           one_line(r.error) &&
           r.error.find("Out of memory") != std::string::npos;
}

std::string message_end(const model_outcome& expected)
{
    if (!expected.names_segment)
        return ") - ";
    char text[16];
    snprintf(text, sizeof text, " at %04X!\n", expected.segment);
    return text;
}

void check_message(const model_outcome& expected, const run_result& r)
{
    const std::string& e = r.error;
    if (expected.help) {
        if (e.rfind("USAGE:\n\tQIB env_var [env_var . . .]\n", 0) != 0 || e.size() < 2 ||
            e.substr(e.size() - 2) != "\n\n")
            fail("help text expected", expected, r);
    } else if (expected.check == 0) {
        if (!e.empty())
            fail("no message expected", expected, r);
    } else {
        std::string tail = message_end(expected);
        if (!one_line(e) || e.find("( " + std::to_string(expected.check) + " ) - ") == std::string::npos ||
            e.find(tail) == std::string::npos || (!expected.names_segment && e.find(" at ") != std::string::npos))
            fail("one line naming check " + std::to_string(expected.check) + " expected", expected, r);
    }
}

void check_outcome(const fuzz_case& c, const std::vector<uint8_t>& image, const model_outcome& expected,
                   const run_result& r)
{
    if (ran_out_of_heap(c, image, r))
        return;
    if (r.status != expected.status)
        fail("exit status differs from the model's", expected, r);
    uint32_t at = next_difference(image, expected.image, 0);
    if (at < image.size())
        fail("memory differs from the model's at linear " + hex(at) + ": " + std::to_string(image[at]) +
                 " where " + std::to_string(expected.image[at]) + " was expected",
             expected, r);
    check_message(expected, r);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept from one input to the next, so that images reuse their memory.
    static fuzz_case c;
    static model_outcome expected;
    static std::vector<uint8_t> image;
    decode_fuzz_case(data, size, c);
    predict_run(c, expected);
    image.assign(c.image.begin(), c.image.end());
    run_result r = run_qib(c, image);
    check_access(expected, r);
    check_changes(c.image, image, expected, r);
    check_outcome(c, image, expected, r);
    return 0;
}
