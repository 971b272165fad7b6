; QIB.COM as it lies on disk: a jump, the program packed by tools/pack_com.py,
; then this decoder and the program's first HEAD_SIZE bytes as they are. The
; decoder moves itself and those bytes above the program's end, unpacks the
; program backwards from its end down to 0100h + HEAD_SIZE, puts the first
; bytes back, undoes the call filter and jumps to 0100h, where the program
; was linked to run. A floppy reads a few KiB a second: fewer bytes load
; sooner.
;
; Unpacking backwards needs no room above the file for the packed bytes:
; they stay where DOS loaded them, read from their top down while the output
; grows down from the program's end towards them. The packer keeps enough
; of the program's first bytes out of the stream that the output never
; reaches a packed byte not yet read.
;
; The packed stream mixes bits and bytes: tools/pack_com.py describes its
; steps. Read downwards, bits come MSB first from a word fetched when the
; last one is used up (its high byte is the one read first); the bytes of
; literals and offsets come from the same stream, in the order the decoder
; asks for them.
;
; An 8088 decodes a few KiB in a fraction of a second only when a bit costs
; a shift and a branch and a step costs few instructions: so no call per bit
; or for the common gamma value 1, and one fetch every sixteen bits. BP
; holds the bits not yet used above a 1 that marks their end; BX is the
; distance of the last copy plus 256.
;
; The packer defines IN_TOP (the first packed byte read), OUT_END (the
; program's end), HEAD_SIZE, FILTER_SIZE (how many bytes from 0100h +
; HEAD_SIZE on the call filter covers) and NEED, the paragraphs from the PSP
; up that the program, its variables and the stack's reserve take.
org 100h

cpu 8086
start:
        jmp move

packed:
        incbin PACKED
; Nothing may be written past the memory DOS gave the program, whose end
; PSP offset 2 names: DOSBox 0.74 sets SP to FFFEh even in a smaller block.
; So the stack starts at that end, below 64 KiB, and a block too small for
; the program, its variables and the stack's reserve ends the run before
; anything is unpacked. The decoder lies below the reserve.
move:
        mov ax, [2]
        mov bx, cs
        sub ax, bx                      ; the paragraphs from the PSP up
        cmp ax, NEED
        jb no_room
        cmp ah, 10h
        jae .whole_segment              ; DOS's SP is then at its top
        mov cl, 4
        shl ax, cl
        xchg ax, sp
.whole_segment:
        cld
        mov si, moved
        mov di, DECODE_AT
        mov cx, moved_end - decode
        rep movsb
        jmp DECODE_AT

; The check's line on standard error, as QIB's other messages, and exit
; status 1.
no_room:
        mov ah, 40h
        mov bx, 2
        mov cx, no_room_end - no_room_line
        mov dx, no_room_line
        int 21h
        mov ax, 4C01h
        int 21h
no_room_line:
        db "qib( 105 ) - Out of memory!", 13, 10
no_room_end:

;   CF = the next bit of the stream.
%macro next_bit 0
        add bp, bp
        jnz %%have
        call fetch                      ; the marker left: a new word
%%have:
%endmacro

; CX = a gamma-coded value, from CX = 1. Most are 1, a single bit: that one
; costs no call.
%macro gamma 0
        next_bit
        jc %%done
        call gamma_more
%%done:
%endmacro

moved:
section decoder follows=.text align=1 vstart=DECODE_AT
; CX is 0 wherever a step starts: the move and each rep movsb leave it so.
decode:
        std
        mov si, IN_TOP
        mov di, OUT_END - 1
        mov bp, 8000h                   ; no bits left: the next one fetches a word
        jmp .after_copy
.new_copy:
        inc cx
        gamma
        mov bh, cl
        lodsb
        mov bl, al                      ; BX = distance + 256
        mov cl, 1                       ; CH is 0: h + 1 < 256
        gamma
        inc cx
.copy:
        mov ax, si
        lea si, [bx+di-256]             ; where the copy comes from, above
        rep movsb                       ; downwards, so a copy may overlap its source
        mov si, ax
.after_copy:
        next_bit
        jc .new_copy
        next_bit
        jnc .literals                   ; more than one
        movsb
.after_literals:
        next_bit
        jc .new_copy
        inc cx
        gamma                           ; a copy from as far back as the last
        jmp .copy
.literals:
        inc cx
        call gamma_more
        rep movsb
        cmp di, 100h + HEAD_SIZE - 1
        jne .after_literals             ; the stream ends with two or more literals

; The program's first bytes go back, then the calls. Each E8h (a near
; call) in the filtered bytes is followed by its target
; as an offset from the operand's own place; from left to right, turn it
; back into the distance from the call's end. An operand's own E8h bytes
; count as calls too: the packer filtered from right to left to match.
done:
        cld
        mov si, head
        mov di, 100h
        mov cx, HEAD_SIZE
        rep movsb
        mov cx, FILTER_SIZE
        mov al, 0E8h
.find:
        repne scasb
        jne .run
        sub [di], di
        jmp .find
.run:
        jmp 100h

; CX = the gamma value whose first bit was 0.
gamma_more:
        next_bit
        adc cx, cx
        next_bit
        jnc gamma_more
        ret

; BP = the next word, with CF (the marker) below it; CF = its top bit.
fetch:
        mov bp, [si-1]
        dec si
        dec si                          ; DEC keeps CF
        adc bp, bp
        ret

head:
        incbin HEAD
moved_end:

DECODE_AT equ OUT_END
