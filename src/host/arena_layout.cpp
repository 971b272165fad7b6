#include "host/arena_layout.h"

#include <stdexcept>

#include "arena/host/host_memory.h"

uint16_t paragraphs_for(uint32_t bytes)
{
    return uint16_t((bytes + 15) / 16);
}

uint32_t environment_bytes(const env_contents& contents)
{
    uint32_t bytes = 1 + 2 + uint32_t(contents.pathname.size()) + 1;
    for (const std::string& entry : contents.entries)
        bytes += uint32_t(entry.size()) + 1;
    return bytes;
}

arena_layout::arena_layout(uint16_t first_mcb)
    : image(uint32_t(top_segment) * 16, 0), next_mcb(first_mcb)
{
    poke_word(far_address{lol.segment, uint16_t(lol.offset - 2)}.linear(), first_mcb);
}

uint16_t arena_layout::add_block(uint16_t owner, uint16_t paragraphs, char signature)
{
    uint16_t mcb = next_mcb;
    if (uint32_t(mcb) + 1 + paragraphs > top_segment)
        throw std::out_of_range("the blocks do not fit below the top of memory");
    uint32_t at = uint32_t(mcb) * 16;
    image.at(at) = uint8_t(signature);
    poke_word(at + 1, owner);
    poke_word(at + 3, paragraphs);
    next_mcb = uint16_t(mcb + 1 + paragraphs);
    return mcb;
}

uint16_t arena_layout::add_program(uint16_t paragraphs, uint16_t parent_psp)
{
    uint16_t psp = uint16_t(next_mcb + 1);
    uint16_t mcb = add_block(psp, paragraphs);
    uint32_t at = uint32_t(psp) * 16;
    poke(at, "\xCD\x20");  // INT 20h, as every PSP starts
    poke_word(at + 0x02, top_segment);
    poke_word(at + 0x16, parent_psp != 0 ? parent_psp : psp);
    return mcb;
}

uint16_t arena_layout::add_environment(uint16_t owner, uint16_t capacity, const env_contents& contents)
{
    uint16_t mcb = add_block(owner, paragraphs_for(capacity));
    put_environment(mcb, contents);
    return mcb;
}

uint16_t arena_layout::finish()
{
    if (next_mcb >= top_segment)
        throw std::out_of_range("no room for the last block");
    return add_block(0, uint16_t(top_segment - next_mcb - 1), 'Z');
}

void arena_layout::put_environment(uint16_t mcb, const env_contents& contents)
{
    uint32_t at = (uint32_t(mcb) + 1) * 16;
    for (const std::string& entry : contents.entries) {
        poke(at, entry + '\0');
        at += uint32_t(entry.size()) + 1;
    }
    image.at(at) = 0;
    poke_word(at + 1, contents.count);
    poke(at + 3, contents.pathname + '\0');
}

void arena_layout::set_program_environment(uint16_t psp_mcb, uint16_t env_mcb)
{
    poke_word((uint32_t(psp_mcb) + 1) * 16 + 0x2C, uint16_t(env_mcb + 1));
}

void arena_layout::poke(uint32_t linear, const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        image.at(linear + i) = uint8_t(bytes[i]);
}

void arena_layout::poke_word(uint32_t linear, uint16_t value)
{
    image.at(linear) = uint8_t(value);
    image.at(linear + 1) = uint8_t(value >> 8);
}

env_contents default_master()
{
    return {{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$P$G"}, 1, "C:\\COMMAND.COM"};
}

dos_layout::dos_layout(uint16_t capacity, const env_contents& contents, uint16_t gap)
    : master(contents)
{
    system_mcb = arena.add_block(arena_layout::dos_owner, 0x0100);
    shell_mcb = arena.add_program(0x00A0);
    if (gap > 0)
        arena.add_block(0, gap);
    master_mcb = arena.add_environment(uint16_t(shell_mcb + 1), capacity, master);
    arena.set_program_environment(shell_mcb, master_mcb);
}

uint16_t dos_layout::add_shell(uint16_t capacity)
{
    uint16_t psp_mcb = arena.add_program(0x00A0, uint16_t(shell_mcb + 1));
    uint16_t env = arena.add_environment(uint16_t(psp_mcb + 1), capacity, master);
    arena.set_program_environment(psp_mcb, env);
    return env;
}

uint16_t dos_layout::add_old_copy(uint16_t capacity)
{
    return arena.add_environment(0, capacity, master);
}

uint16_t dos_layout::add_short_copy()
{
    uint16_t paragraphs = uint16_t(arena.image.at(uint32_t(master_mcb) * 16 + 3) |
                                   arena.image.at(uint32_t(master_mcb) * 16 + 4) << 8);
    uint16_t mcb = arena.add_block(uint16_t(shell_mcb + 1), uint16_t(paragraphs - 1));
    env_contents first{{}, 1, ""};
    if (!master.entries.empty())
        first.entries.push_back(master.entries[0]);
    arena.put_environment(mcb, first);
    return mcb;
}

uint16_t dos_layout::add_program()
{
    uint16_t env_paragraphs = paragraphs_for(environment_bytes(master));
    uint16_t env = arena.add_block(uint16_t(arena.next_mcb + 1 + env_paragraphs + 1), env_paragraphs);
    arena.put_environment(env, master);
    uint16_t psp_mcb = arena.add_program(0x0100, uint16_t(shell_mcb + 1));
    arena.set_program_environment(psp_mcb, env);
    return psp_mcb;
}

uint16_t dos_layout::add_free(uint16_t paragraphs)
{
    return arena.add_block(0, paragraphs);
}
