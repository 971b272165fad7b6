// qib-arena: make and show memory images for qib.
//
// USAGE:
//     qib-arena new FILE [OPTION...]
//     qib-arena show FILE
static const char usage[] = R"(usage: qib-arena new FILE [OPTION...]
       qib-arena show FILE

new makes an image laid out as MS-DOS lays out memory: DOS's own block,
the command interpreter's PSP block, its master environment, the blocks
asked for below in the order given, and the last block, free, up to 640 KiB.

  --env BYTES          capacity of the master environment (default 256)
  --set NAME=VALUE     an entry of the master environment, in the order given
                       (default COMSPEC=C:\COMMAND.COM PATH=C:\DOS PROMPT=$P$G)
  --empty              a master environment with no entries
  --path PATHNAME      the pathname after the entries (default C:\COMMAND.COM)
  --gap PARAGRAPHS     a free block between the interpreter and its environment
then, after the master environment:
  --shell BYTES        a secondary interpreter with a copy of the environment
  --old-copy BYTES     a free block that still holds a copy of it
  --short-copy         a block that starts like it, one paragraph too small
  --program            another program with its own copy, just large enough
  --free PARAGRAPHS    a free block

show prints the chain of control blocks and the entries of every block
that holds an environment, marking those that qib would edit.
QIB_LOL=SSSS:OOOO names the list of lists for show (default 0080:0026).
)";
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "host/arena_layout.h"
#include "host/image.h"
#include "host/show.h"
#include "process/host/host_process.h"

namespace {

int fail(const std::string& message)
{
    fprintf(stderr, "qib-arena: %s\n", message.c_str());
    return 1;
}

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal: "256" and "0x100" are equal,
// "010" is 8. On false, value stays as it was. limit must not exceed 0xFFFF, or the cast would cut
// the number.
bool number(const char* text, unsigned long limit, uint16_t& value)
{
    char* end = nullptr;
    unsigned long n = strtoul(text, &end, 0);
    // Empty text and trailing characters are refused. A number too large for strtoul comes back as
    // ULONG_MAX, which is above the limit.
    if (*text == 0 || *end != 0 || n > limit)
        return false;
    value = uint16_t(n);
    return true;
}

// The options that shape the master environment, then the blocks after it.
struct request {
    uint16_t capacity = 256;
    uint16_t gap = 0;
    env_contents master = default_master();
    // False while master still holds the default entries; the first --set or --empty drops them
    // and sets this.
    bool entries_given = false;
    // Steps recorded while the options are parsed and run in the same order by lay_out, once a
    // layout exists to add them to.
    std::vector<std::function<void(dos_layout&)>> blocks;
};

// 1 when option is one of the flags that take no value, else 0.
int parse_flag(const std::string& option, request& r)
{
    if (option == "--empty") {
        r.entries_given = true;
        r.master.entries.clear();
    } else if (option == "--short-copy")
        r.blocks.push_back([](dos_layout& d) { d.add_short_copy(); });
    else if (option == "--program")
        r.blocks.push_back([](dos_layout& d) { d.add_program(); });
    else
        return 0;
    return 1;
}

int parse_option(const std::string& option, const char* value, request& r)
{
    uint16_t n = 0;
    bool bytes = number(value, 0xFFF0, n);
    if (option == "--set" && strchr(value, '=') != nullptr) {
        if (!r.entries_given)
            r.master.entries.clear();
        r.entries_given = true;
        r.master.entries.push_back(value);
    } else if (option == "--path")
        r.master.pathname = value;
    else if (option == "--env" && bytes)
        r.capacity = n;
    else if (option == "--gap" && bytes)
        r.gap = n;
    else if (option == "--shell" && bytes)
        r.blocks.push_back([n](dos_layout& d) { d.add_shell(n); });
    else if (option == "--old-copy" && bytes)
        r.blocks.push_back([n](dos_layout& d) { d.add_old_copy(n); });
    else if (option == "--free" && bytes)
        r.blocks.push_back([n](dos_layout& d) { d.add_free(n); });
    else {
        fail("bad option or value: " + option + " " + value + "; see qib-arena --help");
        return -1;
    }
    return 1;
}

int parse(int argc, char** argv, request& r)
{
    // Options start at 3, after the program's name, the verb and FILE.
    for (int i = 3; i < argc; ++i) {
        int flag = parse_flag(argv[i], r);
        if (flag == 1)
            continue;
        // What is no flag needs a value after it. Without this test the last argument would pass
        // the null pointer that ends argv to parse_option.
        if (i + 1 == argc) {
            fail(std::string("bad option or missing value: ") + argv[i]);
            return -1;
        }
        if (parse_option(argv[i], argv[i + 1], r) != 1)
            return -1;
        // Steps over the value; the loop's own step goes over the option.
        ++i;
    }
    return 1;
}

int make(int argc, char** argv)
{
    request r;
    if (parse(argc, argv, r) != 1)
        return 1;
    if (environment_bytes(r.master) > r.capacity)
        return fail("the entries and pathname take " + std::to_string(environment_bytes(r.master)) +
                    " bytes, more than --env " + std::to_string(r.capacity));
    std::vector<uint8_t> image;
    try {
        dos_layout layout(r.capacity, r.master, r.gap);
        for (auto& block : r.blocks)
            block(layout);
        layout.arena.finish();
        image = layout.arena.image;
    } catch (const std::out_of_range&) {
        return fail("the blocks asked for do not fit in 640 KiB");
    }
    std::string error;
    if (save_image(argv[2], image, error) != 1)
        return fail(error);
    return 0;
}

int show(const char* path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (open_arena(path, bytes, error) != 1)
        return fail(error);
    fputs(show_arena(path).c_str(), stdout);
    release_heap();
    return 0;
}

}

int main(int argc, char** argv)
{
    // An empty verb stands for no argument at all and leads to the usage text.
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "new" && argc > 2)
        return make(argc, argv);
    if (verb == "show" && argc == 3)
        return show(argv[2]);
    fputs(usage, verb == "--help" || verb == "-h" ? stdout : stderr);
    // Asking for help succeeds with 0. Wrong usage gives 2, which tells it from the 1 of a command
    // that failed.
    return verb == "--help" || verb == "-h" ? 0 : 2;
}
