// ARGS.COM: QIB.COM's runtime with this entry in place of the command. It
// writes every argument the start-up split off to standard error as [word],
// one a line, then tries the memory functions, which the core may not use
// yet; exit status 0 when they behave.
#include "command/qib.h"
#include "process/process.h"
#include "runtime/dos/mem.h"

namespace {

bool same(const char* a, const char* b) { return memcmp(a, b, 9) == 0; }

bool memory_functions_work()
{
    char bytes[9];
    memset(bytes, 'x', sizeof bytes);
    memcpy(bytes, "abcdef", 6);
    bool ok = same(bytes, "abcdefxxx");
    memmove(bytes + 2, bytes, 6);  // onto itself, upwards
    ok = ok && same(bytes, "ababcdefx");
    memmove(bytes, bytes + 3, 6);  // and downwards
    ok = ok && same(bytes, "bcdefxefx");
    return ok && memcmp("ab", "ac", 2) < 0 && memcmp("\xff", "a", 1) > 0;
}

}

int qib_main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        write_error("[");
        write_error(argv[i]);
        write_error("]\n");
    }
    if (argv[argc] != nullptr)
        write_error("no null after the last argument\n");
    if (!memory_functions_work()) {
        write_error("memory functions failed\n");
        return 1;
    }
    return 0;
}
