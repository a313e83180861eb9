#!/usr/bin/env python3
"""Writes a minimal Panasonic RW2 whose sensor data stops after 16 bytes, as in sample files that
shed their pictures: a 128 x 96 sensor of 12-bit samples is declared, and LibRaw's decoder reads
past the end of the file. With a JPEG file as argument, that JPEG is the camera's preview."""
import struct
import sys

W, H = 128, 96
preview = open(sys.argv[1], 'rb').read() if len(sys.argv) > 1 else b''
entries = []  # (tag, type, count, value bytes)

def add(tag, typ, values):
    if typ == 2:
        data = values.encode() + b'\0'
        entries.append((tag, 2, len(data), data))
    elif typ == 7:
        entries.append((tag, 7, len(values), values))
    else:
        fmt = {3: 'H', 4: 'I'}[typ]
        entries.append((tag, typ, len(values), struct.pack('<' + fmt * len(values), *values)))

add(0x0001, 7, b'0300')     # raw version
add(0x0002, 3, [W])         # sensor width, height, then the borders
add(0x0003, 3, [H])
add(0x0004, 3, [0])
add(0x0005, 3, [0])
add(0x0006, 3, [H])
add(0x0007, 3, [W])
add(0x0009, 3, [1])         # colour filter pattern
add(0x000a, 3, [12])        # bits a sample
add(0x000b, 3, [34316])     # Panasonic compression
add(0x0017, 3, [100])       # ISO
add(0x0024, 3, [512])       # white balance: red, green, blue
add(0x0025, 3, [256])
add(0x0026, 3, [400])
add(0x002d, 3, [4])         # raw format
if preview:
    add(0x002e, 7, preview) # the embedded JPEG
add(0x010f, 2, 'Panasonic')
add(0x0110, 2, 'Fixture')
add(0x0111, 4, [0])         # strip offset, patched below
add(0x0112, 3, [1])
add(0x0116, 4, [H])
add(0x0117, 4, [W * H * 3 // 2])
add(0x0118, 4, [0])         # raw data offset, patched below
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
sensor = out_of_line + len(extra)
body = struct.pack('<H', len(records))
for tag, typ, count, value in records:
    if tag in (0x0111, 0x0118):
        value = struct.pack('<I', sensor)
    body += struct.pack('<HHI', tag, typ, count) + value
body += struct.pack('<I', 0)
sys.stdout.buffer.write(b'IIU\0' + struct.pack('<I', 8) + body + extra + bytes(range(0x40, 0x50)))
