#pragma once
// Places in QIB.COM's segment that the linker script defines.

extern "C" {
// The program segment prefix at offset 0; the command tail is at 80h.
extern char program_prefix[];
// The zero-filled variables, which the file does not hold.
extern char bss_start[];
extern char bss_end[];
}
