; PSPCHECK.COM: checks the line of parents from our PSP up to the first
; shell, to show that what ran before left every PSP on it whole: following
; each parent word (PSP:16h), every PSP met, ours included, must start with
; INT 20h (CD 20), and within 32 PSPs one must be its own parent, as the
; first shell is; a longer line is taken for a loop.
;
; Writes one line to standard output: "PSPCHECK: ok N", N the PSPs walked,
; or what is wrong and the segment where it was found. Exit status: 0 ok; 1
; otherwise.
        org     100h
        cpu     8086

%define HELPER 'PSPCHECK'
%include "dos.inc"

most_psps       equ     32

start:
        mov     ax, cs
        xor     cx, cx                  ; the PSPs met
.walk:  mov     es, ax
        inc     cx
        mov     dx, no_int20
        cmp     word [es:0], psp_signature
        jne     fail
        mov     bx, [es:psp_parent]
        cmp     bx, ax
        je      ok
        mov     dx, no_root
        cmp     cx, most_psps
        jae     fail
        mov     ax, bx
        jmp     .walk

; CX = the PSPs walked, at most 32: one or two decimal digits.
ok:     push    cs
        pop     es
        mov     ax, cx
        mov     di, ok_count
        aam                             ; AH = tens, AL = ones
        test    ah, ah
        jz      .ones
        xchg    al, ah
        add     al, '0'
        stosb
        xchg    al, ah
.ones:  add     al, '0'
        stosb
        mov     si, line_end
        movsw
        movsb                           ; CR LF $
        mov     dx, ok_line
        mov     bl, 0
        jmp     exit_with_message

; DX = the line that says what is wrong; ES = the PSP where it was found.
fail:   mov     bp, es
        push    cs
        pop     es
        push    dx
        mov     di, dx
        mov     al, '?'
        mov     cx, 80
        repne   scasb                   ; DI = right after the first ?
        lea     si, [di-1]
        mov     ax, bp
        call    put_hex
        pop     dx
        mov     bl, 1
        jmp     exit_with_message

ok_line         db      HELPER, ': ok '
ok_count        db      '??', 13, 10, '$'
line_end        db      13, 10, '$'
        message no_int20, 'no INT 20h at ????'
        message no_root, 'no PSP is its own parent in 32 at ????'
