#!/usr/bin/env python3
"""Writes a DSF file (DSD64, stereo) of a sine tone, with an ID3v2.3 tag.

No encoder on this machine writes DSD, so the engine's DSD tests get theirs
from here: a second-order sigma-delta modulator, the textbook kind.
usage: make_dsf.py OUT SECONDS HZ AMPLITUDE TITLE ARTIST
"""
import math
import struct
import sys

RATE = 2822400
BLOCK = 4096


def modulate(seconds, hz, amp):
    n = int(RATE * seconds)
    bits = bytearray((n + 7) // 8)
    i1 = i2 = 0.0
    y = 0.0
    step = 2 * math.pi * hz / RATE
    for k in range(n):
        x = amp * math.sin(step * k)
        i1 += x - y
        i2 += i1 - y
        y = 1.0 if i2 >= 0 else -1.0
        if y > 0:
            bits[k >> 3] |= 1 << (k & 7)  # DSF stores the first sample in the lowest bit
    return n, bytes(bits)


def id3_tag(frames):
    body = b""
    for fid, text in frames:
        data = b"\x00" + text.encode("latin-1")
        body += fid.encode() + struct.pack(">I", len(data)) + b"\x00\x00" + data
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + body


def main():
    out, seconds, hz, amp, title, artist = sys.argv[1:7]
    samples, bits = modulate(float(seconds), float(hz), float(amp))
    blocks = (len(bits) + BLOCK - 1) // BLOCK
    channel = bits + b"\x00" * (blocks * BLOCK - len(bits))
    data = b"".join(channel[b * BLOCK:(b + 1) * BLOCK] * 2 for b in range(blocks))
    tag = id3_tag([("TIT2", title), ("TPE1", artist)])
    fmt = struct.pack("<IIIIIIQII", 1, 0, 2, 2, RATE, 1, samples, BLOCK, 0)
    fmt_chunk = b"fmt " + struct.pack("<Q", 12 + len(fmt)) + fmt
    data_chunk = b"data" + struct.pack("<Q", 12 + len(data)) + data
    total = 28 + len(fmt_chunk) + len(data_chunk) + len(tag)
    head = b"DSD " + struct.pack("<QQQ", 28, total, 28 + len(fmt_chunk) + len(data_chunk))
    with open(out, "wb") as f:
        f.write(head + fmt_chunk + data_chunk + tag)


if __name__ == "__main__":
    main()
