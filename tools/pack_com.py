#!/usr/bin/env python3
"""Packs a .COM program: a jump, the program in the LZ format of
src/runtime/dos/unpack.asm, then that stub and the program's first bytes as
they are. The program must be linked at 0100h; the stub unpacks it there
and jumps to it.

    pack_com.py PROGRAM OUTPUT STUB.asm MAP

MAP is the linker's map: the stub refuses to run in a block smaller than
the program's variables (up to bss_end) and the stack's reserve above them.

HEAD_SIZE, the number of first bytes kept as they are, is the fewest that
keep the output from reaching a packed byte not yet read (at least the
jump's three). Before packing, each E8h byte from the program's start up
to the last call into the program (a near call, or a byte that looks like
one) has the word after it made absolute: its place is added to it, so
calls to one routine from many places look alike. That is done from right
to left, and the stub undoes it from left to right, so that an E8h inside
an operand counts as a call on both sides. The first word gets 0100h added
too, as after a call at 00FFh: the stub's loop starts by undoing that one.

The stream is the program after its first HEAD_SIZE bytes, from its end
backwards: the stub reads it from the top of the packed bytes down and
writes the program from its end down. It has three kinds of step. After a
copy, or at the start, one bit chooses:
  0 gamma(n) n bytes                    n literal bytes
  1 gamma(h + 1) byte l gamma(n - 1)    copy n >= 2 bytes from h*256 + l back
After literal bytes, one bit chooses:
  0 ...                                 a copy from a new place, as above
  1 gamma(n)                            copy n >= 1 bytes from as far back as the last copy
The last step is two literal bytes or more. gamma(v), v >= 1: for each bit
of v below its top one, 1 then the bit; then 0. The stub tells a 0 bit
faster than a 1, so each choice gives the 0 to what comes more often.
"""
import os
import re
import subprocess
import sys
import tempfile

CANDIDATES = 256  # earlier places tried per position
LITERAL_RUN = 256  # longest literal run the parser considers at once
DISTANCES = 4  # ways to reach a position, by last distance, the parser keeps
# What an instruction of the stub is worth in bits of the file: a step
# fewer, or a shorter gamma code, decodes faster than the bits it saves.
INSTRUCTION_COST = 0.05
FETCH_COST = 6 / 16  # instructions per bit for fetching the words of bits
CALL = 0xE8
ORIGIN = 0x100
JUMP_SIZE = 3  # the near jump at 0100h, below the packed bytes
# What src/process/dos/heap.cpp keeps for the stack below its top.
STACK_RESERVE = 4096
# The deepest the stub's own stack grows: its calls and an interrupt's frame.
STUB_STACK = 64
CLUSTER = 4096  # the most QIB.COM may take

AFTER_COPY, AFTER_LITERALS = 0, 1


def gamma_bits(v):
    return 2 * (v.bit_length() - 1) + 1


def choice_instructions(bit):
    """A bit that chooses takes a shift and a branch, and a 1 a test for
    the marker too."""
    return 2 + bit


def gamma_instructions(v):
    """The stub's instructions for a gamma value it calls read_gamma for: a
    call and a return, and three for each bit, the last one (a 0) taking
    one less."""
    return 6 * (v.bit_length() - 1) + 4


def step_cost(bits, instructions):
    """What a step costs the parser: its bits, its first one included, and
    its time as bits."""
    bits += 1
    return bits + INSTRUCTION_COST * (instructions + FETCH_COST * bits)


def literal_cost(n):
    # The count's first bit is read in place: one byte then takes a movsb,
    # more a call, a rep movsb and the look for the end.
    instructions = 3 if n == 1 else gamma_instructions(n) + 4
    return step_cost(gamma_bits(n) + 8 * n, choice_instructions(0) + instructions)


def repeat_cost(n):
    return step_cost(gamma_bits(n), choice_instructions(1) + 1 + gamma_instructions(n) + 5)


def match_cost(distance, n, state):
    high = (distance >> 8) + 1
    return step_cost(gamma_bits(high) + 8 + gamma_bits(n - 1),
                     choice_instructions(state == AFTER_COPY) + 1 + gamma_instructions(high) + 4
                     + gamma_instructions(n - 1) + 5)


def add_word(data, at, value):
    word = (data[at] | data[at + 1] << 8) + value
    data[at], data[at + 1] = word & 0xFF, word >> 8 & 0xFF


def filter_calls(program, end):
    """The program with the operand of each E8h in [0, end) made absolute,
    from right to left, then the word at 0 as if a call came before it."""
    data = bytearray(program)
    for i in range(end - 1, -1, -1):
        if data[i] == CALL:
            add_word(data, i + 1, ORIGIN + i + 1)
    add_word(data, 0, ORIGIN)
    return bytes(data)


def unfilter_calls(memory, size):
    """What the stub's repne scasb loop does to memory."""
    at, left = ORIGIN, size
    add_word(memory, at, -at)
    while left:
        found = memory[at] == CALL
        at, left = at + 1, left - 1
        if found:
            add_word(memory, at, -at)


