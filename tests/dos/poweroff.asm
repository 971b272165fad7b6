; POWEROFF.COM: ends a Bochs run from DOS. Bochs powers the machine off when
; the bytes of the word "Shutdown" are written one by one to port 8900h, so
; a test's batch file can end the run instead of waiting for a time-out.
; Anywhere else the port does nothing, and POWEROFF ends with status 1.
        org     100h
        cpu     8086

start:
        mov     dx, 8900h
        mov     si, word_shutdown
        mov     cx, word_length
.next:  lodsb
        out     dx, al
        loop    .next
        mov     ax, 4C01h
        int     21h

word_shutdown   db      'Shutdown'
word_length     equ     $ - word_shutdown
