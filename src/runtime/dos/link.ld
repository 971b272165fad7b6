/* QIB.COM: one flat image that DOS loads at offset 0100h of the program's
   segment, with CS = DS = ES = SS = the program segment prefix (PSP). The
   build links ELF and copies the image out with objcopy -O binary. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start_com)

SECTIONS
{
    /* The PSP fills the first 256 bytes of the segment. */
    program_prefix = 0;
    . = 0x100;

    /* DOS jumps to the first byte, so the start-up code comes first. */
    .text : {
        KEEP(*(.text.start_com))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }

    /* Not in the file: the start-up clears it, and the heap follows it. */
    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        bss_end = .;
    }

    /* What ELF output adds that a flat image has no use for. */
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.rel*) *(.got*) *(.iplt) *(.igot*) }
}

/* The stack and heap need the rest of the 64 KB segment. */
ASSERT(bss_end <= 0xC000, "QIB.COM leaves too little room for its heap and stack")
