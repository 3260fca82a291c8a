#!/usr/bin/env python3
"""Draws the info dialog's picture: a wired M-Bus line with a master and four
meters on it, over a blue-grey gradient. Writes info.bmp (221 x 93 pixels,
24 bits per pixel, bottom-up rows padded to four bytes) beside this script."""

import os
import struct

WIDTH, HEIGHT = 221, 93


def picture():
    # rows[y][x] = (r, g, b), y = 0 at the top
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            shade = 200 - (y * 70) // HEIGHT
            row.append((shade - 40, shade - 10, shade + 40 if shade + 40 < 256 else 255))
        rows.append(row)

    def box(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(HEIGHT, y1)):
            for x in range(max(0, x0), min(WIDTH, x1)):
                rows[y][x] = colour

    white, dark, copper, green = (250, 250, 250), (30, 40, 60), (200, 120, 50), (60, 190, 90)
    # The two bus wires across the picture.
    box(10, 44, 211, 46, copper)
    box(10, 50, 211, 52, copper)
    # The master (level converter) on the left, with its status light.
    box(6, 30, 34, 66, dark)
    box(10, 34, 30, 46, white)
    box(24, 56, 30, 62, green)
    # Four meters hanging on the line, each with a display and a drop line.
    for i in range(4):
        left = 52 + i * 40
        box(left + 10, 52, left + 12, 64, copper)
        box(left, 64, left + 24, 86, dark)
        box(left + 3, 67, left + 21, 75, white)
        for digit in range(3):
            box(left + 5 + digit * 5, 69, left + 8 + digit * 5, 73, dark)
    # A frame travelling on the line: short marks above the wires.
    for i in range(8):
        box(60 + i * 18, 36, 66 + i * 18, 40, white)
    return rows


def write_bmp(path, rows):
    stride = (WIDTH * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


if __name__ == "__main__":
    write_bmp(os.path.join(os.path.dirname(os.path.abspath(__file__)), "info.bmp"), picture())
