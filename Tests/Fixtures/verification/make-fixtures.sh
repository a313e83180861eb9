#!/bin/bash
# Makes the verification fixtures. Needs ImageMagick convert, exiftool and python3. Run from this folder.
#   white.png                 1 x 1 opaque white: its pixels hash as the four bytes FF FF FF FF
#   size-100x81.png, size-100x80.png
#                             the same grey picture at two heights
#   animated.webp             two lossless frames, red then blue
#   gps-left.jpg              ../image/photo.jpg after exiftool removed everything but the GPS
#                             directory: a cleaning that forgot the position
#   artist-left.jpg           the same photo keeping only the Artist tag
#   raw-profile.png           a PNG whose only EXIF (with a GPS position) sits hex-encoded in a
#                             "Raw profile type exif" text chunk, as older ImageMagick wrote it
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 1x1 xc:white -define png:exclude-chunks=date,time PNG24:white.png
convert -size 100x81 xc:gray50 -define png:exclude-chunks=date,time PNG24:size-100x81.png
convert -size 100x80 xc:gray50 -define png:exclude-chunks=date,time PNG24:size-100x80.png
convert -size 16x12 -delay 50 xc:red xc:blue -loop 0 -define webp:lossless=true animated.webp

cp ../image/photo.jpg gps-left.jpg
exiftool -q -overwrite_original -all= -tagsfromfile @ -gps:all gps-left.jpg
cp ../image/photo.jpg artist-left.jpg
exiftool -q -overwrite_original -all= -tagsfromfile @ -EXIF:Artist artist-left.jpg

convert -size 16x12 gradient:red-blue -define png:exclude-chunks=date,time PNG24:"$work/plain.png"
exiftool -q -b -EXIF ../image/photo.jpg > "$work/exif.tiff"
python3 - "$work/plain.png" "$work/exif.tiff" raw-profile.png <<'PY'
import struct, sys, zlib
png = open(sys.argv[1], "rb").read()
tiff = open(sys.argv[2], "rb").read()
data = b"Exif\0\0" + tiff
hexed = data.hex()
text = "\nexif\n%8d\n" % len(data) + "\n".join(hexed[i:i + 72] for i in range(0, len(hexed), 72)) + "\n"
body = b"Raw profile type exif\0\0" + zlib.compress(text.encode())
chunk = struct.pack(">I", len(body)) + b"zTXt" + body + struct.pack(">I", zlib.crc32(b"zTXt" + body))
# After the header chunk, before the image data.
open(sys.argv[3], "wb").write(png[:33] + chunk + png[33:])
PY
ls -l white.png size-100x8*.png animated.webp gps-left.jpg artist-left.jpg raw-profile.png
