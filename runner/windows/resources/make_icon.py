#!/usr/bin/env python3
"""Writes the program's icon: a 256 x 256 PNG image and 48, 32 and 16 pixel images at 4, 8 and 32 bits per pixel.

The mark is a brand-blue rounded square with a white stroke and a teal dot, drawn per pixel so that every size is
sharp without an image editor.
"""
import struct
import sys
import zlib

BLUE = (0x2A, 0x55, 0xE8)
TEAL = (0x13, 0xB5, 0x9B)
WHITE = (0xFF, 0xFF, 0xFF)
PALETTE = [(0, 0, 0), BLUE, TEAL, WHITE]


def colour_at(u, v):
    """Colour of the mark at (u, v) in [0, 1), or None where it is transparent."""
    radius = 0.22
    cu = min(max(u, radius), 1 - radius)
    cv = min(max(v, radius), 1 - radius)
    if (u - cu) ** 2 + (v - cv) ** 2 > radius ** 2:
        return None
    if (u - 0.7) ** 2 + (v - 0.7) ** 2 < 0.11 ** 2:
        return TEAL
    on_bar = 0.18 < u < 0.62 and (0.2 < v < 0.3 or 0.62 < v < 0.72)
    on_diagonal = 0.18 < u < 0.62 and abs((u - 0.18) - (0.72 - v)) < 0.08 and 0.2 < v < 0.72
    return WHITE if on_bar or on_diagonal else BLUE


def pixels(size):
    return [[colour_at((x + 0.5) / size, (y + 0.5) / size) for x in range(size)] for y in range(size)]


def png(size):
    rows = b"".join(b"\0" + b"".join(bytes(c + (255,)) if c else b"\0\0\0\0" for c in row) for row in pixels(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def dib(size, bits):
    image = pixels(size)[::-1]  # DIB rows run bottom-up
    palette = b""
    if bits == 32:
        xor = b"".join(padded(b"".join(bytes(c[::-1] + (255,)) if c else b"\0\0\0\0" for c in row)) for row in image)
    else:
        palette = b"".join(bytes(c[::-1] + (0,)) for c in PALETTE) + b"\0\0\0\0" * ((1 << bits) - len(PALETTE))
        indices = [[PALETTE.index(c) if c else 0 for c in row] for row in image]
        if bits == 8:
            xor = b"".join(padded(bytes(row)) for row in indices)
        else:
            xor = b"".join(padded(bytes((row[i] << 4) | row[i + 1] for i in range(0, size, 2))) for row in indices)
    mask_rows = []
    for row in image:
        bits_row = bytearray((size + 7) // 8)
        for x, c in enumerate(row):
            if c is None:
                bits_row[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(padded(bytes(bits_row)))
    mask = b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + palette + xor + mask


def main(path):
    images = [(256, 32, png(256))]
    for size in (48, 32, 16):
        for bits in (4, 8, 32):
            images.append((size, bits, dib(size, bits)))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, bits, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits, len(data),
                                 offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(directory + b"".join(data for _, _, data in images))


if __name__ == "__main__":
    main(sys.argv[1])
