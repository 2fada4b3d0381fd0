#!/usr/bin/env python3
"""Regenerates the sample tree that ./run.sh converts: a few small BMP files
(24-bit and 8-bit palette) in two levels of folders, and one file that is not
an image."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_bmp(path, width, height, pixel, palette=None):
    """pixel(x, y) gives (r, g, b), or a palette index when palette is given;
    y counts from the top."""
    bits = 8 if palette else 24
    row_bytes = ((bits * width + 31) // 32) * 4
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            value = pixel(x, y)
            if palette:
                row.append(value)
            else:
                r, g, b = value
                row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        rows.append(bytes(row))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) if palette else b""
    offset = 14 + 40 + len(table)
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(image), 2835, 2835,
                       len(palette) if palette else 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(header + info + table + image)


def main():
    root = os.path.join(HERE, "photos")
    write_bmp(os.path.join(root, "sunset.bmp"), 320, 200,
              lambda x, y: (255, 80 + y * 150 // 200, 40 + x * 60 // 320))
    write_bmp(os.path.join(root, "Tall Tower.BMP"), 120, 300,
              lambda x, y: (60, 60, 60) if 40 <= x < 80 and y > 60 else (120, 170, 230))
    write_bmp(os.path.join(root, "rings.bmp"), 256, 256,
              lambda x, y: int(math.hypot(x - 128, y - 128)) // 16 % 4,
              palette=[(230, 57, 70), (241, 250, 238), (69, 123, 157), (29, 53, 87)])
    write_bmp(os.path.join(root, "holiday", "checks.bmp"), 160, 160,
              lambda x, y: (20, 20, 20) if (x // 20 + y // 20) % 2 else (240, 200, 0))
    write_bmp(os.path.join(root, "holiday", "beach", "sea.bmp"), 400, 100,
              lambda x, y: (0, 100 + y, 160 + y) if y < 60 else (235, 210, 160))
    with open(os.path.join(root, "holiday", "notes.txt"), "w") as out:
        out.write("Not an image: the converter skips this file.\n")


if __name__ == "__main__":
    main()
