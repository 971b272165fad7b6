; TICKS.COM: writes the time as "ticks HHHHHHHH CCCC", which
; run_dos_tests.timed_ticks reads, so that a batch file can time the command
; between two runs in the emulated machine's own time: the BIOS tick count
; (the dword at 0040:006Ch, 18.2 a second), then 65536 less the timer clocks
; since that tick began. The BIOS runs counter
; 0 in mode 3, where the count runs down twice through each tick, by 2 a
; clock: its value alone is half a tick out as often as not. The 8254's
; read-back command gives the count with its OUT pin, high in the tick's
; first half and low in its second, and the two make the position.
        org     100h
        cpu     8086
%define HELPER 'TICKS'
%include "dos.inc"

start:
        xor     ax, ax
        mov     es, ax
.again: mov     bx, [es:046Ch]          ; interrupts stay on: a tick that
        mov     dx, [es:046Eh]          ; ends in between changes the count
        mov     al, 0C2h                ; read back counter 0: status, count
        out     43h, al
        in      al, 40h
        mov     ah, al                  ; the status: OUT in bit 7
        in      al, 40h
        mov     cl, al
        in      al, 40h
        mov     ch, al
        cmp     bx, [es:046Ch]
        jne     .again
        neg     cx                      ; 65536 - count, by 2 a clock (0: 65536)
        shr     cx, 1
        test    ah, 80h
        jnz     .first_half
        add     cx, 8000h
.first_half:
        neg     cx                      ; 65536 - clocks, 0 for none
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
