; ERRFILE.COM file program [arguments]: runs program with its standard error
; (handle 2) going to a new file, since DOSBox's shell cannot redirect it.
; Ends with the program's exit status.
;
; It also measures the program's memory: before the run it fills the free
; memory with the byte CCh; afterwards it finds the program's segment and
; writes to standard output "memory HHHH SSSS", where HHHH is the offset at
; which untouched filler begins above the program (its image, variables and
; heap end there) and SSSS the lowest offset the stack reached.
;
; Exit status 3 and a message on standard output when the program cannot run.
        org     100h
        cpu     8086

%define HELPER 'ERRFILE'
%define RUNS_A_PROGRAM
%define FINDS_ITS_CHILD
%include "dos.inc"

filler          equ     0CCh
fill_paragraphs equ     1400h           ; enough for an environment and 64 KB

start:
        mov     sp, stack_top           ; DOS's stack at FFFEh is given away
        call    split_tail
        call    shrink
        call    redirect_error
        call    fill_free_memory
        call    run_program             ; [status] = the program's exit status
        call    report_memory
        mov     ah, 4Ch
        mov     al, [status]
        int     21h

; Our tail is " file program arguments\r": the file and program names become
; NUL-terminated strings, the rest becomes the program's tail.
split_tail:
        mov     si, psp_tail + 1
        mov     di, error_name
        call    take_word
        call    take_program
        ret

; Handle 2 becomes a new file.
redirect_error:
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, error_name
        int     21h
        jc      cannot_run
        mov     bx, ax
        mov     cx, 2
        mov     ah, 46h
        int     21h
        jc      cannot_run
        mov     ah, 3Eh
        int     21h
        ret

; Fills the free block after ours, where DOS will put the program.
fill_free_memory:
        call    free_block              ; AX = its first paragraph, CX = its size
        cmp     cx, fill_paragraphs
        jbe     .fill
        mov     cx, fill_paragraphs
.fill:  mov     es, ax
        push    cx
        xor     di, di
        mov     cx, 8
        mov     ax, filler * 101h
        rep     stosw
        pop     cx
        mov     ax, es
        inc     ax
        loop    .fill
        push    cs
        pop     es
        ret

; AX = the first paragraph after our block's successor's control block,
; CX = that block's size in paragraphs.
free_block:
        mov     ax, cs
        dec     ax
        call    next_block
        mov     es, ax
        mov     cx, [es:mcb_size]
        inc     ax
        ret

; Every failure ends with status 3.
fail:   mov     bl, 3
        jmp     exit_with_message

; Finds the program's PSP (a paragraph that starts with INT 20h and names us
; as its parent) in the filled memory and writes the two offsets.
report_memory:
        call    free_block
        mov     cx, fill_paragraphs
        call    find_child
        jc      .none
        mov     di, 100h
        call    find_filler             ; DI = where the filler begins
        mov     ax, di
        mov     si, line + 7
        call    put_hex
        call    find_used               ; DI = the next byte that is not filler
        mov     ax, di
        mov     si, line + 12
        call    put_hex
        mov     ah, 40h
        mov     bx, 1
        mov     cx, line_end - line
        mov     dx, line
        int     21h
.none:  ret

; From ES:DI on, DI = the first offset of 64 filler bytes in a row: shorter
; gaps, such as the alignment before the variables, are not the end.
find_filler:
        mov     cx, 64
        mov     bx, di
.scan:  cmp     byte [es:bx], filler
        jne     .again
        inc     bx
        loop    .scan
        ret
.again: inc     di
        jnz     find_filler
        ret

; From ES:DI on, DI = the first offset that does not hold the filler.
find_used:
        cmp     byte [es:di], filler
        jne     .done
        inc     di
        jnz     find_used
.done:  ret

line            db      'memory ???? ????', 13, 10
line_end:

        section .bss
error_name      resb    128
