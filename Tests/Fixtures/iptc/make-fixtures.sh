#!/bin/bash
# Makes a tiny JPEG whose IPTC block exiftool wrote, and photoshop.bin: that JPEG's Photoshop
# image-resource block (the first APP13 payload after its "Photoshop 3.0" signature).
set -euo pipefail
cd "$(dirname "$0")"
rm -f tiny.jpg photoshop.bin
convert -size 8x8 xc:gray -strip tiny.jpg
exiftool -q -overwrite_original \
  -IPTC:CodedCharacterSet=UTF8 \
  -IPTC:By-line="Ann Example" \
  -IPTC:ObjectName="Harbour at dawn" \
  -IPTC:City="Lisboa" \
  -IPTC:Keywords=harbour \
  -IPTC:Keywords="boats & nets" \
  -IPTC:Country-PrimaryLocationName="Portugal" \
  -IPTC:Caption-Abstract="Fishing boats, São Jorge" \
  tiny.jpg
python3 - <<'PY'
data = open("tiny.jpg", "rb").read()
signature = b"Photoshop 3.0\x00"
at = 2
while at + 4 <= len(data) and data[at] == 0xFF:
    marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
    payload = data[at + 4:at + 2 + length]
    if marker == 0xED and payload.startswith(signature):
        open("photoshop.bin", "wb").write(payload[len(signature):])
        break
    at += 2 + length
else:
    raise SystemExit("no Photoshop APP13 segment")
PY
