; MSCHAIN.COM [NAME=value]: makes the chain of memory control blocks start the
; way it does under MS-DOS, so that QIB finds the first shell's environment by
; its position. DOSBox 0.74 keeps that shell's PSP and environment below its
; first control block, outside the chain.
;
; The first shell is the PSP that is its own parent. A control block ('M',
; owner 0008, size 0) goes into the paragraph right before the shell's PSP
; control block, and the list of lists' first-MCB word points at it. The chain
; then reads: system block, the shell's PSP block, the shell's environment.
;
; With an argument, the entry NAME=value is appended to the environment that
; the chain now yields, to show that the shell sees what is written there.
;
; Messages go to standard output. Exit status: 0 done; 2 no usable shell
; layout; 3 the chain does not yield the shell's environment; 4 no room.
        org     100h
        cpu     8086

%define HELPER 'MSCHAIN'
%include "dos.inc"

start:
        call    find_shell
        mov     [shell], ax
        mov     es, ax
        mov     ax, [es:psp_environment]
        mov     [shell_env], ax
        call    check_shell_block
        call    add_system_block
        call    verify_chain
        call    append_argument
        mov     ax, 4C00h
        int     21h

; AX = the PSP that is its own parent, followed from ours.
find_shell:
        mov     ax, cs
        mov     cx, 32                  ; a longer line of parents is a loop
.up:    mov     es, ax
        cmp     ax, [es:psp_parent]
        je      .done
        mov     ax, [es:psp_parent]
        loop    .up
        mov     dx, no_shell
        jmp     fail_2
.done:  ret

; The shell's PSP must have a control block of its own right before it.
check_shell_block:
        mov     ax, [shell]
        dec     ax
        mov     es, ax
        cmp     byte [es:0], 'M'
        jne     .bad
        mov     ax, [shell]
        cmp     [es:mcb_owner], ax
        jne     .bad
        ret
.bad:   mov     dx, no_psp_block
        jmp     fail_2

; Writes the system block two paragraphs below the shell's PSP and makes it
; the first block of the chain.
add_system_block:
        mov     ax, [shell]
        sub     ax, 2
        mov     es, ax
        mov     byte [es:0], 'M'
        mov     word [es:mcb_owner], dos_owner
        mov     word [es:mcb_size], 0
        push    ax
        mov     ah, 52h
        int     21h                     ; ES:BX = list of lists
        pop     ax
        mov     [es:bx-2], ax
        push    cs
        pop     es
        ret

; Walks the chain as QIB does: the first block, the second passed over, then
; the first owned block. It has to be the shell's environment.
verify_chain:
        mov     ah, 52h
        int     21h
        mov     ax, [es:bx-2]
        call    next_block              ; the second block
        call    next_block              ; the third
.free:  mov     es, ax
        cmp     word [es:mcb_owner], 0
        jne     .owned
        call    next_block
        jmp     .free
.owned: inc     ax
        mov     [found_env], ax
        cmp     ax, [shell_env]
        jne     .bad
        push    cs
        pop     es
        ret
.bad:   mov     dx, wrong_block
        jmp     fail_3

; Appends the command tail's first word to the environment at [found_env],
; moving the count word and the pathname after it.
append_argument:
        mov     si, psp_tail + 1
        mov     di, argument
        call    take_word               ; DI = the word's NUL
        sub     di, argument
        jz      .none
        mov     [word_length], di
        mov     es, [found_env]
        call    end_of_entries          ; DI = offset of the terminating NUL
        mov     [entries_end], di
        call    end_of_pathname         ; DI = offset after the pathname's NUL
        call    check_room
        call    move_up
        ; The word and its NUL go where the terminator was.
        mov     di, [entries_end]
        mov     si, argument
        mov     cx, [word_length]
        inc     cx
        rep     movsb
.none:  push    cs
        pop     es
        ret

; The new end, DI + length + 1, must stay inside the block at ES.
check_room:
        mov     ax, di
        add     ax, [word_length]
        inc     ax
        mov     bx, es
        dec     bx
        push    es
        mov     es, bx
        mov     dx, [es:mcb_size]
        pop     es
        shl     dx, 1                   ; bytes
        shl     dx, 1
        shl     dx, 1
        shl     dx, 1
        cmp     ax, dx
        ja      .full
        ret
.full:  mov     dx, no_room
        jmp     fail_4

; Moves the terminator, count and pathname, which end at DI, up by
; length + 1 bytes to make room for the word.
move_up:
        mov     cx, di
        sub     cx, [entries_end]
        push    ds
        push    es
        pop     ds
        lea     si, [di-1]
        add     di, [cs:word_length]
        std
        rep     movsb
        cld
        pop     ds
        ret

; DI = offset of the NUL that ends the entries of the block at ES:0.
end_of_entries:
        xor     di, di
.entry: cmp     byte [es:di], 0
        je      .done
.scan:  inc     di
        cmp     byte [es:di-1], 0
        jne     .scan
        jmp     .entry
.done:  ret

; DI = offset right after the pathname that follows the count word.
end_of_pathname:
        add     di, 3
.scan:  inc     di
        cmp     byte [es:di-1], 0
        jne     .scan
        ret

fail_2: mov     bl, 2
        jmp     exit_with_message
fail_3: mov     bl, 3
        jmp     exit_with_message
fail_4: mov     bl, 4
        jmp     exit_with_message

        message no_shell, 'no PSP is its own parent'
        message no_psp_block, 'the shell PSP has no control block'
        message wrong_block, 'the chain does not yield the shell environment'
        message no_room, 'no room for the entry'

shell           dw      0
shell_env       dw      0
found_env       dw      0
word_length     dw      0
entries_end     dw      0

        section .bss
argument        resb    128             ; the tail's first word, with its NUL
