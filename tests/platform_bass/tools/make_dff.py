#!/usr/bin/env python3
"""Writes a DSDIFF file (DSD64, stereo, uncompressed) of a sine tone, with an
ID3v2.3 chunk, from the same modulator as make_dsf.py.
usage: make_dff.py OUT SECONDS HZ AMPLITUDE TITLE ARTIST
"""
import struct
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from make_dsf import RATE, id3_tag, modulate  # noqa: E402


def chunk(cid, body):
    return cid + struct.pack(">Q", len(body)) + body + (b"\x00" if len(body) & 1 else b"")


def main():
    out, seconds, hz, amp, title, artist = sys.argv[1:7]
    samples, bits = modulate(float(seconds), float(hz), float(amp))
    # DSDIFF keeps the first sample in the highest bit and interleaves bytes.
    msb = bytes(int("{:08b}".format(b)[::-1], 2) for b in bits)
    data = b"".join(bytes((b, b)) for b in msb)
    cmpr = b"DSD " + bytes([14]) + b"not compressed" + b"\x00"
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", RATE)) + \
        chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") + chunk(b"CMPR", cmpr)
    body = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop) + \
        chunk(b"DSD ", data) + chunk(b"ID3 ", id3_tag([("TIT2", title), ("TPE1", artist)]))
    with open(out, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body)) + body)


if __name__ == "__main__":
    main()
