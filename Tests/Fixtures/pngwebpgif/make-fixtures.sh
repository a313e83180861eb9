#!/bin/bash
# Makes the PNG, WebP and GIF fixtures: small images carrying the metadata that real tools write.
# Needs ImageMagick convert, exiftool, cwebp, webpmux, ffmpeg and python3. Run from this folder.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A minimal display profile: 128-byte header and one tag, the media white point.
python3 - "$work/profile.icc" <<'PY'
import struct, sys
size = 128 + 4 + 12 + 20
body = bytearray(size)
struct.pack_into(">I4sI4s4s4s", body, 0, size, b"none", 0x02100000, b"mntr", b"RGB ", b"XYZ ")
body[36:40] = b"acsp"
struct.pack_into(">iii", body, 68, 63190, 65536, 54061)  # D50 illuminant
struct.pack_into(">I4sII", body, 128, 1, b"wtpt", 144, 20)
struct.pack_into(">4sIiii", body, 144, b"XYZ ", 0, 63190, 65536, 54061)
open(sys.argv[1], "wb").write(body)
PY

# A gradient, so that lossy and lossless encodings keep distinct pixels.
convert -size 16x12 gradient:red-blue -depth 8 -define png:exclude-chunks=date,time "PNG24:$work/base.png"
convert "$work/base.png" -quality 90 "$work/base.jpg"
exiftool -q -overwrite_original -Artist="Jane Example" -Make=Camera -Model="Model 1" \
  -DateTimeOriginal="2024:01:05 15:04:05" -GPSLatitude=48.8583 -GPSLatitudeRef=N \
  -GPSLongitude=2.2945 -GPSLongitudeRef=E "$work/base.jpg"
exiftool -q -b -Exif "$work/base.jpg" > "$work/exif.bin"
cat > "$work/xmp.xmp" <<'XMP'
<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator><rdf:Seq><rdf:li>Jane Example</rdf:li></rdf:Seq></dc:creator></rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end='w'?>
XMP

# PNG: zTXt (first pass, compressed), then tEXt, iTXt XMP, eXIf, iCCP and tIME.
cp "$work/base.png" text.png
exiftool -q -overwrite_original -z -PNG:Comment="Compressed comment, compressed comment" text.png
exiftool -q -overwrite_original -PNG:Author="Jane Example" -PNG:Software="Painter 3" \
  -XMP:Creator="Jane Example" -EXIF:Artist="Jane Example" -EXIF:Make=Camera \
  -PNG:ModifyDate="2024:01:05 15:04:05" "-ICC_Profile<=$work/profile.icc" text.png

# Animated PNG: three frames, with a text chunk.
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=16x12:rate=2 -frames:v 3 -plays 0 -f apng animated.png
exiftool -q -overwrite_original -PNG:Title="Three frames" animated.png

# WebP, lossy and lossless, each with EXIF, XMP and ICC chunks.
cwebp -quiet -q 80 "$work/base.png" -o "$work/lossy.webp"
cwebp -quiet -lossless "$work/base.png" -o "$work/lossless.webp"
for kind in lossy lossless; do
  webpmux -set exif "$work/exif.bin" "$work/$kind.webp" -o "$work/$kind-1.webp"
  webpmux -set xmp "$work/xmp.xmp" "$work/$kind-1.webp" -o "$work/$kind-2.webp"
  webpmux -set icc "$work/profile.icc" "$work/$kind-2.webp" -o "$kind.webp"
done

# GIF: two frames looping forever, a comment, and XMP.
convert -delay 50 -size 16x12 xc:red xc:blue -loop 0 "$work/anim.gif"
rm -f animated.gif
exiftool -q -overwrite_original -Comment="Made by Jane Example" -XMP:Creator="Jane Example" \
  -o animated.gif "$work/anim.gif"

# Files from the wild, derived from the ones above:
#   exif-header.webp  lossy.webp whose EXIF chunk begins with the JPEG-style "Exif\0\0" header, as
#                     several libraries write it
#   icc.gif           animated.gif with a colour profile in an ICCRGBG1012 application extension
#                     (the profile in two sub-blocks) after the screen descriptor
python3 - lossy.webp animated.gif "$work/profile.icc" <<'PY'
import sys
webp, gif, profile = (open(p, "rb").read() for p in sys.argv[1:4])

chunks, at = [], 12
while at + 8 <= len(webp):
    code, size = webp[at:at + 4], int.from_bytes(webp[at + 4:at + 8], "little")
    chunks.append((code, webp[at + 8:at + 8 + size]))
    at += 8 + size + (size & 1)
body = b"WEBP"
for code, payload in chunks:
    if code == b"EXIF":
        payload = b"Exif\0\0" + payload
    body += code + len(payload).to_bytes(4, "little") + payload + (b"\0" if len(payload) & 1 else b"")
open("exif-header.webp", "wb").write(b"RIFF" + len(body).to_bytes(4, "little") + body)

prologue_end = 13 + (3 * (2 << (gif[10] & 7)) if gif[10] & 0x80 else 0)
extension = b"\x21\xFF\x0BICCRGBG1012"
for start in range(0, len(profile), 100):
    block = profile[start:start + 100]
    extension += bytes([len(block)]) + block
extension += b"\x00"
open("icc.gif", "wb").write(gif[:prologue_end] + extension + gif[prologue_end:])
PY
