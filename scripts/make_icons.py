#!/usr/bin/env python3
# Copyright Tolvaro. Draws the program's icons into icons/ with nothing but the standard library.
#
# The logo: a white rounded square holding a blue chat bubble with three white dots. The tray
# image is the bubble alone on a transparent ground. Run from anywhere; the outputs are committed.
import os
import struct
import zlib

BLUE = (0x5B, 0x8D, 0xEF)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # supersampling per axis, for smooth edges


def rounded_rect(x, y, x0, y0, x1, y1, r):
    """Whether (x, y) lies inside the rectangle with rounded corners of radius r."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def bubble(x, y):
    body = rounded_rect(x, y, 0.20, 0.24, 0.80, 0.68, 0.13)
    tail = triangle(x, y, (0.30, 0.62), (0.46, 0.62), (0.26, 0.82))
    return body or tail


def dot(x, y):
    return any((x - cx) ** 2 + (y - 0.46) ** 2 <= 0.048 ** 2 for cx in (0.35, 0.50, 0.65))


def logo(x, y):
    """The colour at a point of the unit square, or None for transparent."""
    if not rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.22):
        return None
    if bubble(x, y) and not dot(x, y):
        return BLUE
    return WHITE


def tray(x, y):
    # The bubble fills the small square; dots stay see-through white.
    sx, sy = (x - 0.5) * 0.8 + 0.5, (y - 0.5) * 0.8 + 0.53
    if not bubble(sx, sy):
        return None
    return WHITE if dot(sx, sy) else BLUE


def render(size, shape):
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shape((px + (sx + 0.5) / SAMPLES) / size,
                                   (py + (sy + 0.5) / SAMPLES) / size)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row += bytes((r // a, g // a, b // a, round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    """An 8-bit RGBA PNG (colour type 6), not interlaced."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, data = b"", b""
    for size, image in images:
        edge = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return header + directory + data


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(out, exist_ok=True)
    pngs = {size: png(size, render(size, logo)) for size in (32, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns([(b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256])]),
        "icon.ico": ico([(32, pngs[32]), (128, pngs[128]), (256, pngs[256])]),
        "tray.png": png(22, render(22, tray)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
