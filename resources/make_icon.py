#!/usr/bin/env python3
"""Writes the program icon: six 32-bit images (256, 128, 64, 48, 32, 16 px).

A dark rounded square with a light play triangle, drawn as plain bitmaps so
the build needs nothing but Python. Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

SIZES = [256, 128, 64, 48, 32, 16]


def pixel(x, y, n):
    # Coordinates in 0..1, y growing downwards.
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.18
    dx = max(r - u, 0, u - (1 - r))
    dy = max(r - v, 0, v - (1 - r))
    if dx * dx + dy * dy > r * r:
        return (0, 0, 0, 0)
    # Play triangle: left edge at 0.36, tip at 0.72.
    if 0.36 <= u <= 0.72 and abs(v - 0.5) <= (0.72 - u) * 0.62:
        return (250, 240, 225, 255)
    return (40, 70, 120, 255)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up DIB
        row = bytearray()
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)  # alpha carries transparency
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main():
    images = [image(n) for n in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for n, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
