; KEYS.COM text: types text and then Enter for the program run after it. The
; characters of the command tail, after the blank that follows our name, go
; into the BIOS keyboard buffer, so that a program reading the console gets
; them as a typed line. Blanks at the tail's end are dropped: COMMAND.COM
; leaves the one before a redirection there.
;
; Each key goes in through INT 16h function 05h with a scan code of 0, which
; DOS takes as the plain character; a BIOS without that function (before the
; AT) gets the key written into its buffer directly. ~XX, two upper-case hex
; digits, types an extended key instead: character 0 and scan code XXh, as
; the keyboard's interrupt stores an arrow or Delete (~4B is Left). !XX
; types the character XXh with a scan code of 0 (!03 is Ctrl-C).
;
; Exit status: 0 done; 1 and a message on standard output when the buffer,
; 15 keys, is full.
        org     100h
        cpu     8086

%define HELPER 'KEYS'
%include "dos.inc"

enter_key       equ     1C0Dh
bios_data       equ     40h
kb_head         equ     1Ah             ; offsets in bios_data
kb_tail         equ     1Ch
kb_start        equ     1Eh             ; the buffer of a BIOS before the AT
kb_end          equ     3Eh

start:
        mov     si, psp_tail
        lodsb
        cbw
        mov     di, ax                  ; DI = characters left in the tail
        call    trim_end
        test    di, di
        jz      .enter
        cmp     byte [si], ' '
        jne     .next
        inc     si
        dec     di
.next:  test    di, di
        jz      .enter
        lodsb
        dec     di
        xor     ah, ah                  ; scan code 0
        cmp     di, 2
        jb      .push
        cmp     al, '!'
        je      .control
        cmp     al, '~'
        jne     .push
        call    hex_byte
        xor     al, al                  ; an extended key's character
        jmp     .push
.control:
        call    hex_byte
        mov     al, ah                  ; the character itself, scan code 0
        xor     ah, ah
.push:  call    push_key
        jmp     .next
.enter: mov     ax, enter_key
        call    push_key
        mov     ax, 4C00h
        int     21h

; Takes the blanks at the end of the DI characters at SI off DI.
trim_end:
        mov     bx, di
        test    bx, bx
        jz      .done
        cmp     byte [bx+si-1], ' '
        jne     .done
        dec     di
        jmp     trim_end
.done:  ret

; AH = the byte of the two hex digits at SI; SI and DI move past them.
hex_byte:
        call    hex_digit
        mov     cl, 4
        shl     al, cl
        mov     ah, al
        call    hex_digit
        or      ah, al
        ret

; AL = the value of the hex digit at SI, 0-9 or A-F; SI and DI move past it.
hex_digit:
        lodsb
        dec     di
        sub     al, '0'
        cmp     al, 9
        jbe     .done
        sub     al, 'A' - '0' - 10
.done:  ret

; Puts the key AX (scan code, character) at the buffer's end; a full buffer
; ends the run.
push_key:
        mov     cx, ax
        mov     ax, 05FFh               ; a BIOS without the function leaves AL
        int     16h
        cmp     al, 1
        je      full
        jb      .done
        call    store_key
.done:  ret

; Writes the key CX into the BIOS's buffer, as its keyboard interrupt would.
store_key:
        push    ds
        mov     ax, bios_data
        mov     ds, ax
        cli                             ; the keyboard interrupt moves the tail too
        mov     bx, [kb_tail]
        lea     ax, [bx+2]
        cmp     ax, kb_end
        jb      .room
        mov     ax, kb_start
.room:  cmp     ax, [kb_head]
        je      .full                   ; the tail would catch up with the head
        mov     [bx], cx
        mov     [kb_tail], ax
        sti
        pop     ds
        ret
.full:  sti
        pop     ds
full:   mov     dx, buffer_full
        mov     bl, 1
        jmp     exit_with_message

        message buffer_full, 'the keyboard buffer is full'
