; MENU.COM program [arguments]: runs program and ends with its exit status,
; as a menu or any program that is no shell does. Its PSP names its own
; environment all along, the copy DOS made for it (sized to fit it, on the
; DOSes that size copies so), and the program gets a copy of that: QIB
; finds this block on its climb up the parent words, and a value may not
; fit there.
;
; Exit status 3 and a message on standard output when the program cannot run.
        org     100h
        cpu     8086

%define HELPER 'MENU'
%define RUNS_A_PROGRAM
%define KEEPS_ITS_ENVIRONMENT
%include "dos.inc"

start:
        mov     sp, stack_top           ; DOS's stack at FFFEh is given away
        mov     si, psp_tail + 1
        call    take_program
        call    shrink
        call    run_program             ; [status] = the program's exit status
        mov     ah, 4Ch
        mov     al, [status]
        int     21h

fail:   mov     bl, 3
        jmp     exit_with_message
