#pragma once
// The command, as each platform's start-up calls it: argv[0] is the program,
// argv[1..argc) the names. Returns the exit status, 0 or 1.
int qib_main(int argc, char** argv);
// True when the command only shows its help: no name, or a first name that
// starts with '?'. It then touches no memory but its own.
bool asks_for_help(int argc, char** argv);

// The command's own checks, by the numbers their messages give. 105, a
// block too small for QIB.COM, is its stub's (src/runtime/dos/unpack.asm),
// said before any of this is unpacked.
struct command_check {
    enum type {
        // Quiet: the input ran out before a name's turn, or a Ctrl-C came
        // from the console. The run ends with nothing written and no line.
        input_ended = 100,
        name_too_long = 101,
        no_memory_for_entry = 102,
        name_empty = 103,
        nul_in_line = 104
    };
};
