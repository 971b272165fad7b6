#include "linux_tools/show.h"

#include <stdio.h>

#include <map>
#include <set>

#include "arena/host/host_memory.h"
#include "arena/mcb.h"
#include "arena/psp.h"
#include "command/report.h"
#include "linux_tools/image.h"
#include "locate/resident_part.h"
#include "locate/find_env_blocks.h"
#include "locate/find_root.h"
#include "process/host/host_process.h"

namespace {

// The name that DOS from 4.00 on keeps in a program's control block (bytes
// 8 to 15, NUL-padded), when it reads as one; empty otherwise.
std::string program_name(uint16_t mcb)
{
    std::string name;
    for (uint16_t i = 8; i < 16; ++i) {
        uint8_t c = peek_byte(far_address(mcb, i));
        if (c == 0)
            break;
        if (c <= 0x20 || c >= 0x7F)
            return "";
        name += char(c);
    }
    return name;
}

// Data segments of the blocks that programs name as their environment.
std::set<uint16_t> program_environments()
{
    std::set<uint16_t> found;
    mcb_walk walk;
    while (walk.next()) {
        if (uint16_t program = psp_of_block(walk.segment))
            found.insert(psp_environment(program));
    }
    return found;
}

// The line that qib ends with for failed, as it writes it but for the line feed.
std::string message_of(failure failed)
{
    std::string line = std::string(message_line(failed.check)) + message_end(failed);
    line.pop_back();
    return line;
}

// The entries of the block, read as qib reads the blocks it edits.
std::string entries_of(uint16_t mcb)
{
    envset* e = envset::create(mcb_data(mcb), mcb_bytes(mcb));
    failure failed = e != nullptr ? e->read_block(nullptr) : failure(locate_check::no_memory_for_block, uint16_t(mcb + 1));
    if (failed.happened())
        return "           (not a readable environment: " + message_of(failed) + ")\n";
    // The entries as they stand in the block, which read_block found to end
    // inside it: span bytes with their empty string.
    std::string out;
    for (uint16_t p = 0; p + 1u < e->span;) {
        std::string entry(far_length(mcb_data(mcb).plus(p), uint16_t(e->span - p)), '\0');
        far_read(entry.data(), mcb_data(mcb).plus(p), uint16_t(entry.size()));
        bool empty = entry.find('=') == entry.size() - 1;
        out += "           " + entry + (empty ? "  (no value: qib leaves it out)" : "") + "\n";
        p = uint16_t(p + entry.size() + 1);
    }
    uint16_t used = e->span;
    std::string in_use = std::to_string(e->size) + " bytes in use)\n";
    if (e->ending == block_ending::entries_only)
        return out + "           (entries only: what follows them is no count and pathname, " +
               std::to_string(used) + " of " + in_use;
    if (e->ending == block_ending::count_only)
        return out + "           (count 0, nothing read after it, " + std::to_string(used + 2) + " of " + in_use;
    used = uint16_t(used + 2 + std::string(e->pathname).size() + 1);
    return out + "           (count " + std::to_string(e->count) + ", pathname \"" + e->pathname +
           "\", " + std::to_string(used) + " of " + in_use;
}

// The blocks qib would edit, and what stops it when it would not.
struct marks {
    root_search found;
    uint16_t root = 0;  // with root_set
    std::set<uint16_t> copies;
    std::map<uint16_t, block_reason::type> reasons;  // why each edited block was taken
    std::map<uint16_t, far_address> comspec_words;  // by the edited block's control block
    uint16_t parent_environment = 0;  // the copy that QIB's parent names, when edited
    envset* root_set = nullptr;
    std::string stop;  // the message qib would stop with; empty when none

