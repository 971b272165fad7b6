; QIB.COM as it lies on disk: this stub, then the program packed by
; tools/pack_com.py. The stub moves the packed bytes and the decoder up in
; the segment, unpacks the program to 0100h where it was linked to run, and
; jumps there. A floppy reads a few KiB a second: fewer bytes load sooner.
;
; The packed stream mixes bits and bytes. Bits come MSB first from a byte
; fetched when the last one is used up; the bytes of literals and offsets
; come from the same stream, in the order the decoder asks for them.
;   0 gamma(n) n bytes                  n literal bytes
;   1 gamma(h + 1) byte l gamma(n - 1)  copy n bytes from h*256 + l back
; gamma(v), v >= 1: for each bit of v below its top one, 0 then the bit; then 1.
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
decode:
        mov si, IN_BASE
        mov di, 100h
        push di                         ; the program's start, for the last ret
        mov dl, 80h                     ; no bits left: the next one fetches a byte
.next:
        cmp di, OUT_END
        jae gamma.end                   ; a ret: to 0100h
        call get_bit
        jc .match
        call gamma
        rep movsb
        jmp .next
.match:
        call gamma
        dec cx
        mov ah, cl
        lodsb                           ; AX = distance
        mov bx, di
        sub bx, ax                      ; where the copy comes from
        call gamma
        inc cx
        push si
        mov si, bx
        rep movsb                       ; forwards, so a copy may overlap its source
        pop si
        jmp .next

; CX = gamma-coded value.
gamma:
        mov cx, 1
.more:
        call get_bit
        jc .end
        call get_bit
        adc cx, cx
        jmp .more
.end:
        ret

; CF = next bit.
get_bit:
        add dl, dl
        jnz .have
        lodsb
        mov dl, al
        adc dl, dl                      ; CF is still the 1 shifted out: it marks the byte's end
.have:
        ret
moved_end:

file_end equ moved_end - $$ + 100h
IN_BASE equ (file_end > IN_LOW) ? file_end : IN_LOW
