#!/usr/bin/env python3
"""Writes a minimal DNG: a 32 x 32 RGGB mosaic of 16-bit samples, one uncompressed strip."""
import struct
import sys

W = H = 32
entries = []  # (tag, type, count, value bytes)

def add(tag, typ, values):
    if typ == 2:
        data = values.encode() + b'\0'
        entries.append((tag, 2, len(data), data))
        return
    fmt = {1: 'B', 3: 'H', 4: 'I', 5: 'II', 10: 'ii'}[typ]
    flat = [v for pair in values for v in pair] if typ in (5, 10) else values
    data = struct.pack('<' + fmt[0] * len(flat), *flat)
    entries.append((tag, typ, len(values), data))

pixels = bytearray()
for y in range(H):
    for x in range(W):
        pixels += struct.pack('<H', (x * 97 + y * 53) % 4096)

add(254, 4, [0])
add(256, 4, [W])
add(257, 4, [H])
add(258, 3, [16])
add(259, 3, [1])
add(262, 3, [32803])
add(271, 2, 'Moltra')
add(272, 2, 'Fixture')
add(273, 4, [0])          # patched below
add(277, 3, [1])
add(278, 4, [H])
add(279, 4, [len(pixels)])
add(284, 3, [1])
add(33421, 3, [2, 2])
add(33422, 1, [0, 1, 1, 2])
add(50706, 1, [1, 4, 0, 0])
add(50708, 2, 'Moltra Fixture')
add(50717, 4, [4095])
add(50721, 10, [(1, 1), (0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (0, 1), (0, 1), (1, 1)])
add(50728, 5, [(1, 1), (1, 1), (1, 1)])
add(50778, 3, [21])
entries.sort()

ifd_size = 2 + 12 * len(entries) + 4
out_of_line = 8 + ifd_size
extra = bytearray()
records = []
for tag, typ, count, data in entries:
    if len(data) <= 4:
        records.append((tag, typ, count, data.ljust(4, b'\0')))
    else:
        records.append((tag, typ, count, struct.pack('<I', out_of_line + len(extra))))
        extra += data + (b'\0' if len(data) % 2 else b'')
strip = out_of_line + len(extra)
body = struct.pack('<H', len(records))
for tag, typ, count, value in records:
    if tag == 273:
        value = struct.pack('<I', strip)
    body += struct.pack('<HHI', tag, typ, count) + value
body += struct.pack('<I', 0)
sys.stdout.buffer.write(b'II*\0' + struct.pack('<I', 8) + body + extra + pixels)
