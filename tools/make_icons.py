#!/usr/bin/env python3
"""Draws the Lorvane icon (a dark rounded tile with three rising bars) and
writes icons/: 32x32.png, 128x128.png, 128x128@2x.png, icon.ico (16-256 px)
and icon.icns. Run it again after changing the drawing; the files are kept in
the repository.

usage: make_icons.py [OUTPUT_DIR]
"""
import os
import struct
import sys
import zlib

TILE = (0x1A, 0x22, 0x33)
EDGE = (0x3B, 0x82, 0xF6)
BARS = [(0x0E, 0xA5, 0xE9), (0x3B, 0x82, 0xF6), (0x63, 0x66, 0xF1)]
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """Colour of the unit-square point (x, y), or None outside the tile."""
    if not inside_rounded(x, y, 0.22):
        return None
    if not inside_rounded((x - 0.04) / 0.92, (y - 0.04) / 0.92, 0.2):
        return EDGE
    for i, top in enumerate((0.56, 0.40, 0.22)):
        left = 0.2 + i * 0.22
        if left <= x <= left + 0.15 and top <= y <= 0.8:
            return BARS[i]
    return TILE


def render(size):
    pixels = bytearray()
    for py in range(size):
        for px in range(size):
            acc, hits = [0, 0, 0], 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c:
                        hits += 1
                        acc = [a + v for a, v in zip(acc, c)]
            if hits:
                pixels += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // SAMPLES ** 2])
            else:
                pixels += b"\0\0\0\0"
    return bytes(pixels)


def png(size):
    raw = render(size)
    rows = b"".join(b"\0" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset, entries, bodies = 6 + 16 * len(images), b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    return header + entries + bodies


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "icons")
    os.makedirs(out, exist_ok=True)
    images = {size: png(size) for size in (16, 24, 32, 48, 64, 128, 256)}
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.ico": ico([(s, images[s]) for s in (16, 24, 32, 48, 64, 256)]),
        "icon.icns": icns([(b"ic11", images[32]), (b"ic12", images[64]), (b"ic07", images[128]),
                           (b"ic08", images[256])]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