    bool has_root() const { return root_set != nullptr; }
    bool edits(uint16_t mcb) const { return (has_root() && mcb == root) || copies.count(mcb); }
};

// The environment of QIB's parent, where qib edits it as such; 0 when none.
uint16_t parent_environment_of(const envset& root)
{
    psp_climb climb;
    return climb.next() ? waiting_environment(root, climb.psp) : 0;
}

marks find_marks()
{
    marks m;
    find_root(m.found);
    failure failed = find_env_blocks(m.root_set);
    if (failed.happened()) {
        m.root_set = nullptr;
        m.stop = message_of(failed) + "\n";
        return m;
    }
    m.root = uint16_t(m.root_set->data.segment - 1);
    const envset* like = nullptr;
    for (envset* e = m.root_set; e != nullptr; like = e, e = e->next) {
        if (e != m.root_set)
            m.copies.insert(uint16_t(e->data.segment - 1));
        m.reasons[uint16_t(e->data.segment - 1)] = e->reason;
        // Each block is read as qib reads it, which also finds its word.
        failure failed = e->read_block(like);
        if (!failed.happened())
            failed = find_comspec_word(*e);
        if (failed.happened() && m.stop.empty())
            m.stop = message_of(failed) + "\n";
        if (e->comspec_word.segment != 0)
            m.comspec_words[uint16_t(e->data.segment - 1)] = e->comspec_word;
    }
    uint16_t named = parent_environment_of(*m.root_set);
    if (m.copies.count(named))
        m.parent_environment = named;
    return m;
}

// A block that starts like the master environment but is smaller.
bool passed_over(uint16_t mcb, const marks& m)
{
    return m.root_set != nullptr && !m.edits(mcb) &&
           examine_copy(*m.root_set, mcb) == copy_verdict::too_small;
}

std::string describe(uint16_t mcb, const marks& m, const std::set<uint16_t>& environments)
{
    uint16_t owner = mcb_owner(mcb);
    std::string name = program_name(mcb);
    std::string what = owner == 0 ? "free"
                     : owner == mcb_dos_owner ? "DOS"
                     : psp_of_block(mcb) != 0 ? "program, PSP " + format_segment(owner) +
                                             (name.empty() ? "" : " (" + name + ")") +
                                             (is_resident_part(owner) ? ", SvarCOM's resident part" : "")
                     : environments.count(uint16_t(mcb + 1)) ? "environment of " + format_segment(owner)
                     : "owned by " + format_segment(owner);
    if (m.has_root() && mcb == m.root)
        return what + "  << master environment: qib edits it";
    if (m.edits(mcb)) {
        std::string parent = mcb == m.parent_environment ? " (QIB's parent)" : "";
        switch (m.reasons.at(mcb)) {
        case block_reason::master:
        case block_reason::copy: return what + "  << copy of the master environment: qib edits it";
        case block_reason::waiting_shell:
            return what + "  << environment of an interpreter that waits for QIB's run" + parent +
                   ": qib edits it, whatever its capacity";
        case block_reason::waiting_program:
            return what + "  << environment of a program that waits for QIB's run" + parent +
                   ", no interpreter: qib edits it only where the values fit";
        }
    }
    if (mcb == own_environment())
        return what + "  -- QIB's own environment: freed as QIB ends, not edited";
    if (passed_over(mcb, m))
        return what + "  -- starts like the master environment, but its " +
               std::to_string(mcb_bytes(mcb)) + " bytes are less than the master's " +
               std::to_string(m.root_set->size) + ": passed over";
    return what;
}

// What qib does with the word of SvarCOM's resident part that names
// COMSPEC's value in the block; empty for a block without one.
std::string comspec_word_line(uint16_t mcb, const marks& m)
{
    auto found = m.comspec_words.find(mcb);
    if (found == m.comspec_words.end())
        return "";
    const far_address& word = found->second;
    return "           (COMSPEC word of the resident part at " + format_far_address(word) + " = " +
           format_segment(peek_word(word)) + ": qib makes it name COMSPEC's value as it writes the block)\n";
}

bool shows_entries(uint16_t mcb, const marks& m, const std::set<uint16_t>& environments)
{
    return m.edits(mcb) || environments.count(uint16_t(mcb + 1)) || passed_over(mcb, m) ||
           mcb == own_environment();
}

std::string block_line(uint16_t s, const std::string& what)
{
    char line[64];
    uint8_t sig = mcb_signature(s);
    snprintf(line, sizeof line, "  %04X  %c    %04X   %04X  %6u  ", s,
             sig >= 0x20 && sig < 0x7F ? sig : '?', mcb_owner(s), mcb_size(s),
             unsigned(mcb_size(s)) * 16);
    return line + what + "\n";
}

std::string refusal_text(const root_search& r)
{
    if (r.refusal == position_refusal::no_block)
        return "no block at the position: the chain ends before an owned one";
    std::string owner = format_segment(mcb_owner(r.position_mcb));
    switch (r.refusal) {
    case position_refusal::unexamined:
    case position_refusal::taken:
    case position_refusal::no_block: return "";
    case position_refusal::named_another:
        return "the block at the position, " + format_segment(r.position_mcb) + ", is not taken: its owner " + owner +
               " names " + format_segment(psp_environment(mcb_owner(r.position_mcb))) + " at 2Ch as its environment";
    case position_refusal::no_entries:
        return "the block at the position, " + format_segment(r.position_mcb) +
               ", is not taken: it starts with the empty string, so it is no environment its owner keeps";
    case position_refusal::owner_not_program:
        return "the block at the position, " + format_segment(r.position_mcb) + ", is not taken: its owner " + owner +
               " is not a loaded program";
    case position_refusal::owner_not_shell:
        return "the block at the position, " + format_segment(r.position_mcb) + ", is not taken: its owner " + owner +
               " is not its own parent, so not the interpreter";
    case position_refusal::psp_block:
        return "the block at the position, " + format_segment(r.position_mcb) + ", is not taken: it is the PSP block of " +
               owner + ", not an environment";
    }
    return "";
}

// Which rule found the master environment, and why the block at the position was refused.
std::string rule_lines(const marks& m)
{
    const root_search& r = m.found;
    std::string out = "master environment: ";
    std::string shell = "the interpreter's PSP " + format_segment(r.shell) + ", reached from QIB's PSP " + format_segment(own_psp());
    switch (r.rule) {
    case root_rule::position:
        out += format_segment(r.mcb) + ", by position: the first block in use from the chain's third block on";
        break;
    case root_rule::environment:
        out += format_segment(r.mcb) + ", through the environment word: " + shell + ", names " +
               format_segment(psp_environment(r.shell)) + " at 2Ch";
        break;
    case root_rule::owned_block:
        out += format_segment(r.mcb) + ", the first block the interpreter owns after its PSP block: " + shell +
               ", names none at 2Ch";
        break;
    case root_rule::none:
        out += r.broken ? "none: the chain is broken" : own_psp() == 0 ? "none (no QIB_PSP to start from)" : "none";
        if (r.shell != 0 && psp_environment(r.shell) != 0)
            out += ": " + shell + ", names " + format_segment(psp_environment(r.shell)) +
                   " at 2Ch, which is no control block inside memory that it owns";
        break;
    }
    out += "\n";
    if (r.refusal != position_refusal::taken && r.refusal != position_refusal::unexamined)
        out += refusal_text(r) + "\n";
    if (r.empty_owned_mcb != 0)
        out += "the first block the interpreter owns after its PSP block, " + format_segment(r.empty_owned_mcb) +
               ", is not taken: it starts with the empty string, so it is no environment\n";
    if (!m.stop.empty())
        out += "qib would stop: " + m.stop;
    return out;
}

// The chain as far as a walk goes: to the block marked last, out of memory, or a broken block.
// met gets every block the walk lists.
std::string chain_lines(const marks& m, const std::set<uint16_t>& environments, std::set<uint16_t>& met)
{
    std::string out = "\n  MCB   sig  owner  paras   bytes  block\n";
    mcb_walk walk{};
    while (walk.next()) {
        uint16_t s = walk.segment;
        met.insert(s);
        out += block_line(s, describe(s, m, environments));
        if (shows_entries(s, m, environments))
            out += entries_of(s) + comspec_word_line(s, m);
    }
    if (walk.broken)
        out += block_line(walk.segment, "<< broken: neither 'M' nor 'Z'; no walk goes past it");
    else if (!mcb_is_last(walk.segment))
        out += "  (the chain leaves memory here)\n";
    return out;
}

}

