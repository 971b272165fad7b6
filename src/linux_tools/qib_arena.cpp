// qib-arena: make and show memory images for qib.
// QIB_VERSION, the project's version, comes from the build.
//
// USAGE:
//     qib-arena new FILE [OPTION...]
//     qib-arena show FILE
static const char usage[] = R"(usage: qib-arena new FILE [OPTION...]
       qib-arena show FILE

new makes an image laid out as a DOS lays out memory: DOS's own blocks,
the command interpreter's PSP block and its master environment, the blocks
asked for below in the order given, then QIB as DOS starts it (its
environment, a copy of the master's, and its PSP block, whose parent is the
interpreter or the shell of --command-c), and the last block, free, up to
640 KiB. It prints the settings for qib on one line: QIB_PSP=SSSS, and
QIB_LOL=SSSS:OOOO when the list of lists is not at 0080:0026.

  --layout NAME        where the interpreter and its environment lie:
                         msdos     DOS's block, the PSP block, the environment
                                   (MS-DOS 3 to 6; the default)
                         dosbox    the PSP and environment blocks below the
                                   chain's first block, which is DOS's, then a
                                   free block and one owned by 0040 (DOSBox 0.74)
                         dosbox-x  DOS's block, the environment, the PSP block
                         msdos2    two blocks of DOS's, the PSP block naming no
                                   environment, the environment without count
                                   or pathname (MS-DOS 2)
                         msdos4    DOS's block, the PSP block, AUTOEXEC.BAT's
                                   batch segment, then the environment that
                                   the PSP names, its entries followed by
                                   leftover bytes (MS-DOS 4.00 while
                                   AUTOEXEC.BAT runs)
                         4dos      FreeDOS's two blocks, the 96 bytes the kernel
                                   gave 4DOS, its PSP block, then the
                                   environment it names, with CMDLINE among
                                   the entries and a count of 1 and "4DOS"
                                   after them
                         svarcom   the EDR-DOS kernel's block, then at the
                                   top of memory a batch file's block, the
                                   environment with COMSPEC last, and
                                   SvarCOM's resident part, whose word at
                                   1CEh names COMSPEC's value there
  --env BYTES          capacity of the master environment (default 256)
  --set NAME=VALUE     an entry of the master environment, in the order given
                       (default COMSPEC=C:\COMMAND.COM PATH=C:\DOS PROMPT=$P$G)
  --empty              a master environment with no entries
  --path PATHNAME      the pathname after the entries (default C:\COMMAND.COM)
  --gap PARAGRAPHS     a free block right before the master environment
then, after the interpreter's blocks:
  --shell BYTES        a secondary interpreter with a copy of the environment
  --old-copy BYTES     a free block that still holds a copy of it
  --short-copy         a block that starts like it, one paragraph too small
  --program            another program with its own copy, just large enough
  --free PARAGRAPHS    a free block
  --command-c          a secondary shell that runs QIB, as DOSBox 0.74's
                       COMMAND /C: a 160-byte copy of the environment, then
                       its PSP block, whose parent is the interpreter, or the
                       shell of the --command-c before it; QIB's parent is
                       then this shell. Under --layout svarcom, SvarCOM's:
                       a resident part of its own below the last one's
                       blocks, keeping its low copy as its environment

show prints the chain of control blocks and the entries of every block
that holds an environment, marking those that qib would edit (the
environment of QIB's parent among them) and QIB's own, which it leaves
alone, and says which rule found the master environment. Like qib, it reads
QIB_LOL=SSSS:OOOO (the list of lists, default 0080:0026) and QIB_PSP=SSSS
(QIB's own PSP, from which the interpreter and the environment it names
are found, and which names QIB's own environment).

qib-arena )" QIB_VERSION "\n";
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "linux_tools/arena_layout.h"
#include "linux_tools/image.h"
#include "linux_tools/show.h"
#include "process/host/host_process.h"

namespace {

int fail(const std::string& message)
{
    fprintf(stderr, "qib-arena: %s\n", message.c_str());
    return 1;
}

bool number(const char* text, unsigned long limit, uint16_t& value)
{
    char* end = nullptr;
    unsigned long n = strtoul(text, &end, 0);
    if (*text == 0 || *end != 0 || n > limit)
        return false;
    value = uint16_t(n);
    return true;
}

// The options that shape the master environment, then the blocks after it.
struct request {
    layout_kind kind = layout_kind::msdos;
    uint16_t capacity = 256;
    uint16_t gap = 0;
    env_contents master = default_master();
    bool entries_given = false;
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
    else if (option == "--command-c")
        r.blocks.push_back([](dos_layout& d) { d.add_command_c(); });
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
    else if (option == "--layout" && parse_layout_kind(value, r.kind))
        return 1;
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
    for (int i = 3; i < argc; ++i) {
        int flag = parse_flag(argv[i], r);
        if (flag == 1)
            continue;
        if (i + 1 == argc) {
            fail(std::string("bad option or missing value: ") + argv[i]);
            return -1;
        }
        if (parse_option(argv[i], argv[i + 1], r) != 1)
            return -1;
        ++i;
    }
    return 1;
}

// What qib needs to find its way in the image, as shell settings.
std::string settings_for(const arena_layout& arena, uint16_t qib_psp)
{
    std::string line;
    if (arena.lol != dosbox_list_of_lists)
        line = "QIB_LOL=" + format_far_address(arena.lol) + " ";
    return line + "QIB_PSP=" + format_segment(qib_psp);
}

// The image the request asks for, and qib's settings for it; -1 when it does not fit.
int lay_out(const request& r, std::vector<uint8_t>& image, std::string& settings)
{
    try {
        dos_layout layout(r.capacity, r.master, r.gap, r.kind);
        for (auto& block : r.blocks)
            block(layout);
        uint16_t qib_psp = layout.add_qib();
        layout.arena.finish();
        image = layout.arena.image;
        settings = settings_for(layout.arena, qib_psp);
    } catch (const std::out_of_range&) {
        return -1;
    }
    return 1;
}

int make(int argc, char** argv)
{
    request r;
    if (parse(argc, argv, r) != 1)
        return 1;
    uint32_t needed = environment_bytes(kept_by(r.kind, r.master));
    if (needed > r.capacity)
        return fail("the entries and pathname take " + std::to_string(needed) +
                    " bytes, more than --env " + std::to_string(r.capacity));
    std::vector<uint8_t> image;
    std::string settings;
    if (lay_out(r, image, settings) != 1)
        return fail("the blocks asked for do not fit in 640 KiB");
    std::string error;
    if (save_image(argv[2], image, error) != 1)
        return fail(error);
    printf("%s\n", settings.c_str());
    return 0;
}

int show(const char* path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (open_arena(path, bytes, error) != 1)
        return fail(error);
    if (!chain_starts())
        return fail(std::string(path) + " is not a memory image: no control block where the list of lists at " +
                    format_far_address(list_of_lists()) + " points");
    fputs(show_arena(path).c_str(), stdout);
    release_heap();
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "new" && argc > 2)
        return make(argc, argv);
    if (verb == "show" && argc == 3)
        return show(argv[2]);
    fputs(usage, verb == "--help" || verb == "-h" ? stdout : stderr);
    return verb == "--help" || verb == "-h" ? 0 : 2;
}
