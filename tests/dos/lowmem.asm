; LOWMEM.COM K program [arguments]: runs program with only K KiB of memory
; free, in one block right below a guard block, and checks afterwards that
; the program wrote nothing past the memory DOS gave it.
;
; Every free block is taken first, the largest first, so that DOS has no
; other place for the program. The largest is then cut to K KiB, the guard
; (64 KiB, filled with 5Ah) is taken right after it, and whatever is left
; after the guard is taken too. With the K KiB given back, DOS puts the
; program's environment and PSP there: the guard then holds every byte of
; the program's 64 KiB segment past its block, and the control block before
; it is the byte right after that block.
;
; Writes to standard output "LOWMEM: guard whole", or "LOWMEM: guard
; written at SSSS:OOOO" (the first byte changed, the control block's
; included; but for what DOSBox's loader writes there, see
; forget_loader_frame), and ends with the program's exit status. Exit status 3 and a
; message on standard output when the memory cannot be laid out so or the
; program cannot be run.
        org     100h
        cpu     8086

%define HELPER 'LOWMEM'
%define RUNS_A_PROGRAM
%define TAKES_A_NUMBER
%define FINDS_ITS_CHILD
%include "dos.inc"

guard_paragraphs equ    1000h
guard_byte      equ     5Ah
most_blocks     equ     64              ; free blocks taken, at most

start:
        mov     sp, stack_top           ; DOS's stack at FFFEh is given away
        call    split_tail
        call    shrink
        call    take_free_memory
        call    lay_out
        call    fill_guard
        mov     es, [largest]
        mov     ah, 49h
        int     21h                     ; the K KiB, for the program
        push    cs
        pop     es                      ; EXEC's parameters are at ES:BX
        call    run_program             ; [status] = the program's exit status
        call    check_guard
        mov     ah, 4Ch
        mov     al, [status]
        int     21h

; Our tail is " K program arguments\r": K, in decimal, becomes the
; paragraphs to leave free; the program's name and tail as ERRFILE's.
split_tail:
        mov     si, psp_tail + 1
        call    take_number             ; BX = K
        dec     si                      ; the byte after the number
        mov     dx, no_size
        test    bx, bx
        jz      fail
        cmp     bx, 1024
        jae     fail
        mov     cl, 6
        shl     bx, cl
        mov     [free_paragraphs], bx
        call    take_program
        ret

; Takes the largest free block until none is left; [largest] and
; [largest_size] are the first one taken.
take_free_memory:
        mov     cx, most_blocks
.next:  mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h                     ; fails: BX = the largest free block
        test    bx, bx
        jz      .done
        mov     ah, 48h
        int     21h
        mov     dx, no_layout
        jc      fail
        cmp     word [largest], 0
        jne     .again
        mov     [largest], ax
        mov     [largest_size], bx
.again: loop    .next
.done:  ret

; Cuts the largest block to the paragraphs to leave free, takes the guard
; from the memory that gives back, right after it, and then the rest.
lay_out:
        mov     bx, [free_paragraphs]
        mov     ax, bx
        add     ax, guard_paragraphs + 1
        mov     dx, too_little
        cmp     [largest_size], ax
        jb      fail
        mov     es, [largest]
        mov     ah, 4Ah
        int     21h
        mov     dx, no_layout
        jc      fail
        mov     bx, guard_paragraphs
        mov     ah, 48h
        int     21h
        jc      fail
        mov     [guard], ax
        mov     bx, [largest]
        add     bx, [free_paragraphs]
        inc     bx                      ; right after the free block's end
        cmp     ax, bx
        jne     fail
        mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h
        test    bx, bx
        jz      .done
        mov     ah, 48h
        int     21h
.done:  push    cs
        pop     es
        ret

; Fills the guard and keeps a copy of its control block.
fill_guard:
        mov     ax, [guard]
        dec     ax
        mov     ds, ax
        xor     si, si
        mov     di, guard_mcb
        mov     cx, 16
        rep     movsb
        push    cs
        pop     ds
        mov     es, [guard]
        xor     di, di
        mov     cx, guard_paragraphs * 8
        mov     ax, guard_byte * 101h
        rep     stosw
        push    cs
        pop     es
        ret

; DOSBox starts a .COM program with SP = FFFEh in any block, and its loader
; writes the program's first stack word there and, below it, the frame it
; returns into the program with: 8 bytes, before the program runs. Those
; bytes, in the guard, are put back as they were. The program's PSP is the
; paragraph in the K KiB that starts with INT 20h and names us as its parent.
forget_loader_frame:
        mov     ax, [largest]
        mov     cx, [free_paragraphs]
        call    find_child
        jc      .done
        add     ax, 0FFFh               ; PSP:FFF8 is this segment's offset 8
        cmp     ax, [guard]
        jb      .done
        mov     es, ax
        mov     di, 8
        mov     cx, 4
        mov     ax, guard_byte * 101h
        rep     stosw
.done:  ret

; Writes whether the guard and its control block are as they were.
check_guard:
        call    forget_loader_frame
        mov     ax, [guard]
        dec     ax
        mov     es, ax
        xor     di, di
        mov     si, guard_mcb
        mov     cx, 16
        repe    cmpsb
        jne     .written
        mov     es, [guard]
        xor     di, di
        mov     cx, guard_paragraphs * 8
        mov     ax, guard_byte * 101h
        repe    scasw
        je      .whole
        dec     di
        dec     di
        cmp     al, [es:di]             ; the word's first byte, or its second
        je      .second
        jmp     .written_at
.second:
        inc     di
        jmp     .written_at
.written:
        dec     di
.written_at:
        mov     ax, es
        mov     si, written + 25            ; after "LOWMEM: guard written at "
        push    di
        call    put_hex
        pop     ax
        inc     si
        call    put_hex
        mov     dx, written
        jmp     .say
.whole: mov     dx, whole
.say:   push    cs
        pop     es
        mov     ah, 09h
        int     21h
        ret

; Every failure ends with status 3.
fail:   mov     bl, 3
        jmp     exit_with_message

        message whole, 'guard whole'
        message written, 'guard written at SSSS:OOOO'
        message no_size, 'give the KiB to leave free, 1 to 1023, first'
        message too_little, 'too little memory for the KiB to leave free and the guard'
        message no_layout, 'cannot lay out the free memory and the guard'

largest         dw      0

        section .bss
largest_size    resw    1
free_paragraphs resw    1
guard           resw    1
guard_mcb       resb    16
