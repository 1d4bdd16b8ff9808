#!/usr/bin/env python3
"""Draws the program's four icons and writes them as .ico files beside this script.

Each file holds the picture at 16x16, the size at 96 dots per inch, and at 20, 24 and 32 pixels
for 120, 144 and 192 DPI, so that Windows never stretches one image to another size. The folders
and the document are drawn pixel by pixel at 16 and each larger image takes every pixel from the
16-pixel picture under its centre; the magnifying glass is drawn at each size from its geometry.
pellmor.ico (magnifying glass), folder.ico and folder_open.ico use 256-colour palettes;
file.ico (a document page) uses the 16-colour palette. Run it again after changing a picture:
    python3 resources/draw_icons.py
"""
import os
import struct

SIZE = 16
SIZES = (16, 20, 24, 32)
HERE = os.path.dirname(os.path.abspath(__file__))

# The standard 16-colour palette, in the order the 4-bit images use.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

CLOSED_FOLDER = [
    "................",
    "................",
    ".DDDDD..........",
    "DLLLLLD.........",
    "DLYYYYYDDDDDDDD.",
    "DLLLLLLLLLLLLLLD",
    "DLYYYYYYYYYYYYOD",
    "DLYYYYYYYYYYYYOD",
    "DLYYYYYYYYYYYYOD",
    "DLYYYYYYYYYYYYOD",
    "DLYYYYYYYYYYYYOD",
    "DLYYYYYYYYYYYYOD",
    "DLYYYYYYYYYYYYOD",
    "DOOOOOOOOOOOOOOD",
    "DDDDDDDDDDDDDDDD",
    "................",
]

OPEN_FOLDER = [
    "................",
    "................",
    ".DDDDD..........",
    "DLLLLLD.........",
    "DLYYYYYDDDDDDD..",
    "DLYYYYYYYYYYYOD.",
    "DLYYDDDDDDDDDDDD",
    "DLYDLLLLLLLLLLLD",
    "DLYDLYYYYYYYYYD.",
    "DLDLYYYYYYYYYOD.",
    "DLDLYYYYYYYYYD..",
    "DDLYYYYYYYYYOD..",
    "DDLYYYYYYYYYD...",
    "DLYYYYYYYYYOD...",
    "DDDDDDDDDDDDD...",
    "................",
]

DOCUMENT = [
    "..KKKKKKKKK.....",
    "..KWWWWWWWKK....",
    "..KWWWWWWWKSK...",
    "..KWWWWWWWKSSK..",
    "..KWWWWWWWKKKKK.",
    "..KWGGGGGGGWWWK.",
    "..KWWWWWWWWWWWK.",
    "..KWGGGGGGGGGWK.",
    "..KWWWWWWWWWWWK.",
    "..KWGGGGGGGGGWK.",
    "..KWWWWWWWWWWWK.",
    "..KWGGGGGGGGGWK.",
    "..KWWWWWWWWWWWK.",
    "..KWGGGGGWWWWWK.",
    "..KWWWWWWWWWWWK.",
    "..KKKKKKKKKKKKK.",
]

FOLDER_COLOURS = {
    "D": (128, 96, 0),     # outline
    "L": (255, 240, 168),  # lit edge
    "Y": (248, 208, 64),   # body
    "O": (208, 152, 24),   # shade
}

DOCUMENT_COLOURS = {"K": 0, "W": 15, "G": 8, "S": 7}  # indices into VGA16


def magnifying_glass(size=SIZE):
    """A round lens at the upper left with a handle towards the lower right."""
    rows = []
    for py in range(size):
        row = ""
        for px in range(size):
            # The centre of the pixel in the coordinates of the 16-pixel picture.
            x = (px + 0.5) * SIZE / size - 0.5
            y = (py + 0.5) * SIZE / size - 0.5
            dx, dy = x - 6.0, y - 6.0
            d = (dx * dx + dy * dy) ** 0.5
            on_handle = 8.5 <= x <= 14.5 and 8.5 <= y <= 14.5 and abs(x - y) <= 1.0
            if d <= 4.1:
                row += "H" if (dx < -0.5 and dy < -0.5 and d > 1.5) else "B"
            elif d <= 5.2:
                row += "R"
            elif on_handle:
                row += "T" if abs(x - y) <= 0.5 else "K"
            else:
                row += "."
        rows.append(row)
    return rows


GLASS_COLOURS = {
    "B": (168, 216, 248),  # glass
    "H": (240, 250, 255),  # highlight
    "R": (64, 64, 72),     # rim
    "T": (150, 90, 40),    # handle
    "K": (60, 34, 12),     # handle edge
}


def check(rows, size=SIZE):
    assert len(rows) == size and all(len(r) == size for r in rows), rows


def resampled(rows, size):
    """The 16-pixel picture at `size`: each pixel from the one under its centre."""
    check(rows)
    return ["".join(rows[(y * 2 + 1) * SIZE // (size * 2)][(x * 2 + 1) * SIZE // (size * 2)]
                    for x in range(size)) for y in range(size)]


def palette_256(colours):
    """A 256-entry palette: index 0 black (under the transparent pixels), then the colours."""
    entries = [(0, 0, 0)] + list(colours.values())
    index = {key: i + 1 for i, key in enumerate(colours)}
    entries += [(0, 0, 0)] * (256 - len(entries))
    return entries, index


def row_stride(size, bits):
    return ((size * bits + 31) // 32) * 4


def pack_row(indices, bits):
    size = len(indices)
    out = bytearray()
    if bits == 8:
        out += bytes(indices)
    elif bits == 4:
        for i in range(0, size, 2):
            out.append((indices[i] << 4) | indices[i + 1])
    elif bits == 1:
        padded = indices + [0] * (-size % 8)
        for i in range(0, len(padded), 8):
            byte = 0
            for bit in range(8):
                byte |= padded[i + bit] << (7 - bit)
            out.append(byte)
    out += bytes(row_stride(size, bits) - len(out))
    return bytes(out)


def image_bytes(rows, bits, palette, index):
    size = len(rows)
    check(rows, size)
    colour_rows, mask_rows = [], []
    for row in rows:
        colour_rows.append([0 if c == "." else index[c] for c in row])
        mask_rows.append([1 if c == "." else 0 for c in row])
    # Bitmaps are stored bottom row first; the height counts the colour image and the mask.
    pixels = b"".join(pack_row(r, bits) for r in reversed(colour_rows))
    mask = b"".join(pack_row(r, 1) for r in reversed(mask_rows))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(pixels) + len(mask), 0, 0, len(palette), 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return header + table + pixels + mask


def ico_bytes(pictures, bits, palette, index):
    """An .ico file of the pictures (lists of rows), one image each, smallest first."""
    images = [image_bytes(rows, bits, palette, index) for rows in pictures]
    colour_count = len(palette) if len(palette) < 256 else 0
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for rows, image in zip(pictures, images):
        size = len(rows)
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(image),
                               offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def every_size(rows):
    return [rows if size == SIZE else resampled(rows, size) for size in SIZES]


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    palette, index = palette_256(GLASS_COLOURS)
    write("pellmor.ico", ico_bytes([magnifying_glass(size) for size in SIZES], 8, palette, index))
    palette, index = palette_256(FOLDER_COLOURS)
    write("folder.ico", ico_bytes(every_size(CLOSED_FOLDER), 8, palette, index))
    write("folder_open.ico", ico_bytes(every_size(OPEN_FOLDER), 8, palette, index))
    write("file.ico", ico_bytes(every_size(DOCUMENT), 4, VGA16, DOCUMENT_COLOURS))


if __name__ == "__main__":
    main()
