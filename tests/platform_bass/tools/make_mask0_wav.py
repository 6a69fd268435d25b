#!/usr/bin/env python3
"""Writes an extensible WAV file of 4 channels of 24-bit samples (a tone per
channel under noise, 2 s at 44.1 kHz) whose channel mask is 0, "unassigned":
from it the wavpack encoder writes a file that names its channel count alone.
usage: make_mask0_wav.py OUT
"""
import math
import random
import struct
import sys

RATE = 44100
CHANNELS = 4
KSDATAFORMAT_SUBTYPE_PCM = bytes.fromhex("0100000000001000800000aa00389b71")


def main():
    random.seed(1)
    data = bytearray()
    for i in range(RATE * 2):
        for c in range(CHANNELS):
            v = int(0.4 * math.sin(2 * math.pi * (300 + 100 * c) * i / RATE) * 8388607) + random.randint(-20000, 20000)
            data += struct.pack("<i", v)[:3]
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, CHANNELS, RATE, RATE * CHANNELS * 3, CHANNELS * 3, 24, 22, 24, 0)
    fmt += KSDATAFORMAT_SUBTYPE_PCM
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(sys.argv[1], "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main()
