#!/usr/bin/env python3
"""Writes shell/resources/row_icon.ico: the 16 x 16 icon in front of every result row.

An 8-bit ICO with a 256-colour palette and a 1-bit transparency mask (1,406 bytes): a red
rounded tile with a white play triangle. Run it again after changing the drawing below.
"""
import struct
import sys

SIZE = 16
TRANSPARENT, RED, DARK, WHITE = 0, 1, 2, 3
PALETTE = {TRANSPARENT: (0, 0, 0), RED: (204, 32, 32), DARK: (140, 16, 16), WHITE: (255, 255, 255)}


def pixel(x, y):
    corner = (x in (0, SIZE - 1)) and (y in (0, SIZE - 1))
    if x < 0 or y < 1 or y > 14 or corner:
        return TRANSPARENT
    if y in (1, 14) and x in (0, 15):
        return TRANSPARENT
    # Play triangle: columns 5..11, narrowing to a point at the right.
    if 5 <= x <= 11:
        half = (11 - x) * 4 // 6
        if 7 - half <= y <= 8 + half:
            return WHITE
    return DARK if y == 14 or x == 15 else RED


def main(path):
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 8, 0, SIZE * SIZE + SIZE * 4, 0, 0, 0, 0)
    palette = b''.join(struct.pack('BBBB', *reversed(PALETTE.get(i, (0, 0, 0))), 0) for i in range(256))
    xor = b''.join(bytes(rows[y]) for y in reversed(range(SIZE)))
    mask = b''
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if rows[y][x] == TRANSPARENT:
                bits |= 1 << (15 - x)
        mask += struct.pack('>H', bits) + b'\0\0'
    image = header + palette + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 8, len(image), 22)
    data = directory + image
    assert len(data) == 1406, len(data)
    with open(path, 'wb') as out:
        out.write(data)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'shell/resources/row_icon.ico')
