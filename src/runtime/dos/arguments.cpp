#include "runtime/dos/arguments.h"

#include <stddef.h>
#include <stdint.h>

// The PSP at offset 0 of the program's segment (start.asm).
extern "C" char program_prefix[];

int split_command_tail(char** argv)
{
    char* from = program_prefix + 0x81;
    // A NUL in place of the CR that DOS puts after the text ends it; the CR
    // must stay inside the PSP.
    uint8_t length = uint8_t(program_prefix[0x80]);
    if (length > 126)
        length = 126;
    from[length] = 0;
    // Words only shrink as their quotes go, so they are written over the
    // text; a word's NUL goes where its blank was, or before.
    char* to = from;
    char** arg = argv;
    *arg++ = const_cast<char*>("QIB");
    bool in_word = false;
    bool quoted = false;
    for (;; ++from) {
        char c = *from;
        // A word ends at the text's end, or at a blank outside quotes.
        if (c == 0 || (!quoted && (c == ' ' || c == '\t'))) {
            if (in_word)
                *to++ = 0;
            if (c == 0)
                break;
            in_word = false;
        } else {
            if (!in_word)
                *arg++ = to;
            in_word = true;
            if (c == '"')
                quoted ^= true;
            else
                *to++ = c;
        }
    }
    *arg = NULL;
    return int(arg - argv);
}
