#pragma once
// Runs the command in this process over a memory image, the way qib does,
// and reads environment blocks back out of the result.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "arena/host/host_memory.h"
#include "base/failure.h"
#include "linux_tools/arena_layout.h"

struct qib_result {
    int status;
    std::string error;           // what went to standard error
    std::vector<uint8_t> image;  // memory after the run
    bool faulted;                // something was read or written outside the image
    size_t input_read;           // bytes of standard input taken
};

// own_psp is QIB's own PSP in the image, 0 for none; lol is ES:BX of INT 21h
// function 52h.
qib_result run_qib(std::vector<uint8_t> image, const std::vector<std::string>& names,
                   const std::string& input, size_t heap_limit = SIZE_MAX, uint16_t own_psp = 0,
                   far_address lol = dosbox_list_of_lists);
// The same with standard input the DOS console, where keys are typed.
qib_result run_qib_typed(std::vector<uint8_t> image, const std::vector<std::string>& names,
                         const std::string& keys);

// An environment block as it stands in an image.
struct env_view {
    std::vector<std::string> entries;
    uint16_t count = 0;
    std::string pathname;
    bool operator==(const env_view&) const = default;
};

// Reads the block of the control block at mcb, without the code under test.
env_view read_env(const std::vector<uint8_t>& image, uint16_t mcb);
env_view env(std::vector<std::string> entries, const std::string& pathname = "C:\\COMMAND.COM",
             uint16_t count = 1);

// A one-block arena: DOS's block, the interpreter, and its environment.
dos_layout master_only(const std::vector<std::string>& entries, uint16_t capacity = 256);
std::vector<uint8_t> finished(dos_layout& layout);

// Little-endian words of an image, by linear address.
uint16_t word_at(const std::vector<uint8_t>& image, uint32_t linear);
void set_word_at(std::vector<uint8_t>& image, uint32_t linear, uint16_t value);

// Byte offsets at which two images differ.
std::vector<uint32_t> changed_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Passes when every byte that differs lies in the block of one of mcbs, of
// the size its control block gives in before; never at data + size.
testing::AssertionResult only_blocks_changed(const std::vector<uint8_t>& before,
                                             const std::vector<uint8_t>& after,
                                             const std::vector<uint16_t>& mcbs);

// The line qib ends with for failed, as it writes it; empty when nothing failed.
std::string said(failure failed);

// What find_env_blocks returns over an image.
struct blocks_found {
    std::vector<uint16_t> mcbs;  // root first, then the copies
    std::vector<uint16_t> sizes;
    std::string error;
    bool faulted;
};

blocks_found find_blocks(std::vector<uint8_t> image, far_address lol = dosbox_list_of_lists,
                         uint16_t own_psp = 0);

// A test's name made from a case's words: letters and digits kept, every
// other byte '_'.
std::string test_name(const char* words);

// Prints an env_view in failure messages.
void PrintTo(const env_view& view, std::ostream* out);
