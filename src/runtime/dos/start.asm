; QIB.COM's entry. DOS loads the file at 0100h of the program's segment and
; jumps there with CS = DS = ES = SS = the program segment prefix (PSP), so
; every segment of the program is in one group that starts with the PSP.
; The variables that start zero are not in the file: they are cleared here,
; before start_qib (start.cpp) takes the end of them and the stack's top.
cpu 8086

group DGROUP _TEXT CONST CONST2 _DATA _BSS _BSS_END

segment _TEXT public class=CODE align=1
global _program_prefix                  ; the name wpp gives program_prefix
_program_prefix:
        resb 100h
..start:
        cld
        mov di, bss_start
        mov cx, bss_end
        sub cx, di
        xor ax, ax
        rep stosb
        mov ax, di                      ; bss_end, where rep stosb stopped: the first and second argument
        mov dx, sp
        extern start_qib_
        jmp start_qib_

segment CONST public class=DATA align=2
segment CONST2 public class=DATA align=2
segment _DATA public class=DATA align=2
segment _BSS public class=BSS align=2
bss_start:
segment _BSS_END public class=BSS align=2
global bss_end                          ; in the map: where the heap starts
bss_end:
