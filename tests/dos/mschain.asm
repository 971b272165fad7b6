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

psp_parent      equ     16h
psp_environment equ     2Ch
psp_tail        equ     80h
mcb_owner       equ     1
mcb_size        equ     3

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
        mov     word [es:mcb_owner], 0008h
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

; AX = the control block after the one at AX.
next_block:
        mov     es, ax
        add     ax, [es:mcb_size]
        inc     ax
        ret

; Appends the command tail's first word to the environment at [found_env],
; moving the count word and the pathname after it.
append_argument:
        call    take_word               ; SI = the word, CX = its length
        jcxz    .none
        mov     [word_at], si
        mov     [word_length], cx
        mov     es, [found_env]
        call    end_of_entries          ; DI = offset of the terminating NUL
        mov     [entries_end], di
        call    end_of_pathname         ; DI = offset after the pathname's NUL
        ; The new end, DI + length + 1, must stay inside the block.
        mov     ax, di
        add     ax, [word_length]
        inc     ax
        mov     bx, [found_env]
        dec     bx
        push    es
        mov     es, bx
        mov     dx, [es:mcb_size]
        pop     es
        shl     dx, 4
        cmp     ax, dx
        ja      .full
        ; Move the terminator, count and pathname up by length + 1 bytes.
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
        ; Copy the word and its NUL where the terminator was.
        mov     di, [entries_end]
        mov     si, [word_at]
        mov     cx, [word_length]
        rep     movsb
        mov     byte [es:di], 0
.none:  push    cs
        pop     es
        ret
.full:  mov     dx, no_room
        jmp     fail_4

; SI, CX = the first word of our command tail (CX = 0 when there is none).
take_word:
        mov     si, psp_tail + 1
        xor     cx, cx
.skip:  cmp     byte [si], ' '
        jne     .word
        inc     si
        jmp     .skip
.word:  mov     bx, si
.count: mov     al, [bx]
        cmp     al, ' '
        je      .done
        cmp     al, 13
        je      .done
        inc     bx
        inc     cx
        jmp     .count
.done:  ret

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
        jmp     fail
fail_3: mov     bl, 3
        jmp     fail
fail_4: mov     bl, 4
fail:   push    cs
        pop     ds
        mov     ah, 09h
        int     21h
        mov     ah, 4Ch
        mov     al, bl
        int     21h

no_shell        db      'MSCHAIN: no PSP is its own parent', 13, 10, '$'
no_psp_block    db      'MSCHAIN: the shell PSP has no control block', 13, 10, '$'
wrong_block     db      'MSCHAIN: the chain does not yield the shell environment', 13, 10, '$'
no_room         db      'MSCHAIN: no room for the entry', 13, 10, '$'

shell           dw      0
shell_env       dw      0
found_env       dw      0
word_at         dw      0
word_length     dw      0
entries_end     dw      0
