#!/usr/bin/env python3
"""Packs a .COM program: the stub in src/runtime/dos/unpack.asm followed by
the program in the stub's LZ format. The program must be linked at 0100h;
the stub unpacks it there and jumps to it.

    pack_com.py PROGRAM OUTPUT STUB.asm

The format (unpack.asm decodes it) has three kinds of step. After a copy
from a new place, or at the start, one bit chooses:
  0 gamma(n) n bytes                    n literal bytes
  1 gamma(h + 1) byte l gamma(n - 1)    copy n >= 2 bytes from h*256 + l back
After literal bytes, one bit chooses:
  0 gamma(n)                            copy n >= 1 bytes from as far back as the last copy
  1 ...                                 a copy from a new place, as above
gamma(v), v >= 1: for each bit of v below its top one, 0 then the bit; then 1.
"""
import os
import subprocess
import sys
import tempfile

CANDIDATES = 256  # earlier places tried per position
LITERAL_RUN = 256  # longest literal run the parser considers at once
# What one step costs the 8088 that decodes it, in bits of the file it is
# worth: a step fewer decodes faster than the few bits it saves.
STEP_COST = 2

AFTER_COPY, AFTER_LITERALS = 0, 1


def gamma_bits(v):
    return 2 * (v.bit_length() - 1) + 1


class stream:
    """Bits and bytes in the order the decoder reads them. Bits come in
    little-endian 16-bit words, MSB first, each word fetched where the last
    one ran out."""

    def __init__(self):
        self.data = bytearray()
        self.bit_at = None  # the word now taking bits
        self.bits_left = 0

    def bit(self, b):
        if self.bits_left == 0:
            self.bit_at = len(self.data)
            self.data += b"\0\0"
            self.bits_left = 16
        self.bits_left -= 1
        self.data[self.bit_at + self.bits_left // 8] |= b << (self.bits_left % 8)

    def gamma(self, v):
        for i in range(v.bit_length() - 2, -1, -1):
            self.bit(0)
            self.bit((v >> i) & 1)
        self.bit(1)

    def byte(self, b):
        self.data.append(b)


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


def common_length(data, i, distance):
    n = 0
    while i + n < len(data) and data[i + n] == data[i + n - distance]:
        n += 1
    return n


def parse(data):
    """A cheap list of ('literal', n), ('match', distance, n) and ('repeat',
    n) steps: for each position and state, the cheapest way there found
    going forward, with the distance of its last copy."""
    size = len(data)
    matches = best_matches(data)
    inf = float("inf")
    # best[i][state] = (cost, last distance, previous (i, state), step)
    best = [[(inf, 0, None, None), (inf, 0, None, None)] for _ in range(size + 1)]
    best[0][AFTER_COPY] = (0, 0, None, None)

    def offer(i, state, cost, last, came, step):
        if cost < best[i][state][0]:
            best[i][state] = (cost, last, came, step)

    for i in range(size):
        for state in (AFTER_COPY, AFTER_LITERALS):
            cost, last = best[i][state][:2]
            if cost == inf:
                continue
            if state == AFTER_COPY:
                for n in range(1, min(LITERAL_RUN, size - i) + 1):
                    offer(i + n, AFTER_LITERALS, cost + STEP_COST + 1 + gamma_bits(n) + 8 * n,
                          last, (i, state), ("literal", n))
            elif last:
                for n in range(1, common_length(data, i, last) + 1):
                    offer(i + n, AFTER_COPY, cost + STEP_COST + 1 + gamma_bits(n),
                          last, (i, state), ("repeat", n))
            for n, d in matches[i].items():
                c = cost + STEP_COST + 1 + gamma_bits((d >> 8) + 1) + 8 + gamma_bits(n - 1)
                offer(i + n, AFTER_COPY, c, d, (i, state), ("match", d, n))
    end = min((AFTER_COPY, AFTER_LITERALS), key=lambda s: best[size][s][0])
    steps, at = [], (size, end)
    while best[at[0]][at[1]][2] is not None:
        steps.append(best[at[0]][at[1]][3])
        at = best[at[0]][at[1]][2]
    return steps[::-1]


def encode(data, steps):
    """The packed bytes, and how far the output may run ahead of the input."""
    out = stream()
    written = 0
    lead = 0  # the most that a write reaches past the unread input
    for s in steps:
        if s[0] == "literal":
            n = s[1]
            out.bit(0)
            out.gamma(n)
            for b in data[written:written + n]:
                out.byte(b)
                lead = max(lead, written - len(out.data) + 1)
                written += 1
            continue
        if s[0] == "repeat":
            n = s[1]
            out.bit(0)
            out.gamma(n)
        else:
            _, distance, n = s
            out.bit(1)
            out.gamma((distance >> 8) + 1)
            out.byte(distance & 0xFF)
            out.gamma(n - 1)
        lead = max(lead, written + n - 1 - len(out.data) + 1)
        written += n
    return bytes(out.data), lead


def decode(packed, size):
    """What the stub will unpack, to check the packer against."""
    at, bits, buffer = 0, 0, 0
    out = bytearray()

    def bit():
        nonlocal at, bits, buffer
        if bits == 0:
            buffer, at, bits = packed[at] | packed[at + 1] << 8, at + 2, 16
        bits -= 1
        return (buffer >> bits) & 1

    def gamma():
        v = 1
        while not bit():
            v = v * 2 + bit()
        return v

    def copy(distance, n):
        for _ in range(n):
            out.append(out[-distance])

    distance = 0
    state = AFTER_COPY
    while len(out) < size:
        if not bit():
            if state == AFTER_COPY:
                n = gamma()
                out += packed[at:at + n]
                at += n
                state = AFTER_LITERALS
                continue
            copy(distance, gamma())
        else:
            high = gamma() - 1
            low = packed[at]
            at += 1
            distance = high * 256 + low
            copy(distance, gamma() + 1)
        state = AFTER_COPY
    return bytes(out)


def main():
    program, output, stub = sys.argv[1:4]
    data = open(program, "rb").read()
    steps = parse(data)
    packed, lead = encode(data, steps)
    if decode(packed, len(data)) != data:
        sys.exit("pack_com: the packed program does not unpack to the original")
    with tempfile.TemporaryDirectory() as folder:
        packed_file = os.path.join(folder, "packed.bin")
        open(packed_file, "wb").write(packed)
        subprocess.run(["nasm", "-f", "bin", f"-DIN_LOW={0x100 + lead + 2}", f"-DOUT_END={0x100 + len(data)}",
                        f"-DPACKED='{packed_file}'", "-o", output, stub], check=True)
    print(f"pack_com: {len(data)} bytes packed to {os.path.getsize(output)} in {len(steps)} steps")


if __name__ == "__main__":
    main()
