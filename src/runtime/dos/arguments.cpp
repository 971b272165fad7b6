#include "runtime/dos/arguments.h"

#include <stddef.h>
#include <stdint.h>

// The PSP at offset 0 of the program's segment (start.asm).
extern "C" char program_prefix[];

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}

int split_command_tail(char** argv)
{
    char* from = program_prefix + 0x81;
    // A NUL in place of the CR that DOS puts after the text ends it; the CR
    // must stay inside the PSP.
    uint8_t length = uint8_t(program_prefix[0x80]);
    from[length < 126 ? length : 126] = 0;
    // Words only shrink as their quotes go, so they are written over the text.
    char* to = from;
    int argc = 0;
    argv[argc++] = const_cast<char*>("QIB");
    for (;;) {
        while (is_blank(*from))
            ++from;
        if (*from == 0)
            break;
        argv[argc++] = to;
        for (bool quoted = false; *from != 0 && (quoted || !is_blank(*from)); ++from) {
            if (*from == '"')
                quoted = !quoted;
            else
                *to++ = *from;
        }
        if (*from != 0)
            ++from;  // the blank after the word, before its NUL may cover it
        *to++ = 0;
    }
    argv[argc] = NULL;
    return argc;
}
