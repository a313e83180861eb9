#!/bin/bash
# Makes the image-reader fixtures: one small picture per format, each carrying the same GPS
# position, capture date, camera and orientation, plus a copy with one pixel changed.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 32x24 gradient:'#2060c0-#e0a040' -fill '#c02020' -draw 'rectangle 4,4 11,9' "$tmp/base.png"
convert "$tmp/base.png" -fill '#00ff00' -draw 'point 20,12' "$tmp/changed.png"

tags=(-overwrite_original -q
      -GPSLatitude=48.8582 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=W
      -GPSAltitude=35 -GPSAltitudeRef=0
      '-DateTimeOriginal=2021:07:04 18:30:12' -Make=Moltra -Model=Fixture -Artist=Someone
      -Orientation#=6)

for name in base changed; do
  suffix=$([ "$name" = base ] && echo "" || echo "-changed")
  convert "$tmp/$name.png" -quality 90 "photo$suffix.jpg"
  convert "$tmp/$name.png" "photo$suffix.png"
  convert "$tmp/$name.png" -compress lzw "photo$suffix.tif"
  cwebp -quiet -q 90 "$tmp/$name.png" -o "photo$suffix.webp"
  heif-enc -q 90 "$tmp/$name.png" -o "photo$suffix.heic" >/dev/null
  convert "$tmp/$name.png" "photo$suffix.gif"
done
for f in photo*.jpg photo*.png photo*.tif photo*.webp photo*.heic; do
  exiftool "${tags[@]}" "$f"
done
exiftool -overwrite_original -q -Keywords=alpha -Keywords=beta '-By-line=Someone' photo.jpg

# A GIF comment, so the GIF carries something beyond pixels.
exiftool -overwrite_original -q '-Comment=fixture' photo.gif photo-changed.gif

# A minimal DNG (written by make-dng.py), then the same position and date.
./make-dng.py > photo.dng
exiftool -overwrite_original -q -GPSLatitude=48.8582 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=W \
  '-DateTimeOriginal=2021:07:04 18:30:12' photo.dng

# crowded.dng: photo.dng whose first directory carries 300 more entries (private tags 0xC800 and
# up, one byte each), moved to the end of the file. exiv2 0.27 reads no directory of more than
# 256 entries, so it sees no metadata at all, while LibRaw reads up to 512 and still finds the
# camera, the date and the position: a stand-in for the RAW formats exiv2 cannot read.
python3 - photo.dng <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"II*\0"
ifd0 = struct.unpack("<I", data[4:8])[0]
count = struct.unpack("<H", data[ifd0:ifd0 + 2])[0]
entries = [data[ifd0 + 2 + 12 * i:ifd0 + 14 + 12 * i] for i in range(count)]
entries += [struct.pack("<HHI4s", 0xC800 + i, 1, 1, b"\0\0\0\0") for i in range(300)]
entries.sort(key=lambda e: struct.unpack("<H", e[:2])[0])
next_offset = data[ifd0 + 2 + 12 * count:ifd0 + 6 + 12 * count]
moved = len(data) + (len(data) & 1)
out = data[:4] + struct.pack("<I", moved) + data[8:] + b"\0" * (moved - len(data))
out += struct.pack("<H", len(entries)) + b"".join(entries) + next_offset
open("crowded.dng", "wb").write(out)
PY

# Two Panasonic RW2 files whose sensor data is cut short (written by make-rw2.py): one with the
# camera's embedded JPEG preview (the picture without tags), one without any.
convert "$tmp/base.png" -quality 90 "$tmp/preview.jpg"
./make-rw2.py "$tmp/preview.jpg" > cut-preview.rw2
./make-rw2.py > cut.rw2
