#include "runtime/dos/arguments.h"

#include <stddef.h>
#include <stdint.h>

// The PSP at offset 0 of the program's segment (start.asm).
extern "C" char program_prefix[];

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Copies one word from from to to, dropping its quotes; returns where the
// word ends in from (at a blank or at end).
char* take_word(char* from, char* end, char*& to)
{
    bool quoted = false;
    for (; from < end && (quoted || !is_blank(*from)); ++from) {
        if (*from == '"')
            quoted = !quoted;
        else
            *to++ = *from;
    }
    return from;
}

}

int split_command_tail(char** argv)
{
    char* tail = program_prefix + 0x81;
    // The CR that DOS puts after the text must stay inside the PSP.
    uint8_t length = uint8_t(program_prefix[0x80]);
    char* end = tail + (length < 126 ? length : 126);
    // Words only shrink as their quotes go, so they are written over the text.
    char* to = tail;
    int argc = 0;
    argv[argc++] = const_cast<char*>("QIB");
    for (char* from = tail;;) {
        while (from < end && is_blank(*from))
            ++from;
        if (from == end)
            break;
        argv[argc++] = to;
        from = take_word(from, end, to);
        if (from < end)
            ++from;  // the blank after the word, before its NUL may cover it
        *to++ = 0;
    }
    argv[argc] = NULL;
    return argc;
}
