#include "harness.h"

#include <ostream>

#include "arena/host/host_memory.h"
#include "command/qib.h"
#include "command/report.h"
#include "linux_tools/host_state.h"
#include "linux_tools/image.h"
#include "locate/find_env_blocks.h"
#include "process/host/host_process.h"

namespace {

qib_result run(std::vector<uint8_t> image, const std::vector<std::string>& names, const std::string& input,
               size_t heap_limit, uint16_t own_psp, far_address lol, bool console)
{
    host_state_guard guard;
    attach_image(image, lol);
    host_arena.own_psp = own_psp;
    // The fresh object drops what an earlier run left in the streams, so it must come before the
    // fields are set.
    host_streams = host_process{};
    host_streams.use_buffers = true;
    host_streams.input = input;
    host_streams.heap_limit = heap_limit;
    host_streams.console = console;

    std::vector<std::string> words{"QIB"};
    words.insert(words.end(), names.begin(), names.end());
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // stay unchanged until qib_main returns.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int status = qib_main(int(words.size()), argv.data());

    // The run has worked on the local image, so this is memory as the command left it.
    return {status, host_streams.error, image, host_arena.faulted, host_streams.input_next};
}

}

qib_result run_qib(std::vector<uint8_t> image, const std::vector<std::string>& names,
                   const std::string& input, size_t heap_limit, uint16_t own_psp, far_address lol)
{
    return run(std::move(image), names, input, heap_limit, own_psp, lol, false);
}

qib_result run_qib_typed(std::vector<uint8_t> image, const std::vector<std::string>& names,
                         const std::string& keys)
{
    return run(std::move(image), names, keys, SIZE_MAX, 0, dosbox_list_of_lists, true);
}

env_view read_env(const std::vector<uint8_t>& image, uint16_t mcb)
{
    // For mcb 0x0100 the data starts at 0x1010. With the single entry A=1, p moves on 4 bytes to
    // the empty string at 0x1014, so the count is at 0x1015 and the pathname at 0x1017.
    size_t p = (size_t(mcb) + 1) * 16;
    auto string_at = [&](size_t at) {
        std::string s;
        while (at + s.size() < image.size() && image[at + s.size()] != 0)
            s += char(image[at + s.size()]);
        return s;
    };
    env_view view;
    for (std::string s; !(s = string_at(p)).empty(); p += s.size() + 1)
        view.entries.push_back(s);
    view.count = uint16_t(image[p + 1] | image[p + 2] << 8);
    view.pathname = string_at(p + 3);
    return view;
}

env_view env(std::vector<std::string> entries, const std::string& pathname, uint16_t count)
{
    // The count stands before the pathname in env_view, the reverse of the parameters here.
    return {std::move(entries), count, pathname};
}

dos_layout master_only(const std::vector<std::string>& entries, uint16_t capacity)
{
    return dos_layout(capacity, env_contents{entries, 1, "C:\\COMMAND.COM"});
}

std::vector<uint8_t> finished(dos_layout& layout)
{
    layout.arena.finish();
    return layout.arena.image;
}

uint16_t word_at(const std::vector<uint8_t>& image, uint32_t linear)
{
    // An address outside the image makes at() throw instead of reading stray memory.
    return uint16_t(image.at(linear) | image.at(linear + 1) << 8);
}

void set_word_at(std::vector<uint8_t>& image, uint32_t linear, uint16_t value)
{
    image.at(linear) = uint8_t(value);
    image.at(linear + 1) = uint8_t(value >> 8);
}

std::vector<uint32_t> changed_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<uint32_t> changed;
    // Only the length that both images share is compared; a longer tail is not reported.
    for (uint32_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            changed.push_back(i);
    return changed;
}

testing::AssertionResult only_blocks_changed(const std::vector<uint8_t>& before,
                                             const std::vector<uint8_t>& after,
                                             const std::vector<uint16_t>& mcbs)
{
    for (uint32_t at : changed_bytes(before, after)) {
        bool inside = false;
        for (uint16_t mcb : mcbs) {
            // The range starts after the control block, so a change to the control block itself
            // counts as outside. For mcb 0x0100 with 16 paragraphs it is 0x1010 up to but not
            // including 0x1110.
            uint32_t data = (uint32_t(mcb) + 1) * 16;
            inside = inside || (at >= data && at < data + word_at(before, mcb * 16u + 3) * 16u);
        }
        if (!inside)
            return testing::AssertionFailure() << "byte " << std::hex << at << " changed outside the blocks";
    }
    return testing::AssertionSuccess();
}

std::string said(failure failed)
{
    if (!failed.happened())
        return "";
    return std::string(message_line(failed.check)) + message_end(failed);
}

blocks_found find_blocks(std::vector<uint8_t> image, far_address lol, uint16_t own_psp)
{
    host_state_guard guard;
    attach_image(image, lol);
    host_arena.own_psp = own_psp;
    host_streams = host_process{};
    host_streams.use_buffers = true;
    blocks_found f;
    envset* root = nullptr;
    f.error = said(find_env_blocks(root));
    // After a failure the list is not walked, and mcbs and sizes stay empty.
    for (envset* e = f.error.empty() ? root : nullptr; e != nullptr; e = e->next) {
        f.mcbs.push_back(uint16_t(e->data.segment - 1));
        f.sizes.push_back(e->size);
    }
    f.faulted = host_arena.faulted;
    return f;
}

std::string test_name(const char* words)
{
    std::string name;
    for (const char* p = words; *p != 0; ++p)
        name += isalnum(uint8_t(*p)) ? *p : '_';
    return name;
}

void PrintTo(const env_view& view, std::ostream* out)
{
    *out << "{";
    for (const std::string& entry : view.entries)
        *out << '"' << entry << "\" ";
    *out << "| count " << view.count << " | \"" << view.pathname << "\"}";
}
