; QIB.COM as it lies on disk: this stub, then the program packed by
; tools/pack_com.py. The stub moves the packed bytes and the decoder up in
; the segment, unpacks the program to 0100h where it was linked to run, and
; jumps there. A floppy reads a few KiB a second: fewer bytes load sooner.
;
; The packed stream mixes bits and bytes. Bits come MSB first from a byte
; fetched when the last one is used up; the bytes of literals and offsets
; come from the same stream, in the order the decoder asks for them.
;   0 gamma(n) n bytes                  n literal bytes
;   1 gamma(h + 1) byte l gamma(n - 1)  copy n bytes from h*256 + l + 1 back
; gamma(v), v >= 1: for each bit of v below its top one, 0 then the bit; then 1.
;
; The packer defines IN_BASE (where the packed bytes go, placed so that
; the output never overtakes the input) and OUT_END (the end of the program).
cpu 386
org 100h

start:
        mov si, moved_end - 1
        mov di, IN_BASE + (moved_end - packed) - 1
        mov cx, moved_end - packed
        std                             ; backwards: the two places overlap
        rep movsb
        cld
        mov ax, IN_BASE + (decode - packed)
        jmp ax

packed:
        incbin PACKED
decode:
        mov si, IN_BASE
        mov di, 100h
        mov dl, 80h                     ; no bits left: the next one fetches a byte
.next:
        cmp di, OUT_END
        jae .done
        call get_bit
        jc .match
        call gamma
        rep movsb
        jmp .next
.match:
        call gamma
        dec cx
        mov bh, cl
        lodsb
        mov bl, al                      ; BX = distance - 1
        call gamma
        inc cx
        push si
        mov si, di
        sub si, bx
        dec si
        rep movsb                       ; forwards, so a copy may overlap its source
        pop si
        jmp .next
.done:
        push word 100h
        ret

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
