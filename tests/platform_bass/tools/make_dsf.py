#!/usr/bin/env python3
"""Writes a DSF file (DSD64, stereo) with an ID3v2.3 tag: of a sine tone, or
of the first seconds of a 44.1 kHz 16-bit stereo WAV file (each channel
modulated on its own), the tag with a picture of a given file when asked.

No encoder on this machine writes DSD, so the engine's DSD tests get theirs
from here: a second-order sigma-delta modulator, the textbook kind.
usage: make_dsf.py OUT SECONDS HZ AMPLITUDE TITLE ARTIST
       make_dsf.py OUT SECONDS --wav IN.wav TITLE ARTIST [COVER]
"""
import math
import struct
import sys
import wave

RATE = 2822400
BLOCK = 4096
UPSAMPLE = RATE // 44100


def modulate_values(values):
    """The DSD bits (first sample in the lowest bit of each byte) of an
    iterable of samples at RATE."""
    bits = bytearray()
    i1 = i2 = 0.0
    y = 0.0
    byte = 0
    k = 0
    for x in values:
        i1 += x - y
        i2 += i1 - y
        y = 1.0 if i2 >= 0 else -1.0
        if y > 0:
            byte |= 1 << k
        k += 1
        if k == 8:
            bits.append(byte)
            byte = 0
            k = 0
    if k:
        bits.append(byte)
    return bytes(bits)


def modulate(seconds, hz, amp):
    n = int(RATE * seconds)
    step = 2 * math.pi * hz / RATE
    return n, modulate_values(amp * math.sin(step * k) for k in range(n))


def upsampled(samples):
    """Linear interpolation of 44.1 kHz samples to RATE."""
    for a, b in zip(samples, samples[1:] + samples[-1:]):
        d = (b - a) / UPSAMPLE
        for j in range(UPSAMPLE):
            yield a + d * j


def wav_channels(path, seconds):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == 44100 and w.getsampwidth() == 2 and w.getnchannels() == 2
        frames = w.readframes(int(44100 * seconds))
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    return [[v / 32768.0 for v in values[c::2]] for c in range(2)]


def modulate_wav(path, seconds):
    """The sample count and each channel's bits of a WAV file's start."""
    channels = wav_channels(path, seconds)
    n = len(channels[0]) * UPSAMPLE
    return n, [modulate_values(upsampled(c)) for c in channels]


def id3_tag(frames, cover=None):
    body = b""
    for fid, text in frames:
        data = b"\x00" + text.encode("latin-1")
        body += fid.encode() + struct.pack(">I", len(data)) + b"\x00\x00" + data
    if cover:
        data = b"\x00image/png\x00\x03\x00" + cover
        body += b"APIC" + struct.pack(">I", len(data)) + b"\x00\x00" + data
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + syncsafe + body


def parse_args(argv):
    """(out, samples, [left bits, right bits], title, artist, cover bytes)."""
    out, seconds = argv[0], float(argv[1])
    if argv[2] == "--wav":
        samples, channels = modulate_wav(argv[3], seconds)
        title, artist = argv[4], argv[5]
        cover = open(argv[6], "rb").read() if len(argv) > 6 else None
        return out, samples, channels, title, artist, cover
    hz, amp, title, artist = float(argv[2]), float(argv[3]), argv[4], argv[5]
    samples, bits = modulate(seconds, hz, amp)
    return out, samples, [bits, bits], title, artist, None


def main():
    out, samples, channels, title, artist, cover = parse_args(sys.argv[1:])
    blocks = (len(channels[0]) + BLOCK - 1) // BLOCK
    padded = [c + b"\x00" * (blocks * BLOCK - len(c)) for c in channels]
    data = b"".join(c[b * BLOCK:(b + 1) * BLOCK] for b in range(blocks) for c in padded)
    tag = id3_tag([("TIT2", title), ("TPE1", artist)], cover)
    fmt = struct.pack("<IIIIIIQII", 1, 0, 2, 2, RATE, 1, samples, BLOCK, 0)
    fmt_chunk = b"fmt " + struct.pack("<Q", 12 + len(fmt)) + fmt
    data_chunk = b"data" + struct.pack("<Q", 12 + len(data)) + data
    total = 28 + len(fmt_chunk) + len(data_chunk) + len(tag)
    head = b"DSD " + struct.pack("<QQQ", 28, total, 28 + len(fmt_chunk) + len(data_chunk))
    with open(out, "wb") as f:
        f.write(head + fmt_chunk + data_chunk + tag)


if __name__ == "__main__":
    main()
