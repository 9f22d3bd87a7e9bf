#!/usr/bin/env python3
"""Draws Veltrix's own splash bitmap (300 x 225, 24-bit) and icon (16, 32 and
48 pixels, 32-bit) without any image library, so the build needs nothing
beyond Python. Usage: make_art.py SPLASH.bmp ICON.ico"""
import struct
import sys


def splash_pixel(x, y, w, h):
    # A deep blue-to-teal gradient with a bold "V" mark and a light bar below.
    t = y / (h - 1)
    r, g, b = int(20 + 10 * t), int(40 + 90 * t), int(110 + 60 * t)
    cx, top, bottom, half = w // 2, 40, 150, 70
    if top <= y <= bottom:
        spread = half * (bottom - y) / (bottom - top)
        for edge in (cx - spread, cx + spread):
            if abs(x - edge) < 9:
                return (250, 190, 60)
    if 172 <= y <= 180 and 60 <= x <= 240:
        return (230, 235, 240)
    return (r, g, b)


def write_bmp(path, w, h, pixel):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y, w, h)
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def icon_image(size):
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b = splash_pixel(x * 300 // size, 25 + y * 160 // size, 300, 225)
            inside = (x - size / 2 + 0.5) ** 2 + (y - size / 2 + 0.5) ** 2 <= (size / 2) ** 2
            pixels += bytes((b, g, r, 255 if inside else 0))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return info + bytes(pixels) + mask


def write_ico(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    write_bmp(sys.argv[1], 300, 225, splash_pixel)
    write_ico(sys.argv[2], [16, 32, 48])
