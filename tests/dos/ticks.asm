; TICKS.COM: writes the time as "ticks HHHHHHHH CCCC": the BIOS tick count
; (the dword at 0040:006Ch, 18.2 a second) and the timer's counter 0, which
; counts down from 65536 through each tick, so that a batch file can time
; the command between two runs to about a microsecond of the emulated
; machine's own time.
        org     100h
        cpu     8086
%define HELPER 'TICKS'
%include "dos.inc"

start:
        xor     ax, ax
        mov     es, ax
.again: mov     bx, [es:046Ch]          ; interrupts stay on: a tick that
        mov     dx, [es:046Eh]          ; ends in between changes the count
        mov     al, 0                   ; latch counter 0
        out     43h, al
        in      al, 40h
        mov     cl, al
        in      al, 40h
        mov     ch, al
        cmp     bx, [es:046Ch]
        jne     .again
        push    cx                      ; put_hex changes BX, CX and DL
        push    bx
        mov     si, digits
        mov     ax, dx
        call    put_hex
        pop     ax
        call    put_hex
        inc     si
        pop     ax
        call    put_hex
        mov     ah, 09h
        mov     dx, line
        int     21h
        mov     ax, 4C00h
        int     21h

line            db      'ticks '
digits          db      '00000000 0000', 13, 10, '$'
