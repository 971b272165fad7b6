#pragma once
// The command line as DOS hands it over: the text after the program's name,
// at most 126 bytes, at offset 80h of the PSP.

// argv[0] and one word for every two bytes of the text (a character and a blank).
enum { max_arguments = 1 + 126 / 2 };

// Splits the command tail into argv[1..] on spaces and tabs, double quotes
// grouping blanks into a word; argv[0] is "QIB" and argv[argc] is null. The
// words are terminated in place; a NUL ends the text early. Returns argc.
int split_command_tail(char** argv);
