#!/usr/bin/env python3
"""Writes Vorbis comments for vorbiscomment -c: a title, an artist and a
cover as the METADATA_BLOCK_PICTURE players write (a FLAC picture block in
base64: some hundred KiB, so the comment packet spans many Ogg pages).
usage: vorbis_picture_comments.py OUT COVER.png TITLE ARTIST
"""
import base64
import struct
import sys


def main():
    out, cover, title, artist = sys.argv[1:5]
    data = open(cover, "rb").read()
    width, height = struct.unpack(">II", data[16:24])   # the PNG's IHDR
    mime = b"image/png"
    block = (struct.pack(">II", 3, len(mime)) + mime + struct.pack(">I", 0) +
             struct.pack(">IIIII", width, height, 24, 0, len(data)) + data)
    with open(out, "w") as f:
        f.write(f"TITLE={title}\nARTIST={artist}\n")
        f.write("METADATA_BLOCK_PICTURE=" + base64.b64encode(block).decode() + "\n")


if __name__ == "__main__":
    main()
