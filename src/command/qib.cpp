// qib: capture lines of standard input as environment variables.
//
// USAGE:
//     QIB env_var [env_var . . .]
//
// Reads one line of standard input per name and stores NAME=line in the
// command interpreter's master environment and in every copy of it. An empty
// line removes the name. Exit status 0 when every block was written, else 1.
#include "command/qib.h"

#include "base/bytes.h"
#include "base/report.h"
#include "command/line_reader.h"
#include "locate/find_env_blocks.h"
#include "process/heap.h"
#include "process/process.h"

namespace {

enum {
    entry_bytes = 256,
    line_bytes = 128,
    // A name, its '=', the longest line and the NUL must fit the entry buffer.
    longest_name = entry_bytes - 1 - (line_bytes - 1) - 1
};

void show_help()
{
    write_error("USAGE:\n\tQIB env_var [env_var . . .]\n\n"
                "Where the env_var params specify environment variable to set.\n"
                "\tThe values to be placed in them are derived from standard\n"
                "input.  The purpose of QIB is to allow keyboard input, or the\n"
                "output of other programs, to be captured as environment variables\n"
                "for subsequent use during batch file processing.\n"
                "\n");
}

// The name, upper-cased, and its '=': what the name's entry starts with.
// Returns the position after the '='.
char* make_key(char* entry, const char* name)
{
    for (; *name != 0; ++name)
        *entry++ = *name >= 'a' && *name <= 'z' ? char(*name - 'a' + 'A') : *name;
    *entry++ = '=';
    *entry = 0;
    return entry;
}

// The keys of the names, NAME= each, up to a null. Null with a message for
// a name that no SET can make, or when memory runs out, which leaves the
// later names still checked.
const char** make_keys(int argc, char** argv)
{
    const char** keys = static_cast<const char**>(allocate(argc * sizeof(const char*)));
    char key[entry_bytes];
    for (int i = 1; i < argc; ++i) {
        // No SET can name such a variable.
        if (argv[i][0] == 0 || argv[i][0] == '=') {
            report(check::name_empty);
            return NULL;
        }
        if (text_length(argv[i]) > longest_name) {
            report(check::name_too_long);
            return NULL;
        }
        if (keys == NULL)
            continue;
        make_key(key, argv[i]);
        // A name's key ends at its first '=', as the entry's name does.
        key[name_length(key) + 1] = 0;
        if ((keys[i - 1] = make_text(key)) == NULL)
            keys = NULL;
    }
    if (keys == NULL)
        report(check::no_memory_for_entry);
    return keys;
}

// Reads every block, each after the one before it, and gives each list an
// entry for every name it lacks: a list they would take past the entries'
// limit is refused before any input is read.
int read_blocks(envset* blocks, const char* const* keys)
{
    const envset* like = NULL;
    for (envset* e = blocks; e != NULL; like = e, e = e->next) {
        if (e->read_block(like) != 1 || (e->shares == NULL && e->add_names(keys) != 1))
            return -1;
    }
    return 1;
}

// Gives every block NAME=line for the name; -1 with a message when memory
// or a list runs out, or for a line that holds a NUL, since no value can:
// it would cut the value short without a word.
int store_line(envset* blocks, char* entry, char* line, int length)
{
    if (length < 0)
        length = 0;
    else if (text_length(line) < uint16_t(length)) {
        report(check::nul_in_line);
        return -1;
    }
    const char* text = make_text(entry);
    if (text == NULL) {
        report(check::no_memory_for_entry);
        return -1;
    }
    // A block that shares another's list gets the line with it.
    for (envset* e = blocks; e != NULL; e = e->next) {
        if (e->shares == NULL && e->set_string(text, uint16_t(line - entry + length)) != 1)
            return -1;
    }
    return 1;
}

}

bool asks_for_help(int argc, char** argv)
{
    return argc < 2 || argv[1][0] == '?';
}

int qib_main(int argc, char** argv)
{
    if (asks_for_help(argc, argv)) {
        show_help();
        return 1;
    }
    // Names that no SET can make are refused before any block is read.
    const char** keys = make_keys(argc, argv);
    if (keys == NULL)
        return 1;
    envset* blocks = find_env_blocks();
    if (blocks == NULL || read_blocks(blocks, keys) != 1)
        return 1;

    line_reader input;
    for (int i = 1; i < argc; ++i) {
        char entry[entry_bytes];
        char* line = make_key(entry, argv[i]);
        int length = input.read_line(line, line_bytes);
        // Input that ran out before a name's turn leaves every block as it
        // was. Only the first name may find nothing at all: empty input
        // removes its variable.
        if (length < 0 && i > 1)
            return 1;
        if (store_line(blocks, entry, line, length) != 1)
            return 1;
    }
    // A block too small stops the run: no later block is written.
    for (envset* e = blocks; e != NULL; e = e->next) {
        if (e->shares == NULL)
            e->sort_strings();
        if (e->put_strings() != 1)
            return 1;
    }
    return 0;
}
