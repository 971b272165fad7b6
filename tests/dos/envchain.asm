; ENVCHAIN.COM block copies before after program [arguments]: runs program
; over a chain of memory control blocks of our own, laid out as MS-DOS lays
; out a command interpreter and its secondary ones, so that QIB can be run on
; environments far larger than the one DOSBox's shell has.
;
; The chain lies in a block allocated from DOS: a system block (owner 0008),
; then for the interpreter and for each of the copies (one digit) secondary
; ones, a PSP block and its environment, which holds the bytes of the file
; block (their size, rounded up to paragraphs, is its capacity), and last a
; free block marked 'Z'. The list of lists' first-MCB word points at the
; chain for the run only, and so does our own parent word, at the chain's
; first interpreter: QIB climbs from its PSP to the interpreter, which names
; the chain's master environment. The whole chain, control blocks included, goes to
; the file before right before the run and to the file after right after it.
;
; Ends with the program's exit status; 3 and a message on standard output
; when the chain cannot be laid out or the program cannot run.
        org     100h
        cpu     8086

%define HELPER 'ENVCHAIN'
%define RUNS_A_PROGRAM
%include "dos.inc"

psp_paragraphs  equ     16
chunk           equ     800h            ; paragraphs per transfer: 32 KiB

start:
        mov     sp, stack_top           ; DOS's stack at FFFEh is given away
        call    split_tail
        call    shrink
        call    open_block_file
        call    allocate_chain
        call    lay_out_chain
        call    fill_environments
        call    redirect_first_mcb
        mov     dx, before_name
        call    dump_chain
        call    run_program             ; [status] = the program's exit status
        mov     dx, after_name
        call    dump_chain
        call    release
        mov     ah, 4Ch
        mov     al, [status]
        int     21h

; Our tail is " block copies before after program arguments\r": the four
; names become NUL-terminated strings, the rest the program's tail.
split_tail:
        mov     si, psp_tail + 1
        mov     di, block_name
        call    take_word
        mov     di, copies_word
        call    take_word
        mov     di, before_name
        call    take_word
        mov     di, after_name
        call    take_word
        call    take_program
        call    take_copies
        ret

; [copies] = the one digit of copies_word.
take_copies:
        mov     al, [copies_word]
        sub     al, '0'
        cmp     al, 9
        ja      bad_tail
        cmp     byte [copies_word + 1], 0
        jne     bad_tail
        mov     [copies], al
        ret

; Opens the block file; its size becomes the environments' capacity.
open_block_file:
        mov     ax, 3D00h
        mov     dx, block_name
        int     21h
        jc      bad_block
        mov     [block_handle], ax
        mov     bx, ax
        mov     ax, 4202h               ; to the end: DX:AX = the size
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      bad_block
        test    dx, dx
        jnz     bad_block
        test    ax, ax
        jz      bad_block
        cmp     ax, 0FFF0h
        ja      bad_block
        mov     [block_bytes], ax
        add     ax, 15
        mov     cl, 4
        shr     ax, cl
        mov     [env_paragraphs], ax
        ret

; One shell: its PSP block and its environment, control blocks included.
; The chain: the system block, copies + 1 shells, the last block.
allocate_chain:
        mov     ax, [env_paragraphs]
        add     ax, psp_paragraphs + 2
        mov     [shell_paragraphs], ax
        xor     cx, cx
        mov     cl, [copies]
        inc     cx
        mul     cx
        jc      no_memory
        add     ax, 2 + 2
        jc      no_memory
        mov     [chain_paragraphs], ax
        mov     bx, ax
        mov     ah, 48h
        int     21h
        jc      no_memory
        mov     [chain], ax
        ret

; Clears the chain's memory, then writes its control blocks and PSPs.
lay_out_chain:
        call    clear_chain
        mov     ax, [chain]
        mov     bx, dos_owner
        mov     cx, 1
        mov     dl, 'M'
        call    put_mcb                 ; AX = the next control block
        xor     cx, cx
        mov     cl, [copies]
        inc     cx
.shell: push    cx
        call    put_shell
        pop     cx
        loop    .shell
        xor     bx, bx
        mov     cx, 1
        mov     dl, 'Z'
        call    put_mcb
        push    cs
        pop     es
        ret

; At AX: a PSP block that owns itself and the environment after it; AX = the
; control block after them.
put_shell:
        mov     bx, ax
        inc     bx                      ; the PSP
        push    bx
        mov     cx, psp_paragraphs
        mov     dl, 'M'
        call    put_mcb
        pop     bx
        push    ax
        mov     es, bx
        mov     word [es:0], psp_signature
        mov     [es:psp_parent], bx     ; a shell is its own parent
        inc     ax
        mov     [es:psp_environment], ax
        pop     ax
        mov     cx, [env_paragraphs]
        call    put_mcb
        ret

; Writes a control block at AX: signature DL, owner BX, CX paragraphs.
; AX = the control block after it.
put_mcb:
        mov     es, ax
        mov     [es:0], dl
        mov     [es:mcb_owner], bx
        mov     [es:mcb_size], cx
        jmp     next_block

