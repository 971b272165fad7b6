// QIB.COM's start-up, after start.asm has cleared the variables: the heap,
// the arguments, the command, and the exit through INT 21h 4Ch.
#include <stdint.h>

#include "command/qib.h"
#include "runtime/dos/arguments.h"
#include "process/dos/heap.h"

namespace {

void exit_to_dos(uint8_t status);
#pragma aux exit_to_dos aborts = \
    "mov ah, 4Ch" \
    "int 21h" \
    __parm [__al]

}

extern "C" void start_qib(char* program_end, char* stack_top)
{
    start_heap(program_end, stack_top);
    static char* argv[max_arguments + 1];
    int argc = split_command_tail(argv);
    exit_to_dos(uint8_t(qib_main(argc, argv)));
}