def filter_end(program, begin):
    """Where the filter stops: after the last E8h whose target lies in the
    program, so that the stub scans no data past the code. Its last byte
    is not E8h: the stub's scan would find one there with no count left."""
    end = begin + 1
    for i in range(begin, len(program) - 2):
        target = (program[i + 1] | program[i + 2] << 8) + ORIGIN + i + 3
        if program[i] == CALL and ORIGIN <= target & 0xFFFF < ORIGIN + len(program):
            end = i + 3
    while program[end - 1] == CALL and end + 2 <= len(program):
        end += 1
    if program[end - 1] == CALL:
        sys.exit("pack_com: the program ends in E8h bytes")
    return end


class stream:
    """Bits and bytes in the order the decoder reads them. Bits come in
    16-bit words, MSB first, the high byte read first, each word fetched
    where the last one ran out. The first fifteen bits are not in the data:
    the stub loads them, with the marker below them, as it starts. Reads
    counts the bytes read at each write of the program, for the check that
    the output never reaches them."""

    def __init__(self):
        self.data = bytearray()
        self.first = 1  # the first bits above the marker
        self.bit_at = None  # the word now taking bits, None for the first bits
        self.bits_left = 15
        self.reads = []

    def bit(self, b):
        if self.bits_left == 0:
            self.bit_at = len(self.data)
            self.data += b"\0\0"
            self.bits_left = 16
        self.bits_left -= 1
        if self.bit_at is None:
            self.first |= b << (self.bits_left + 1)
        else:
            self.data[self.bit_at + 1 - self.bits_left // 8] |= b << (self.bits_left % 8)

    def gamma(self, v):
        for i in range(v.bit_length() - 2, -1, -1):
            self.bit(1)
            self.bit((v >> i) & 1)
        self.bit(0)

    def byte(self, b):
        self.data.append(b)

    def written(self, n):
        self.reads += [len(self.data)] * n


def best_matches(data):
    """For each position, {length: smallest distance} of the matches there."""
    heads = {}
    result = []
    for i in range(len(data)):
        found = {}
        key = data[i:i + 2]
        for j in reversed(heads.get(key, [])[-CANDIDATES:]):
            n = 0
            while i + n < len(data) and data[j + n] == data[i + n] and n < 0xFFFF:
                n += 1
            for length in range(2, n + 1):
                found.setdefault(length, i - j)
        result.append(found)
        heads.setdefault(key, []).append(i)
    return result


def parse(data):
    """A cheap list of ('literal', n), ('match', distance, n) and ('repeat',
    n) steps that ends with literals: for each position and state, the
    cheapest few ways there found going forward, each with a different
    distance for its last copy."""
    size = len(data)
    matches = best_matches(data)
    # best[i][state] = {last distance: (cost, previous (i, state, last), step)}
    best = [({}, {}) for _ in range(size + 1)]
    best[0][AFTER_COPY][0] = (0, None, None)

    def offer(i, state, last, cost, came, step):
        ways = best[i][state]
        if last not in ways or cost < ways[last][0]:
            ways[last] = (cost, came, step)

    for i in range(size):
        for state in (AFTER_COPY, AFTER_LITERALS):
            ways = sorted(best[i][state].items(), key=lambda way: way[1][0])[:DISTANCES]
            for last, (cost, _, _) in ways:
                came = (i, state, last)
                if state == AFTER_COPY:
                    # The stub looks for the end only after two literals or more.
                    for n in range(1 if i + 1 < size else 2, min(LITERAL_RUN, size - i) + 1):
                        offer(i + n, AFTER_LITERALS, last, cost + literal_cost(n),
                              came, ("literal", n))
                elif last:
                    n = 0
                    while i + n < size and data[i + n] == data[i + n - last]:
                        n += 1
                        offer(i + n, AFTER_COPY, last, cost + repeat_cost(n),
                              came, ("repeat", n))
                for n, d in matches[i].items():
                    offer(i + n, AFTER_COPY, d, cost + match_cost(d, n, state), came,
                          ("match", d, n))
    last = min(best[size][AFTER_LITERALS], key=lambda d: best[size][AFTER_LITERALS][d][0])
    steps, at = [], (size, AFTER_LITERALS, last)
    while best[at[0]][at[1]][at[2]][1] is not None:
        _, came, step = best[at[0]][at[1]][at[2]]
        steps.append(step)
        at = came
    return steps[::-1]


def encode(data, steps):
    """The stream, in the order the decoder reads it."""
    out = stream()
    state = AFTER_COPY
    for s in steps:
        if s[0] == "literal":
            out.bit(0)
            out.gamma(s[1])
            for b in data[len(out.reads):len(out.reads) + s[1]]:
                out.byte(b)
                out.written(1)
            state = AFTER_LITERALS
            continue
        if s[0] == "repeat":
            n = s[1]
            out.bit(1)
            out.gamma(n)
        else:
            _, distance, n = s
            out.bit(state == AFTER_COPY)
            out.gamma((distance >> 8) + 1)
            out.byte(distance & 0xFF)
            out.gamma(n - 1)
        out.written(n)
        state = AFTER_COPY
    return out


def overrun(out, program_size, low):
    """How many bytes too far the output reaches into the packed bytes not
    yet read, when the lowest of them lies at low; 0 when it never does."""
    top = low + len(out.data) - 1  # the first packed byte read
    worst = 0
    for j, read in enumerate(out.reads):
        place = ORIGIN + program_size - 1 - j
        if read < len(out.data) and low <= place <= top - read:
            worst = max(worst, top - read - place + 1)
    return worst


def decode(com, program_size, head, packed_size, filter_size, first):
    """What the stub will make of the file in memory, to check the packer
    against: it reads the packed bytes where they lie as the output grows
    down over them."""
    memory = bytearray(0x10000)
    memory[ORIGIN:ORIGIN + len(com)] = com
    si, di = ORIGIN + JUMP_SIZE + packed_size - 1, ORIGIN + program_size - 1
    bits, buffer = 15, first >> 1

    def bit():
        nonlocal si, bits, buffer
        if bits == 0:
            buffer, si, bits = memory[si - 1] | memory[si] << 8, si - 2, 16
        bits -= 1
        return (buffer >> bits) & 1

    def gamma():
        v = 1
        while bit():
            v = v * 2 + bit()
        return v

    def copy(source, n):
        nonlocal di
        for _ in range(n):
            memory[di] = memory[source]
            di, source = di - 1, source - 1
        return source

    distance = 0
    while True:
        if not bit():
            n = gamma()
            si = copy(si, n)
            if n > 1 and di == ORIGIN + len(head) - 1:
                break
            if bit():
                copy(di + distance, gamma())
                continue
        high = gamma() - 1
        distance = high * 256 + memory[si]
        si -= 1
        copy(di + distance, gamma() + 1)
    memory[ORIGIN:ORIGIN + len(head)] = head
    unfilter_calls(memory, filter_size)
    return bytes(memory[ORIGIN:ORIGIN + program_size])


def pack(program, head_size):
    """The stream, filtered, from head_size on, and how far from the start
    that filter goes."""
    end = filter_end(program, 0)
    data = filter_calls(program, end)[head_size:][::-1]
    steps = parse(data)
    return encode(data, steps), len(steps), end


def memory_needed(map_file):
    """The paragraphs from the PSP up that the program's variables and the
    stack's reserve take, from where the map puts bss_end."""
    with open(map_file) as f:
        match = re.search(r"^[0-9a-f]{4}:([0-9a-f]{4})[*+]?\s+bss_end$", f.read(), re.M)
    if match is None:
        sys.exit("pack_com: the map gives no bss_end")
    return (int(match.group(1), 16) + STACK_RESERVE + 15) // 16


def main():
    program_file, output, stub, map_file = sys.argv[1:5]
    program = open(program_file, "rb").read()
    need = memory_needed(map_file)
    # The stub takes h + 1 as one byte, and its own code and stack go above.
    if len(program) > 0xF000:
        sys.exit("pack_com: the program is too large to unpack in one segment")
    # Enough of the first bytes stay out of the stream that the output
    # reaches no packed byte before it is read.
    head_size = JUMP_SIZE
    while True:
        out, steps, filter_size = pack(program, head_size)
        worst = overrun(out, len(program), ORIGIN + JUMP_SIZE)
        if not worst:
            break
        head_size += worst
    if head_size > 0xFF:
        sys.exit("pack_com: the stub takes at most 255 first bytes as they are")
    head = filter_calls(program, filter_size)[:head_size]
    packed = bytes(out.data[::-1])
    with tempfile.TemporaryDirectory() as folder:
        packed_file = os.path.join(folder, "packed.bin")
        head_file = os.path.join(folder, "head.bin")
        open(packed_file, "wb").write(packed)
        open(head_file, "wb").write(head)
        subprocess.run(["nasm", "-f", "bin", f"-DOUT_END={ORIGIN + len(program)}",
                        f"-DHEAD_SIZE={head_size}", f"-DFILTER_SIZE={filter_size}",
                        f"-DFIRST_BITS={out.first}", f"-DNEED={need}",
                        f"-DPACKED='{packed_file}'", f"-DHEAD='{head_file}'", "-o", output, stub],
                       check=True)
    com = open(output, "rb").read()
    # The decoder, which moves to the program's end, and its stack must lie
    # in the memory the stub demands: what follows the packed bytes is more.
    if ORIGIN + len(program) + len(com) - JUMP_SIZE - len(packed) + STUB_STACK > need * 16:
        sys.exit("pack_com: the decoder would lie above the memory the stub demands")
    if len(com) > len(program):
        sys.exit("pack_com: the packed program is no smaller than the program")
    # QIB.COM must fit one cluster of most disks: a larger file fails the build.
    if len(com) > CLUSTER:
        os.remove(output)
        sys.exit(f"pack_com: QIB.COM would be {len(com)} bytes, more than the {CLUSTER}-byte cluster")
    if decode(com, len(program), head, len(packed), filter_size, out.first) != program:
        sys.exit("pack_com: the packed program does not unpack to the original")
    print(f"pack_com: {len(program)} bytes packed to {len(com)} in {steps} steps, {head_size} bytes as they are")


if __name__ == "__main__":
    main()