bool chain_starts()
{
    return first_mcb_in_memory() && mcb_is_valid(first_mcb());
}

std::string show_arena(const std::string& path)
{
    std::string out = path + ": " + std::to_string(host_arena.length) + " bytes, list of lists at " +
                      format_far_address(list_of_lists()) + ", first control block " + format_segment(first_mcb());
    if (own_psp() != 0)
        out += ", QIB's PSP " + format_segment(own_psp());
    out += "\n";
    marks m = find_marks();
    out += rule_lines(m);
    std::set<uint16_t> environments = program_environments();
    if (m.found.shell != 0)
        environments.insert(psp_environment(m.found.shell));
    std::set<uint16_t> met;
    out += chain_lines(m, environments, met);
    // DOSBox keeps its first shell's environment below the chain, 4DOS and
    // FreeCOM theirs in upper memory that the chain may not reach.
    std::set<uint16_t> edited = m.copies;
    if (m.has_root())
        edited.insert(m.root);
    std::string outside;
    for (uint16_t mcb : edited) {
        if (!met.count(mcb))
            outside += block_line(mcb, describe(mcb, m, environments)) + entries_of(mcb) + comspec_word_line(mcb, m);
    }
    if (!outside.empty())
        out += "  outside the chain:\n" + outside;
    return out;
}
