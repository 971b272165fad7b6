; TICKS.COM: writes the BIOS tick count (the dword at 0040:006Ch, 18.2 a
; second) to standard output as "ticks HHHHHHHH", so that a batch file can
; time the command between two runs in the emulated machine's own time.
        org     100h
        cpu     8086
%define HELPER 'TICKS'
%include "dos.inc"

start:
        xor     ax, ax
        mov     es, ax
        cli                             ; the timer may not change it half read
        mov     dx, [es:046Eh]
        mov     ax, [es:046Ch]
        sti
        mov     si, digits
        push    ax
        mov     ax, dx
        call    put_hex
        pop     ax
        call    put_hex
        mov     ah, 09h
        mov     dx, line
        int     21h
        mov     ax, 4C00h
        int     21h

line            db      'ticks '
digits          db      '00000000', 13, 10, '$'
