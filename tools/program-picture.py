#!/usr/bin/env python3
"""Draws the About dialog's picture (ui/resources/ProgramIcon.gif, 133 x 146): a folder
holding an index sheet with numbered lines. Run once; the GIF is kept in the repository."""
import struct
import sys

W, H = 133, 146
PALETTE = [
    (255, 255, 255),  # 0 background
    (40, 40, 40),     # 1 outline
    (242, 193, 78),   # 2 folder
    (214, 156, 38),   # 3 folder back and tab
    (250, 250, 245),  # 4 sheet
    (40, 90, 180),    # 5 index lines
    (0, 128, 0),      # 6 numbers
    (180, 180, 180),  # 7 shadow
]

px = [[0] * W for _ in range(H)]


def rect(x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            px[y][x] = c


def frame(x0, y0, x1, y1, c):
    rect(x0, y0, x1, y0 + 2, c)
    rect(x0, y1 - 2, x1, y1, c)
    rect(x0, y0, x0 + 2, y1, c)
    rect(x1 - 2, y0, x1, y1, c)


# Back of the folder with its tab.
rect(10, 30, 56, 44, 3)
frame(10, 30, 56, 46, 1)
rect(10, 40, 124, 132, 3)
frame(10, 40, 124, 132, 1)
# The index sheet standing in the folder.
rect(28, 10, 112, 100, 4)
frame(28, 10, 112, 100, 1)
for i, y in enumerate(range(22, 92, 12)):
    rect(36, y, 44, y + 5, 6)              # entry number
    rect(50, y + 1, 104 - (i % 3) * 12, y + 4, 5)  # entry text
# Front of the folder, slanted shading at its foot.
rect(6, 62, 128, 136, 2)
frame(6, 62, 128, 136, 1)
rect(8, 136, 130, 140, 7)
rect(40, 80, 94, 84, 3)


def lzw(pixels, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes, size, table, next_code = [], min_code_size + 1, {}, end + 1
    out = [(clear, size)]
    prefix = ()
    for p in pixels:
        key = prefix + (p,)
        if key in table or len(key) == 1:
            prefix = key
            continue
        out.append((table[prefix] if len(prefix) > 1 else prefix[0], size))
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            out.append((clear, size))
            table, next_code, size = {}, end + 1, min_code_size + 1
        prefix = (p,)
    out.append((table[prefix] if len(prefix) > 1 else prefix[0], size))
    out.append((end, size))
    bits, nbits, data = 0, 0, bytearray()
    for code, n in out:
        bits |= code << nbits
        nbits += n
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    return bytes(data)


def gif():
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF2, 0, 0))
    for r, g, b in PALETTE:
        data += bytes((r, g, b))
    data += b"," + struct.pack("<HHHHB", 0, 0, W, H, 0) + bytes((3,))
    stream = lzw([c for row in px for c in row], 3)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data += bytes((len(chunk),)) + chunk
    data += b"\x00;"
    return bytes(data)


with open(sys.argv[1] if len(sys.argv) > 1 else "ui/resources/ProgramIcon.gif", "wb") as f:
    f.write(gif())
