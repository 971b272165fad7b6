; MEMDUMP.COM file [/U]: writes conventional memory, from linear address 0 up
; to the top that INT 12h reports, or with /U up to F0000h, upper memory and
; what lies between included, to a new file (an existing one is truncated),
; as an image for the host's qib and qib-arena, and writes one line to
; standard output: "psp SSSS lol SSSS:OOOO", our PSP and ES:BX of INT 21h
; function 52h, which is where such an image's chain starts.
;
; Exit status: 0 done; 1 and a message on standard output when the file
; cannot be written whole.
        org     100h
        cpu     8086

%define HELPER 'MEMDUMP'
%include "dos.inc"

chunk           equ     800h            ; paragraphs per write: 32 KiB
upper_top       equ     0F000h          ; where the BIOS's ROM starts

start:
        mov     si, psp_tail + 1
        mov     di, file_name
        call    take_word
        mov     dx, usage
        cmp     byte [file_name], 0
        je      fail
        mov     di, option
        call    take_word
        cmp     byte [option], 0
        je      .dump
        cmp     word [option], '/U'
        jne     fail
        cmp     byte [option + 2], 0
        jne     fail
.dump:
        call    take_line
        call    dump
        mov     ah, 09h
        mov     dx, line
        int     21h
        mov     ax, 4C00h
        int     21h

; Our PSP and the list of lists into line.
take_line:
        mov     ax, cs
        mov     si, line_psp
        call    put_hex
        mov     ah, 52h
        int     21h                     ; ES:BX = the list of lists
        push    bx
        mov     ax, es
        mov     si, line_lol
        call    put_hex
        pop     ax
        inc     si                      ; past the colon
        call    put_hex
        push    cs
        pop     es
        ret

; Writes paragraphs 0 up to INT 12h's top to the file, chunk by chunk.
dump:
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, file_name
        int     21h
        jc      cannot_write
        mov     bx, ax                  ; the handle
        int     12h                     ; AX = KiB
        mov     cl, 6
        shl     ax, cl
        mov     dx, ax                  ; DX = paragraphs left
        cmp     byte [option], 0
        je      .from_0
        mov     dx, upper_top           ; a whole number of chunks
.from_0:
        xor     ax, ax                  ; AX = the next paragraph
.next:  test    dx, dx
        jz      .close
        mov     cx, dx
        cmp     cx, chunk
        jbe     .write
        mov     cx, chunk
.write: sub     dx, cx
        push    ax
        push    dx
        push    ds
        mov     ds, ax
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1                   ; bytes: at most 8000h
        xor     dx, dx
        mov     ah, 40h
        int     21h
        pop     ds
        pop     dx
        jc      cannot_write
        cmp     ax, cx
        jne     cannot_write            ; a full disk writes less
        pop     ax
        add     ax, chunk               ; only the last chunk is shorter
        jmp     .next
.close: mov     ah, 3Eh
        int     21h
        jc      cannot_write
        ret

cannot_write:
        mov     dx, no_write
fail:   mov     bl, 1
        jmp     exit_with_message

        message usage, 'file [/U]'
        message no_write, 'the file cannot be written'
line            db      'psp '
line_psp        db      '???? lol '
line_lol        db      '????:????', 13, 10, '$'

        section .bss
file_name       resb    128
option          resb    128
