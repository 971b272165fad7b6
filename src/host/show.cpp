#include "host/show.h"

#include <stdio.h>

#include <set>

#include "locate/find_env_blocks.h"
#include "arena/mcb.h"
#include "base/report.h"
#include "host/image.h"
#include "process/host/host_process.h"

namespace {

std::string hex4(uint16_t value)
{
    char text[5];
    snprintf(text, sizeof text, "%04X", value);
    return text;
}

bool is_program(uint16_t mcb)
{
    return mcb_owner(mcb) == uint16_t(mcb + 1);
}

// Data segments of the blocks that programs name as their environment.
std::set<uint16_t> program_environments(uint16_t first)
{
    std::set<uint16_t> found;
    mcb_walk walk{first};
    do {
        if (is_program(walk.segment) && mcb_size(walk.segment) >= 0x2E / 16 + 1)
            found.insert(peek_word({uint16_t(walk.segment + 1), 0x2C}));
    } while (mcb_signature(walk.segment) < 'Z' && walk.advance());
    return found;
}

std::string entries_of(uint16_t mcb)
{
    envset* e = envset::create(mcb_data(mcb), mcb_bytes(mcb));
    if (e == nullptr || e->read_block(nullptr) != 1)
        return "           (not a readable environment)\n";
    std::string out;
    for (string_node* node = e->strings; node != nullptr; node = node->next)
        out += std::string("           ") + node->text + "\n";
    uint16_t used = 0;
    for (string_node* node = e->strings; node != nullptr; node = node->next)
        used = uint16_t(used + std::string(node->text).size() + 1);
    used = uint16_t(used + 1 + 2 + std::string(e->pathname).size() + 1);
    out += "           (count " + std::to_string(e->count) + ", pathname \"" + e->pathname +
           "\", " + std::to_string(used) + " of " + std::to_string(e->size) + " bytes in use)\n";
    return out;
}

struct marks {
    uint16_t root = 0;
    std::set<uint16_t> copies;
    envset* root_set = nullptr;
};

marks find_marks()
{
    marks m;
    m.root_set = find_env_blocks();
    if (m.root_set == nullptr)
        return m;
    m.root = uint16_t(m.root_set->data.segment - 1);
    for (envset* e = m.root_set->next; e != nullptr; e = e->next)
        m.copies.insert(uint16_t(e->data.segment - 1));
    return m;
}

// A block that starts like the master environment but is smaller.
bool passed_over(uint16_t mcb, const marks& m)
{
    return m.root_set != nullptr && examine_copy(*m.root_set, mcb) == copy_verdict::too_small;
}

std::string describe(uint16_t mcb, const marks& m, const std::set<uint16_t>& environments)
{
    uint16_t owner = mcb_owner(mcb);
    std::string what = owner == 0 ? "free"
                     : owner == 0x0008 ? "DOS"
                     : is_program(mcb) ? "program, PSP " + hex4(owner)
                     : environments.count(uint16_t(mcb + 1)) ? "environment of " + hex4(owner)
                     : "owned by " + hex4(owner);
    if (mcb == m.root)
        return what + "  << master environment: qib edits it";
    if (m.copies.count(mcb))
        return what + "  << copy of the master environment: qib edits it";
    if (passed_over(mcb, m))
        return what + "  -- starts like the master environment, but its " +
               std::to_string(mcb_bytes(mcb)) + " bytes are less than the master's " +
               std::to_string(m.root_set->size) + ": passed over";
    return what;
}

bool shows_entries(uint16_t mcb, const marks& m, const std::set<uint16_t>& environments)
{
    return mcb == m.root || m.copies.count(mcb) || environments.count(uint16_t(mcb + 1)) ||
           passed_over(mcb, m);
}

}

std::string show_arena(const std::string& path)
{
    far_address lol = list_of_lists();
    std::string out = path + ": " + std::to_string(memory_size()) + " bytes, list of lists at " +
                      format_far_address(lol);
    if (!first_mcb_in_memory())
        return out + ", first control block outside the image\n";
    uint16_t first = first_mcb();
    out += ", first control block " + hex4(first) + "\n\n  MCB   sig  owner  paras   bytes  block\n";
    marks m = find_marks();
    std::set<uint16_t> environments = program_environments(first);
    mcb_walk walk{first};
    do {
        uint16_t s = walk.segment;
        char line[64];
        uint8_t sig = mcb_signature(s);
        snprintf(line, sizeof line, "  %04X  %c    %04X   %04X  %6u  ", s,
                 sig >= 0x20 && sig < 0x7F ? sig : '?', mcb_owner(s), mcb_size(s),
                 unsigned(mcb_size(s)) * 16);
        out += line + describe(s, m, environments) + "\n";
        if (shows_entries(s, m, environments))
            out += entries_of(s);
    } while (mcb_signature(walk.segment) < 'Z' && walk.advance());
    if (mcb_signature(walk.segment) < 'Z')
        out += "  (the chain leaves memory here)\n";
    return out;
}
