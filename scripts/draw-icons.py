#!/usr/bin/env python3
"""Draws the launcher's icons: a rounded dark-blue tile with a gold "V".

Writes into app/icons (or the folder given):
  32x32.png, 128x128.png, 128x128@2x.png (256 x 256)   PNG, 8-bit RGBA
  icon.ico    one 256 x 256 32-bit image (the executable's own icon)
  icon.icns   128, 256 and 512 pixel images

Pure Python (zlib and struct only), so it runs wherever the build does and its
output is the same byte for byte on every machine.
"""
import math
import pathlib
import struct
import sys
import zlib

TOP = (0x2A, 0x40, 0x72)      # tile gradient, top
BOTTOM = (0x14, 0x1F, 0x3A)   # tile gradient, bottom
GOLD = (0xF2, 0xC9, 0x4C)
GOLD_DARK = (0xC9, 0x98, 0x2A)
SAMPLES = 4                   # per axis: 16 samples a pixel for smooth edges


def inside_rounded_square(x, y):
    """Coordinates in 0..1; the tile leaves a small margin and has round corners."""
    margin, radius = 0.06, 0.2
    lo, hi = margin + radius, 1 - margin - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= radius * radius


def distance_to_segment(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def in_v(x, y):
    """The two strokes of the V meet at the bottom centre."""
    width = 0.085
    return (distance_to_segment(x, y, 0.27, 0.25, 0.5, 0.76) < width or
            distance_to_segment(x, y, 0.73, 0.25, 0.5, 0.76) < width)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def draw(size):
    """RGBA rows, top to bottom."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            tile = stroke = 0
            for sy in range(SAMPLES):
                y = (py + (sy + 0.5) / SAMPLES) / size
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    if inside_rounded_square(x, y):
                        tile += 1
                        stroke += in_v(x, y)
            n = SAMPLES * SAMPLES
            v = (py + 0.5) / size
            colour = mix(TOP, BOTTOM, v)
            if stroke:
                gold = mix(GOLD, GOLD_DARK, v)
                colour = mix(colour, gold, stroke / tile)
            row += bytes(colour) + bytes([round(255 * tile / n)])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(png_256):
    # One entry; width and height 0 mean 256. The image is stored as PNG, as icons of this size are.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png_256), 6 + 16)
    return header + entry + png_256


def icns(images):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "app" / "icons")
    out.mkdir(parents=True, exist_ok=True)
    pngs = {size: png(draw(size), size) for size in (32, 128, 256, 512)}
    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    (out / "icon.ico").write_bytes(ico(pngs[256]))
    (out / "icon.icns").write_bytes(icns([(b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    print(f"icons written to {out}")


if __name__ == "__main__":
    main()
