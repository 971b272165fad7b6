// QIB.COM's start-up: from DOS's jump to 0100h to the exit through INT 21h 4Ch.
#include <stdint.h>

#include "command/qib.h"
#include "runtime/dos/arguments.h"
#include "runtime/dos/heap.h"
#include "runtime/dos/image.h"
#include "runtime/dos/mem.h"

// The code addresses the stack through ESP, and DOS leaves its upper half
// undefined: it is cleared before the first call.
asm(".section .text.start_com, \"ax\"\n"
    ".globl start_com\n"
    "start_com:\n"
    "    movzwl %sp, %esp\n"
    "    calll start_qib\n"
    ".previous\n");

namespace {

[[noreturn]] void exit_to_dos(int status)
{
    asm volatile("int $0x21" : : "a"(uint16_t(0x4C00 | (status & 0xFF))));
    __builtin_unreachable();
}

char* stack_pointer()
{
    char* sp;
    asm("movl %%esp, %0" : "=r"(sp));
    return sp;
}

}

// Only the start-up code calls it, which the optimizer does not see.
extern "C" [[noreturn]] __attribute__((used)) void start_qib()
{
    // The file ends where the variables begin: DOS leaves them as memory was.
    memset(bss_start, 0, size_t(bss_end - bss_start));
    start_heap(bss_end, stack_pointer());
    static char* argv[max_arguments + 1];
    int argc = split_command_tail(argv);
    exit_to_dos(qib_main(argc, argv));
}
