#pragma once
// The command, as each platform's start-up calls it: argv[0] is the program,
// argv[1..argc) the names. Returns the exit status, 0 or 1.
int qib_main(int argc, char** argv);
