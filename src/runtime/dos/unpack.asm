; QIB.COM as it lies on disk: this stub, then the program packed by
; tools/pack_com.py. The stub moves the packed bytes and the decoder up in
; the segment, unpacks the program to 0100h where it was linked to run, and
; jumps there. A floppy reads a few KiB a second: fewer bytes load sooner.
;
; The packed stream mixes bits and bytes: tools/pack_com.py describes its
; steps. Bits come MSB first from a little-endian word fetched when the last
; one is used up; the bytes of literals and offsets come from the same
; stream, in the order the decoder asks for them.
;
; An 8088 at 4.77 MHz decodes a few KiB in a fraction of a second only when
; a bit costs a shift and a branch: so no call per bit, and one fetch every
; sixteen bits. BP holds the bits not yet used above a 1 that marks their
; end; DX is the distance of the last copy.
;
; The packer defines IN_LOW (the lowest place for the packed bytes from which
; the output never overtakes the input) and OUT_END (the end of the program).
; They go to IN_BASE, at or above IN_LOW and past the file's end, so that one
; forward copy moves them.
org 100h

cpu 8086
start:
        cld
        mov si, packed
        mov di, IN_BASE
        mov cx, moved_end - packed
        rep movsb
        jmp IN_BASE + (decode - packed)

packed:
        incbin PACKED
;   CF = the next bit of the stream.
%macro next_bit 0
        add bp, bp
        jnz %%have
        mov bp, [si]                    ; the marker left: a new word
        inc si
        inc si
        adc bp, bp                      ; CF was the marker: it marks the new word's end
%%have:
%endmacro

decode:
        mov si, IN_BASE
        mov di, 100h
        push di                         ; the program's start, for the last ret
        mov bp, 8000h                   ; no bits left: the next one fetches a word
.after_copy:
        cmp di, OUT_END
        jae gamma.end                   ; a ret: to 0100h
        next_bit
        jc .new_copy
        call gamma
        rep movsb                       ; literal bytes
        cmp di, OUT_END
        jae gamma.end
        next_bit
        jc .new_copy
        call gamma                      ; a copy from as far back as the last
        jmp .copy
.new_copy:
        call gamma
        dec cx
        mov dh, cl
        lodsb
        mov dl, al                      ; DX = distance
        call gamma
        inc cx
.copy:
        mov ax, si
        mov si, di
        sub si, dx                      ; where the copy comes from
        rep movsb                       ; forwards, so a copy may overlap its source
        mov si, ax
        jmp .after_copy

; CX = gamma-coded value. Most are 1, a single bit.
gamma:
        mov cx, 1
.more:
        next_bit
        jc .end
        next_bit
        adc cx, cx
        jmp .more
.end:
        ret
moved_end:

file_end equ moved_end - $$ + 100h
IN_BASE equ (file_end > IN_LOW) ? file_end : IN_LOW
