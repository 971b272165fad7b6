; LONGLINE.COM N c: types the character c N times and then Enter, for the
; program run after it, as KEYS does; N may be up to 138, more than the
; BIOS's keyboard buffer holds (15 keys). So the buffer moves into memory
; of ours that stays resident: an AT BIOS keeps its buffer anywhere in
; segment 40h, where the words at 40:80h and 40:82h say, and we lie within
; 64 KiB of it. The keys go in through INT 16h function 05h.
;
; Exit status: 0 done, resident; 1 and a message on standard output when N
; is too large or the BIOS takes no key.
        org     100h
        cpu     8086

%define HELPER 'LONGLINE'
%define TAKES_A_NUMBER
%include "dos.inc"

enter_key       equ     1C0Dh
bios_data       equ     40h
kb_head         equ     1Ah             ; offsets in bios_data
kb_tail         equ     1Ch
kb_buffer_start equ     80h
kb_buffer_end   equ     82h
buffer_keys     equ     140             ; a key's slot stays empty: a full buffer

start:
        mov     si, psp_tail + 1
        call    take_number             ; BX = N
        mov     dx, too_many
        cmp     bx, buffer_keys - 2
        ja      fail
        mov     cx, bx
.char:  lodsb
        cmp     al, ' '
        je      .char
        mov     ah, 0                   ; scan code 0: DOS takes the character
        mov     [key], ax
        call    move_buffer
.type:  mov     ax, [key]
        call    push_key
        loop    .type
        mov     ax, enter_key
        call    push_key
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

; The BIOS's buffer becomes ours, empty.
move_buffer:
        mov     ax, cs
        sub     ax, bios_data
        push    cx
        mov     cl, 4
        shl     ax, cl
        pop     cx
        add     ax, buffer              ; its offset from segment 40h
        push    ds
        mov     bx, bios_data
        mov     ds, bx
        cli                             ; the keyboard interrupt reads them
        mov     [kb_buffer_start], ax
        mov     [kb_head], ax
        mov     [kb_tail], ax
        add     ax, buffer_keys * 2
        mov     [kb_buffer_end], ax
        sti
        pop     ds
        ret

; Puts the key AX (scan code, character) at the buffer's end.
push_key:
        push    cx
        mov     cx, ax
        mov     ax, 05FFh               ; a BIOS without the function leaves AL
        int     16h
        pop     cx
        mov     dx, no_key
        test    al, al
        jnz     fail
        ret

fail:   mov     bl, 1
        jmp     exit_with_message

        message too_many, 'at most 138 keys'
        message no_key, 'the BIOS took no key'

key             dw      0
                align   2
buffer          times   buffer_keys * 2 db 0
resident_end:
