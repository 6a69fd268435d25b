#!/usr/bin/env python3
"""Writes a General MIDI song for the decode benchmark: a melody, chords, a
bass line and drums at 120 beats a minute, its instruments changing every 30
seconds, from a fixed seed, so a synthesizer renders it to something like
music (not a steady tone, which some codecs make unusually cheap).

With "sends", each channel sets its reverb and chorus sends (controllers 91
and 93) at the start, as many songs do, so a synthesizer runs both effects.

Usage: make_bench_song.py <out.mid> <seconds> [sends]
"""
import random
import struct
import sys

TICKS_PER_BEAT = 480
EIGHTH = TICKS_PER_BEAT // 2
# (melody, chords, bass) programs, one set per 30 s section.
SECTIONS = [(0, 48, 32), (73, 0, 33), (25, 19, 34), (56, 61, 38), (11, 89, 35), (40, 52, 32)]
SCALE = [0, 2, 4, 5, 7, 9, 11]
CHORDS = [[0, 4, 7], [5, 9, 12], [7, 11, 14], [9, 12, 16]]


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    rng = random.Random(46)
    events = []  # (tick, order, bytes)
    if len(sys.argv) > 3 and sys.argv[3] == "sends":
        for channel in (0, 1, 2, 9):
            events += [(0, 0, bytes([0xB0 | channel, 91, 64])), (0, 0, bytes([0xB0 | channel, 93, 32]))]
    eighths = int(seconds * 4)  # 120 bpm: four eighths a second
    per_section = 30 * 4
    for i in range(eighths):
        t = i * EIGHTH
        if i % per_section == 0:
            melody, chords, bass = SECTIONS[(i // per_section) % len(SECTIONS)]
            events += [(t, 0, bytes([0xC0, melody])), (t, 0, bytes([0xC1, chords])), (t, 0, bytes([0xC2, bass]))]
        chord = CHORDS[(i // 8) % len(CHORDS)]
        if i % 8 == 0:
            for n in chord:
                events += [(t, 1, bytes([0x91, 60 + n, 70])), (t + 8 * EIGHTH - 10, 0, bytes([0x81, 60 + n, 0]))]
        if i % 2 == 0:
            b = 36 + chord[0] + (7 if i % 4 else 0)
            events += [(t, 1, bytes([0x92, b, 90])), (t + 2 * EIGHTH - 10, 0, bytes([0x82, b, 0]))]
        if rng.random() < 0.8:
            n = 72 + SCALE[rng.randrange(len(SCALE))] + 12 * rng.randrange(-1, 1)
            length = EIGHTH * rng.choice([1, 1, 2, 3])
            events += [(t, 1, bytes([0x90, n, rng.randrange(60, 110)])), (t + length - 10, 0, bytes([0x80, n, 0]))]
        drum = [36] if i % 4 == 0 else [38] if i % 4 == 2 else []
        drum += [42] if rng.random() < 0.9 else [46]
        for d in drum:
            events += [(t, 1, bytes([0x99, d, 100])), (t + EIGHTH // 2, 0, bytes([0x89, d, 0]))]
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big"))
    last = 0
    for tick, _, data in events:
        track += var_len(tick - last) + data
        last = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


if __name__ == "__main__":
    main()