clear_chain:
        mov     ax, [chain]
        mov     dx, [chain_paragraphs]
.next:  call    take_chunk              ; ES = AX, CX = paragraphs
        shl     cx, 1                   ; 8 words a paragraph
        shl     cx, 1
        shl     cx, 1
        xor     di, di
        push    ax
        xor     ax, ax
        rep     stosw
        pop     ax
        test    dx, dx
        jnz     .next
        push    cs
        pop     es
        ret

; ES = AX, CX = up to chunk of the DX paragraphs left; AX and DX move past them.
take_chunk:
        mov     es, ax
        mov     cx, dx
        cmp     cx, chunk
        jbe     .take
        mov     cx, chunk
.take:  sub     dx, cx
        add     ax, cx
        ret

; Reads the block file into every environment of the chain.
fill_environments:
        mov     ax, [chain]
        add     ax, 2                   ; past the system block
        xor     cx, cx
        mov     cl, [copies]
        inc     cx
.shell: push    ax
        push    cx
        add     ax, psp_paragraphs + 2  ; the environment's data
        call    read_block_file
        pop     cx
        pop     ax
        add     ax, [shell_paragraphs]
        loop    .shell
        mov     ah, 3Eh
        mov     bx, [block_handle]
        int     21h
        ret

; The whole block file to AX:0.
read_block_file:
        push    ax
        mov     ax, 4200h
        mov     bx, [block_handle]
        xor     cx, cx
        xor     dx, dx
        int     21h
        pop     ax
        jc      bad_block
        mov     cx, [block_bytes]
        push    ds
        mov     ds, ax
        xor     dx, dx
        mov     ah, 3Fh
        int     21h
        pop     ds
        jc      bad_block
        cmp     ax, [block_bytes]
        jne     bad_block
        ret

; Writes the whole chain to a new file named at DX.
dump_chain:
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      bad_dump
        mov     bx, ax
        mov     ax, [chain]
        mov     dx, [chain_paragraphs]
.next:  call    take_chunk
        push    ax
        push    dx
        shl     cx, 1                   ; bytes: at most 8000h
        shl     cx, 1
        shl     cx, 1
        shl     cx, 1
        push    ds
        push    es
        pop     ds
        xor     dx, dx
        mov     ah, 40h
        int     21h
        pop     ds
        pop     dx
        pop     ax
        jc      bad_dump
        test    dx, dx
        jnz     .next
        mov     ah, 3Eh
        int     21h
        push    cs
        pop     es
        ret

; The word before ES:BX of INT 21h 52h: DOS keeps its own first block
; elsewhere, so only the programs that read this word see our chain.
redirect_first_mcb:
        mov     ah, 52h
        int     21h
        mov     [lol_segment], es
        mov     [lol_offset], bx
        mov     ax, [es:bx-2]
        mov     [saved_first_mcb], ax
        mov     ax, [chain]
        mov     [es:bx-2], ax
        mov     bx, [psp_parent]
        mov     [saved_parent], bx
        add     ax, 3                   ; after the system block: the first PSP
        mov     [psp_parent], ax
        mov     byte [redirected], 1
        push    cs
        pop     es
        ret

; Puts the first-MCB word back and frees the chain, as far as they were done.
release:
        cmp     byte [redirected], 0
        je      .free
        les     bx, [lol_offset]
        mov     ax, [saved_first_mcb]
        mov     [es:bx-2], ax
        mov     ax, [saved_parent]      ; DOS returns to it as we end
        mov     [psp_parent], ax
        mov     byte [redirected], 0
.free:  mov     ax, [chain]
        test    ax, ax
        jz      .done
        mov     es, ax
        mov     ah, 49h
        int     21h
        mov     word [chain], 0
.done:  push    cs
        pop     es
        ret

bad_tail:
        mov     dx, usage
        jmp     fail
bad_block:
        mov     dx, no_block
        jmp     fail
no_memory:
        mov     dx, no_room
        jmp     fail
bad_dump:
        mov     dx, no_dump
; The first-MCB word must never be left pointing at a freed chain.
fail:   push    cs
        pop     ds
        push    dx
        call    release
        pop     dx
        mov     bl, 3
        jmp     exit_with_message

        message usage, 'block copies(0-9) before after program [arguments]'
        message no_block, 'the block file cannot be read, or is empty or over 65520 bytes'
        message no_room, 'not enough memory for the chain'
        message no_dump, 'the chain cannot be written to its file'

; Read by release on any failure, so not left to the memory DOS gives us.
redirected      db      0
chain           dw      0               ; the segment of the chain's memory

        section .bss
copies          resb    1
block_handle    resw    1
block_bytes     resw    1
env_paragraphs  resw    1
shell_paragraphs resw   1
chain_paragraphs resw   1
lol_offset      resw    1               ; with lol_segment, a far pointer for les
lol_segment     resw    1
saved_first_mcb resw    1
saved_parent    resw    1               ; our own PSP's parent word
block_name      resb    128
copies_word     resb    128
before_name     resb    128
after_name      resb    128
