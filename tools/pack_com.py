#!/usr/bin/env python3
"""Packs a .COM program: the stub in src/runtime/dos/unpack.asm followed by
the program in the stub's LZ format. The program must be linked at 0100h;
the stub unpacks it there and jumps to it.

    pack_com.py PROGRAM OUTPUT STUB.asm
"""
import os
import subprocess
import sys
import tempfile

CANDIDATES = 256  # earlier places tried per position
LITERAL_RUN = 64  # longest literal run the parser considers at once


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


def parse(data):
    """The cheapest list of ('literal', n) and ('match', distance, n) steps."""
    size = len(data)
    matches = best_matches(data)
    cost = [0] * (size + 1)
    step = [None] * (size + 1)
    for i in range(size - 1, -1, -1):
        best = None
        for n in range(1, min(LITERAL_RUN, size - i) + 1):
            c = 1 + gamma_bits(n) + 8 * n + cost[i + n]
            if best is None or c < best:
                best, step[i] = c, ("literal", n)
        for n, distance in matches[i].items():
            c = 1 + gamma_bits((distance >> 8) + 1) + 8 + gamma_bits(n - 1) + cost[i + n]
            if c < best:
                best, step[i] = c, ("match", distance, n)
        cost[i] = best
    i, steps = 0, []
    while i < size:
        steps.append(step[i])
        i += step[i][-1]
    return steps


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

    while len(out) < size:
        if not bit():
            n = gamma()
            out += packed[at:at + n]
            at += n
        else:
            high = gamma() - 1
            low = packed[at]
            at += 1
            distance = high * 256 + low
            for _ in range(gamma() + 1):
                out.append(out[-distance])
    return bytes(out)


def main():
    program, output, stub = sys.argv[1:4]
    data = open(program, "rb").read()
    packed, lead = encode(data, parse(data))
    if decode(packed, len(data)) != data:
        sys.exit("pack_com: the packed program does not unpack to the original")
    with tempfile.TemporaryDirectory() as folder:
        packed_file = os.path.join(folder, "packed.bin")
        open(packed_file, "wb").write(packed)
        subprocess.run(["nasm", "-f", "bin", f"-DIN_LOW={0x100 + lead + 2}", f"-DOUT_END={0x100 + len(data)}",
                        f"-DPACKED='{packed_file}'", "-o", output, stub], check=True)
    print(f"pack_com: {len(data)} bytes packed to {os.path.getsize(output)}")


if __name__ == "__main__":
    main()
