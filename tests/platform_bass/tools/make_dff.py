#!/usr/bin/env python3
"""Writes a DSDIFF file (DSD64, stereo, uncompressed) with an ID3v2.3 chunk,
of a sine tone or of a WAV file's start, from the same modulator as
make_dsf.py (and with the same arguments).
usage: make_dff.py OUT SECONDS HZ AMPLITUDE TITLE ARTIST
       make_dff.py OUT SECONDS --wav IN.wav TITLE ARTIST [COVER]
"""
import struct
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from make_dsf import RATE, id3_tag, parse_args  # noqa: E402

# DSDIFF keeps the first sample in the highest bit: each byte's bits reversed.
REVERSED = bytes(int("{:08b}".format(b)[::-1], 2) for b in range(256))


def chunk(cid, body):
    return cid + struct.pack(">Q", len(body)) + body + (b"\x00" if len(body) & 1 else b"")


def main():
    out, _, channels, title, artist, cover = parse_args(sys.argv[1:])
    left, right = (c.translate(REVERSED) for c in channels)
    data = bytearray(2 * len(left))
    data[0::2] = left
    data[1::2] = right
    cmpr = b"DSD " + bytes([14]) + b"not compressed" + b"\x00"
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", RATE)) + \
        chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") + chunk(b"CMPR", cmpr)
    body = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop) + \
        chunk(b"DSD ", bytes(data)) + chunk(b"ID3 ", id3_tag([("TIT2", title), ("TPE1", artist)], cover))
    with open(out, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body)) + body)


if __name__ == "__main__":
    main()
