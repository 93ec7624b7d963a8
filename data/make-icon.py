#!/usr/bin/python3
"""Draws data/kesto.png: a 32 x 32 emblem in the 16-colour set of the main window (a yellow
folder under a blue arrow down and a red arrow up, outlined in black). Run from the repository."""
import struct
import zlib

SIZE = 32
CLEAR, BLACK, YELLOW, OLIVE, BLUE, NAVY, RED, MAROON = range(8)
COLOURS = {
    CLEAR: (0, 0, 0, 0), BLACK: (0, 0, 0, 255), YELLOW: (255, 255, 0, 255),
    OLIVE: (128, 128, 0, 255), BLUE: (0, 0, 255, 255), NAVY: (0, 0, 128, 255),
    RED: (255, 0, 0, 255), MAROON: (128, 0, 0, 255),
}
pixels = [[CLEAR] * SIZE for _ in range(SIZE)]


def inside(poly, x, y):
    """Even-odd test of the pixel centre against a polygon."""
    px, py = x + 0.5, y + 0.5
    hit = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def shape(poly, fill, outline=BLACK, shade=None):
    """Fills a polygon and outlines it; shade colours the fill's lower-right edge."""
    area = {(x, y) for y in range(SIZE) for x in range(SIZE) if inside(poly, x, y)}
    for x, y in area:
        if any((x + dx, y + dy) not in area for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            pixels[y][x] = outline
        elif shade is not None and ((x + 2, y) not in area or (x, y + 2) not in area):
            pixels[y][x] = shade
        else:
            pixels[y][x] = fill


# The folder: its back with the tab, then the front flap.
shape([(2, 11), (11, 11), (13, 14), (29, 14), (29, 29), (2, 29)], OLIVE)
shape([(2, 17), (29, 17), (29, 29), (2, 29)], YELLOW, shade=OLIVE)
# A blue arrow down (receiving) and a red arrow up (sending) over the folder.
shape([(7, 1), (13, 1), (13, 11), (17, 11), (10, 20), (3, 11), (7, 11)], BLUE, shade=NAVY)
shape([(19, 23), (25, 23), (25, 12), (29, 12), (22, 3), (15, 12), (19, 12)], RED, shade=MAROON)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


raw = b"".join(b"\0" + bytes(c for i in row for c in COLOURS[i]) for row in pixels)
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
with open("data/kesto.png", "wb") as out:
    out.write(png)
