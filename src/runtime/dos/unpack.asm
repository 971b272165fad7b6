; QIB.COM as it lies on disk: a jump, the program packed by tools/pack_com.py,
; the decoder with the program's first HEAD_SIZE bytes as they are, then the
; code that moves them above the program's end. The decoder unpacks the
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
; a shift and a branch and a step costs few instructions: so no call per
; bit, and one fetch every sixteen bits. BP holds the bits not yet used
; above a 1 that marks their end. Only a 1 can be that marker, so a 0 needs
; no test for the end: the packer gives the 0 to the commoner answer of
; each choice. BX is the distance of the last copy plus 256.
;
; The packer defines OUT_END (the program's end), HEAD_SIZE, FILTER_SIZE
; (how many bytes from 0100h on the call filter covers), FIRST_BITS and
; NEED, the paragraphs from the PSP up that the program, its variables and
; the stack's reserve take.
org 100h

cpu 8086
        jmp near start

        incbin PACKED
moved:
; CF = the next bit of the stream.
%macro next_bit 0
        add bp, bp
        jnz %%have
        call fetch                      ; the marker left: a new word
%%have:
%endmacro

; To %1 when the next bit is 0; a 0 cannot be the marker.
%macro if_0 1
        add bp, bp
        jnc %1
        jnz %%one
        call fetch
        jnc %1
%%one:
%endmacro

; To %1 when the next bit is 1.
%macro if_1 1
        add bp, bp
        jnc %%zero
        jnz %1
        call fetch
        jc %1
%%zero:
%endmacro

section decoder follows=.text align=1 vstart=OUT_END
; CX is 0 wherever a step starts: the move and each rep movsb leave it so.
decode:
.new_copy:
        inc cx
        call read_gamma
        mov bh, cl
        mov bl, [si]
        dec si                          ; BX = distance + 256
        mov cl, 1                       ; CH is 0: h + 1 < 256
        call read_gamma
        inc cx
.copy:
        xchg ax, si                     ; AX keeps the stream's place
        lea si, [bx+di-256]             ; where the copy comes from, above
        rep movsb                       ; downwards, so a copy may overlap its source
        xchg ax, si
.after_copy:                            ; where the stub's start comes in
        if_1 .new_copy
        if_1 .literals                  ; more than one
        movsb
.after_literals:
        if_0 .new_copy
        inc cx
        call read_gamma                 ; a copy from as far back as the last
        jmp .copy
.literals:
        inc cx
        call gamma_more
        rep movsb
        cmp di, 100h + HEAD_SIZE - 1
        jne .after_literals             ; the stream ends with two or more literals

; The program's first bytes go back, then the calls. Each E8h (a near
; call) in the filtered bytes is followed by its target as an offset from
; the operand's own place; from left to right, turn it back into the
; distance from the call's end. An operand's own E8h bytes count as calls
; too: the packer filtered from right to left to match. The loop starts as
; after a call at 00FFh, whose operand the packer made absolute too.
done:
        mov si, decoder_end - 1         ; downwards, to where the literals stopped
        mov cl, HEAD_SIZE
        rep movsb
        cld
        inc di
        push di                         ; 0100h, for the ret
        mov cx, FILTER_SIZE
        mov al, 0E8h
.undo:
        sub [di], di
        repne scasb
        je .undo
        ret

; CX = the gamma value whose first bit was 1.
gamma_more:
        next_bit
        adc cx, cx
; CX = a gamma-coded value, from CX = 1.
read_gamma:
        if_1 gamma_more
        ret

; BP = the next word, with CF (the marker) below it; CF = its top bit.
fetch:
        mov bp, [si-1]
        lea si, [si-2]                  ; LEA keeps CF
        adc bp, bp
        ret

        incbin HEAD
decoder_end:

section start follows=decoder align=1
; Nothing may be written past the memory DOS gave the program, whose end
; PSP offset 2 names: DOSBox 0.74 sets SP to FFFEh even in a smaller block.
; So the stack starts at that end, below 64 KiB, and a block too small for
; the program, its variables and the stack's reserve ends the run before
; anything is unpacked. The decoder lies below the reserve.
start:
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
; Moved downwards, the decoder leaves SI on the packed bytes' top and DI on
; the program's last byte: where the stream and the output start.
        std
        mov si, moved + decoder_end - decode - 1
        mov di, decoder_end - 1
        mov cx, decoder_end - decode
        rep movsb
        mov bp, FIRST_BITS              ; the stream's first fifteen bits, then the marker
        jmp decode.after_copy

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

