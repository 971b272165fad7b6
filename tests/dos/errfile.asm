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

filler          equ     0CCh
fill_paragraphs equ     1400h           ; enough for an environment and 64 KB
psp_parent      equ     16h
psp_tail        equ     80h
mcb_size        equ     3

start:
        mov     sp, stack_top           ; DOS's stack at FFFEh is given away
        call    split_tail
        call    shrink
        call    redirect_error
        call    fill_free_memory
        call    run_program
        mov     ah, 4Dh
        int     21h                     ; AL = the program's exit status
        mov     [status], al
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
        mov     di, program_name
        call    take_word
        mov     di, child_tail + 1
        xor     cx, cx
.copy:  lodsb
        stosb
        cmp     al, 13
        je      .done
        inc     cx
        jmp     .copy
.done:  mov     [child_tail], cl
        ret

; Copies the word at SI, after any blanks, to DI with a NUL; SI ends after it.
take_word:
.skip:  cmp     byte [si], ' '
        jne     .copy
        inc     si
        jmp     .skip
.copy:  mov     al, [si]
        cmp     al, ' '
        je      .done
        cmp     al, 13
        je      .done
        stosb
        inc     si
        jmp     .copy
.done:  mov     byte [di], 0
        ret

; Gives back all memory past our own image and stack, for the program.
shrink:
        mov     bx, image_end + 15
        shr     bx, 4
        mov     ah, 4Ah
        int     21h                     ; ES = our PSP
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
        mov     es, ax
        add     ax, [es:mcb_size]
        inc     ax                      ; the next control block
        mov     es, ax
        mov     cx, [es:mcb_size]
        inc     ax
        ret

; Runs the program (INT 21h 4Bh), which may change every register.
run_program:
        mov     [saved_sp], sp
        mov     dx, program_name
        mov     bx, exec_block
        mov     [exec_block + 4], cs
        mov     [exec_block + 8], cs
        mov     [exec_block + 12], cs
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        jc      cannot_run
        ret

cannot_run:
        mov     dx, no_run
        mov     ah, 09h
        int     21h
        mov     ax, 4C03h
        int     21h

; Finds the program's PSP (a paragraph that starts with INT 20h and names us
; as its parent) in the filled memory and writes the two offsets.
report_memory:
        call    free_block
        mov     cx, fill_paragraphs
.find:  mov     es, ax
        cmp     word [es:0], 20CDh
        jne     .next
        mov     bx, cs
        cmp     [es:psp_parent], bx
        je      .found
.next:  inc     ax
        loop    .find
        ret
.found: mov     di, 100h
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
        ret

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

; Writes AX as four hex digits at SI.
put_hex:
        mov     cx, 4
.digit: rol     ax, 4
        mov     bx, ax
        and     bx, 0Fh
        mov     dl, [hex_digits + bx]
        mov     [si], dl
        inc     si
        loop    .digit
        ret

hex_digits      db      '0123456789ABCDEF'
line            db      'memory ???? ????', 13, 10
line_end:
no_run          db      'ERRFILE: the program could not be run', 13, 10, '$'

exec_block      dw      0               ; the program gets our environment
                dw      child_tail, 0
                dw      5Ch, 0          ; our file control blocks
                dw      6Ch, 0

        section .bss
status          resb    1
saved_sp        resw    1
error_name      resb    128
program_name    resb    128
child_tail      resb    130
                alignb  2
                resb    256
stack_top:
image_end:
