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
#include "command/line_reader.h"
#include "command/report.h"
#include "locate/resident_part.h"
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

// The name up to stop or its end, upper-cased, and an '=': what the name's
// entry starts with. Returns the position after the '='.
char* make_key(char* entry, const char* name, char stop)
{
    for (; *name != 0 && *name != stop; ++name)
        *entry++ = *name >= 'a' && *name <= 'z' ? char(*name - 'a' + 'A') : *name;
    *entry++ = '=';
    *entry = 0;
    return entry;
}

// Sets keys to the keys of the names, NAME= each, up to a null. Fails for
// a name that no SET can make, or when memory runs out, which leaves the
// later names still checked.
inline failure make_keys(int argc, char** argv, const char**& keys)
{
    keys = static_cast<const char**>(allocate(argc * sizeof(const char*)));
    const char** next_key = keys;
    char key[entry_bytes];
    for (char** name = argv + 1; *name != NULL; ++name) {
        // No SET can name such a variable.
        if ((*name)[0] == 0 || (*name)[0] == '=')
            return failure(command_check::name_empty);
        if (text_length(*name) > longest_name)
            return failure(command_check::name_too_long);
        if (keys == NULL)
            continue;
        // A name's key ends at its first '=', as the entry's name does.
        make_key(key, *name, '=');
        if ((*next_key++ = make_text(key)) == NULL)
            keys = NULL;
    }
    return keys != NULL ? failure::none() : failure(command_check::no_memory_for_entry);
}

// Reads every block, each after the one before it, and gives each list an
// entry for every name it lacks: a list they would take past the entries'
// limit is refused before any input is read, and so is a block whose
// resident SvarCOM keeps a word that is not known.
failure read_blocks(envset* blocks, const char* const* keys)
{
    const envset* like = NULL;
    for (envset* e = blocks; e != NULL; like = e, e = e->next) {
        failure failed = e->read_block(like);
        if (!failed.happened())
            failed = find_comspec_word(*e);
        if (!failed.happened() && e->shares == NULL)
            failed = e->add_names(keys);
        if (failed.happened())
            return failed;
    }
    return failure::none();
}

// Gives every block the entry, NAME=line, whose line was read up to
// line_end (before the line when none was); fails when memory or a list
// runs out, or for a line that holds a NUL, since no value can: it would
// cut the value short without a word.
failure store_line(envset* blocks, const char* entry, const char* line_end)
{
    uint16_t length = uint16_t(text_length(entry));
    if (entry + length < line_end)
        return failure(command_check::nul_in_line);
    const char* text = make_text(entry);
    if (text == NULL)
        return failure(command_check::no_memory_for_entry);
    // A block that shares another's list gets the line with it.
    for (envset* e = blocks; e != NULL; e = e->next) {
        if (e->shares == NULL) {
            failure failed = e->set_string(text, length);
            if (failed.happened())
                return failed;
        }
    }
    return failure::none();
}

// The run for the names: a name that no SET can make is refused before
// any block is read, and every block is read before any input.
failure set_names(int argc, char** argv)
{
    const char** keys;
    envset* blocks;
    failure failed = make_keys(argc, argv, keys);
    if (failed.happened())
        return failed;
    failed = find_env_blocks(blocks);
    if (failed.happened())
        return failed;
    failed = read_blocks(blocks, keys);
    if (failed.happened())
        return failed;
    line_reader input;
    for (char** name = argv + 1; *name != NULL; ++name) {
        char entry[entry_bytes];
        char* line = make_key(entry, *name, 0);
        uint16_t length;
        line_reader::outcome read = input.read_line(line, line_bytes, length);
        // Input that ran out before a name's turn leaves every block as it
        // was, as a Ctrl-C does. Only the first name may find nothing at
        // all: empty input removes its variable, as its entry stays NAME=.
        if (read == line_reader::cancelled || (read == line_reader::ended && name != argv + 1))
            return failure(command_check::input_ended);
        failed = store_line(blocks, entry, line + length);
        if (failed.happened())
            return failed;
    }
    // A block too small stops the run: no later block is written. A
    // program that is no interpreter keeps its block as it was instead.
    for (envset* e = blocks; e != NULL; e = e->next) {
        if (e->shares == NULL)
            e->sort_strings();
        failed = e->put_strings();
        if (failed.happened() && e->reason != block_reason::waiting_program)
            return failed;
    }
    return failure::none();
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
    failure failed = set_names(argc, argv);
    if (!failed.happened())
        return 0;
    if (failed.check != command_check::input_ended)
        report(failed);
    return 1;
}
