#!/usr/bin/env python3
"""Writes a copy of a file with an ID3v2.3 tag in front: a title, an artist
and a picture of a given file (a cover of some hundred KiB, as players write
before ADTS, WavPack, TTA and Monkey's Audio files).
usage: prepend_id3.py OUT IN COVER TITLE ARTIST
"""
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))
from make_dsf import id3_tag  # noqa: E402


def main():
    out, src, cover, title, artist = sys.argv[1:6]
    tag = id3_tag([("TIT2", title), ("TPE1", artist)], open(cover, "rb").read())
    with open(out, "wb") as f:
        f.write(tag + open(src, "rb").read())


if __name__ == "__main__":
    main()
