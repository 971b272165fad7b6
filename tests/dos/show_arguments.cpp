// ARGS.COM: QIB.COM's runtime with this entry in place of the command. It
// writes every argument the start-up split off to standard error as [word],
// one a line; exit status 0 when a null follows the last.
#include "command/qib.h"
#include "process/process.h"

int qib_main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        write_error("[");
        write_error(argv[i]);
        write_error("]\n");
    }
    if (argv[argc] != NULL) {
        write_error("no null after the last argument\n");
        return 1;
    }
    return 0;
}
