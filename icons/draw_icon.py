#!/usr/bin/env python3
"""Draws Zentrova's application icon and writes icon.png, icon.ico and icon.icns beside this file.

The picture is a deep teal rounded square with a white, round-ended "Z". Every shape is described
by a signed distance (negative inside, in pixels), so edges are antialiased by turning the distance
at each pixel centre into a coverage value; no supersampling and no image library is needed.
Only the Python standard library is used, so the committed files can be regenerated anywhere:

    python3 icons/draw_icon.py
"""

import math
import struct
import zlib
from pathlib import Path

SIZE = 256

# The tile leaves a margin so the emblem sits at the same visual weight as other desktop icons.
TILE_MARGIN = 12.0
TILE_RADIUS = 52.0
TILE_TOP = (20, 148, 136)
TILE_BOTTOM = (9, 82, 86)
RIM = (8, 66, 70)
RIM_WIDTH = 2.0
RIM_STRENGTH = 0.6

Z_STROKE = 26.0
Z_LEFT, Z_RIGHT = 80.0, 176.0
Z_TOP, Z_BOTTOM = 78.0, 178.0
SHADOW_OFFSET = (0.0, 5.0)
SHADOW_SOFTNESS = 7.0
SHADOW_ALPHA = 0.28
SHADOW = (4, 40, 44)
WHITE = (255, 255, 255)


def rounded_square_distance(x, y):
    half = SIZE / 2.0 - TILE_MARGIN
    qx = abs(x - SIZE / 2.0) - (half - TILE_RADIUS)
    qy = abs(y - SIZE / 2.0) - (half - TILE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - TILE_RADIUS


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


Z_SEGMENTS = (
    (Z_LEFT, Z_TOP, Z_RIGHT, Z_TOP),
    (Z_RIGHT, Z_TOP, Z_LEFT, Z_BOTTOM),
    (Z_LEFT, Z_BOTTOM, Z_RIGHT, Z_BOTTOM),
)


def z_distance(x, y):
    return min(segment_distance(x, y, *s) for s in Z_SEGMENTS) - Z_STROKE / 2.0


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def smoothstep(edge0, edge1, v):
    t = min(max((v - edge0) / (edge1 - edge0), 0.0), 1.0)
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    tile_d = rounded_square_distance(x, y)
    alpha = coverage(tile_d)
    if alpha <= 0.0:
        return (0, 0, 0, 0)

    span = SIZE - 2.0 * TILE_MARGIN
    colour = mix(TILE_TOP, TILE_BOTTOM, min(max((y - TILE_MARGIN) / span, 0.0), 1.0))
    # A thin darker rim keeps the tile's outline readable on light panels.
    colour = mix(colour, RIM, RIM_STRENGTH * (1.0 - coverage(tile_d + RIM_WIDTH)))

    shadow_d = z_distance(x - SHADOW_OFFSET[0], y - SHADOW_OFFSET[1])
    shadow = SHADOW_ALPHA * (1.0 - smoothstep(-SHADOW_SOFTNESS, SHADOW_SOFTNESS, shadow_d))
    colour = mix(colour, SHADOW, shadow)
    colour = mix(colour, WHITE, coverage(z_distance(x, y)))

    return tuple(int(round(c)) for c in colour) + (int(round(alpha * 255.0)),)


def draw():
    return [[pixel(px, py) for px in range(SIZE)] for py in range(SIZE)]


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered_rows(rows):
    """Each row with the filter that gives the smallest sum of absolute residuals (the usual
    heuristic), which keeps the PNG small without a search over zlib settings."""
    stride = SIZE * 4
    previous = bytes(stride)
    for row in rows:
        raw = bytes(channel for rgba in row for channel in rgba)
        candidates = []
        for kind in range(5):
            out = bytearray(stride)
            for i in range(stride):
                left = raw[i - 4] if i >= 4 else 0
                up = previous[i]
                up_left = previous[i - 4] if i >= 4 else 0
                predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
                out[i] = (raw[i] - predictor) & 0xFF
            score = sum(v if v < 128 else 256 - v for v in out)
            candidates.append((score, kind, bytes(out)))
        _, kind, out = min(candidates)
        yield bytes([kind]) + out
        previous = raw


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    data = zlib.compress(b"".join(filtered_rows(rows)), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
            + chunk(b"IEND", b""))


def encode_ico(png):
    # One directory entry whose image is the PNG itself; width and height 0 mean 256.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16)
    return header + entry + png


def encode_icns(png):
    element = b"ic08" + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(element)) + element


def main():
    here = Path(__file__).resolve().parent
    png = encode_png(draw())
    (here / "icon.png").write_bytes(png)
    (here / "icon.ico").write_bytes(encode_ico(png))
    (here / "icon.icns").write_bytes(encode_icns(png))


if __name__ == "__main__":
    main()
