#!/bin/sh
# Makes the HEIF fixtures: small images encoded by heif-enc, which also writes a thumbnail item
# and wraps each image in a grid item. EXIF (with GPS) and XMP come from the JPEG source.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 64x48 gradient:red-blue "$tmp/src.jpg"
exiftool -q -overwrite_original -Make=Moltra -Model=TestCam -DateTimeOriginal="2024:05:06 07:08:09" \
  -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E \
  -XMP-dc:Creator="Test Person" -XMP-photoshop:City=Paris "$tmp/src.jpg"
heif-enc -q 50 -t 32 -o exif-gps-xmp-thumb.heic "$tmp/src.jpg"

convert -size 64x48 gradient:green-yellow "$tmp/plain.png"
heif-enc -q 50 -o plain.heic "$tmp/plain.png"

# gain-map.heic: a phone's HDR photo. heif-enc writes two images, each as a grid of one tile; the
# script below makes the second the primary image's auxiliary gain map (hidden, an "auxl"
# reference to the primary image, an "auxC" property naming the kind phones give it) described by
# an XMP item of its own ("cdsc" to the gain map), then exiftool adds EXIF with GPS to the primary.
convert -size 64x48 gradient:orange-purple "$tmp/base.png"
convert -size 32x24 gradient:gray20-gray80 "$tmp/gain.png"
heif-enc -q 50 -o "$tmp/two.heic" "$tmp/base.png" "$tmp/gain.png"
cat > "$tmp/gain.xmp" <<'XMP'
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/"><HDRGainMap:HDRGainMapVersion>65536</HDRGainMap:HDRGainMapVersion></rdf:Description></rdf:RDF></x:xmpmeta>
XMP
python3 - "$tmp/two.heic" gain-map.heic "$tmp/gain.xmp" <<'PY'
import struct, sys

# Boxes as [type, payload]; a full box keeps its version and flags in its payload.
def boxes(data):
    out, at = [], 0
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        assert size >= 8, "no large or open-ended boxes here"
        out.append([kind, data[at + 8:at + size]])
        at += size
    return out

def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload

def join(children):
    return b"".join(box(k, p) for k, p in children)

def child(children, kind):
    return next(c for c in children if c[0] == kind)

src = open(sys.argv[1], "rb").read()
xmp = open(sys.argv[3], "rb").read()
top = boxes(src)
meta = child(top, b"meta")
children = boxes(meta[1][4:])

# Items as heif-enc numbers them: 1 and 2 the primary tile and grid, 3 and 4 the gain map's; 5 is
# the gain map's XMP.
primary, gain_map, xmp_item = 2, 4, 5
assert struct.unpack(">H", child(children, b"pitm")[1][4:6])[0] == primary

# The gain map and its tile are hidden.
iinf = child(children, b"iinf")
entries = boxes(iinf[1][6:])
for entry in entries:
    if struct.unpack(">H", entry[1][4:6])[0] in (3, gain_map):
        entry[1] = entry[1][:3] + b"\x01" + entry[1][4:]
entries.append([b"infe", b"\x02\x00\x00\x00" + struct.pack(">HH", xmp_item, 0) + b"mime\x00application/rdf+xml\x00"])
iinf[1] = iinf[1][:4] + struct.pack(">H", len(entries)) + join(entries)

# The gain map's kind, associated with its grid (not essential).
iprp = boxes(child(children, b"iprp")[1])
ipco, ipma = child(iprp, b"ipco"), child(iprp, b"ipma")
ipco[1] += box(b"auxC", b"\x00\x00\x00\x00urn:com:apple:photo:2020:aux:hdrgainmap\x00")
aux_index = len(boxes(ipco[1]))
assert ipma[1][:4] == b"\x00\x00\x00\x00"  # 16-bit items, 7-bit indices
count, at, associations = struct.unpack(">I", ipma[1][4:8])[0], 8, b""
for _ in range(count):
    item, n = struct.unpack(">HB", ipma[1][at:at + 3])
    indices = list(ipma[1][at + 3:at + 3 + n]) + ([aux_index] if item == gain_map else [])
    associations += struct.pack(">HB", item, len(indices)) + bytes(indices)
    at += 3 + n
ipma[1] = ipma[1][:8] + associations
child(children, b"iprp")[1] = join(iprp)

iref = child(children, b"iref")
assert iref[1][:4] == b"\x00\x00\x00\x00"
iref[1] += box(b"auxl", struct.pack(">HHH", gain_map, 1, primary))
iref[1] += box(b"cdsc", struct.pack(">HHH", xmp_item, 1, gain_map))

# The XMP goes at the end of the media data, the last box; what the media data holds moves by
# what the meta box grew.
assert top[-1][0] == b"mdat"
iloc = child(children, b"iloc")
assert iloc[1][:6] == b"\x01\x00\x00\x00\x44\x40"  # version 1, 4-byte offsets, lengths and bases
def meta_box(moved):
    count, body, at, locations = struct.unpack(">H", iloc[1][6:8])[0], iloc[1][8:], 0, b""
    for _ in range(count):
        item, method, reference, base, extents = struct.unpack(">HHHIH", body[at:at + 12])
        base += moved if method == 0 else 0
        locations += struct.pack(">HHHIH", item, method, reference, base, extents) + body[at + 12:at + 12 + 8 * extents]
        at += 12 + 8 * extents
    locations += struct.pack(">HHHIHII", xmp_item, 0, 0, 0, 1, len(src) + moved, len(xmp))
    location_box = iloc[1][:6] + struct.pack(">H", count + 1) + locations
    return box(b"meta", meta[1][:4] + join([[k, location_box if k == b"iloc" else p] for k, p in children]))
grown = len(meta_box(0)) - len(box(b"meta", meta[1]))
out = b"".join(meta_box(grown) if k == b"meta" else box(k, p) for k, p in top[:-1]) + box(b"mdat", top[-1][1] + xmp)
open(sys.argv[2], "wb").write(out)
PY
exiftool -q -overwrite_original -Make=Moltra -Model=Phone '-DateTimeOriginal=2024:05:06 07:08:09' \
  -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E gain-map.heic

# alpha.heic: a picture with an alpha channel, which heif-enc writes as an auxiliary image of the
# primary one; GPS so that a clean rewrites it.
convert -size 32x24 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel "$tmp/alpha.png"
heif-enc -q 50 -o alpha.heic "$tmp/alpha.png"
exiftool -q -overwrite_original -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E alpha.heic

# Phones' and cameras' layouts, written box by box by heif_layout.py (see its shapes) from small
# pictures coded here: four 64x64 tiles, a monochrome 32x32 picture (gain maps and depth are coded
# so), a 32x24 thumbnail and a 10-bit 4:2:2 picture; Exif with GPS from a JPEG, and XMP.
# layouts/ holds the phone's HDR photo in each table layout the format allows and libheif reads
# alike (every one decodes to the same pixels).
mkdir -p "$tmp/in"
n=1
for colours in red-blue green-yellow orange-purple cyan-magenta; do
  convert -size 64x64 "gradient:$colours" -depth 8 "$tmp/tile$n.png"
  heif-enc -q 40 -o "$tmp/in/tile$n.heic" "$tmp/tile$n.png"
  n=$((n + 1))
done
convert -size 32x32 gradient:gray30-gray90 -colorspace Gray -depth 8 "$tmp/gain.png"
heif-enc -q 40 -o "$tmp/in/gain.heic" "$tmp/gain.png"
convert -size 32x24 gradient:red-blue -depth 8 "$tmp/thumb.png"
heif-enc -q 40 -o "$tmp/in/thumb.heic" "$tmp/thumb.png"
convert -size 96x64 gradient:navy-gold -depth 16 "$tmp/deep.png"
heif-enc -q 40 -b 10 -p chroma=422 -o "$tmp/in/deep.heic" "$tmp/deep.png"
convert -size 8x8 xc:gray "$tmp/exif.jpg"
exiftool -q -overwrite_original -Make=Apple '-Model=iPhone 13' '-DateTimeOriginal=2024:05:06 07:08:09' \
  -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "$tmp/exif.jpg"
exiftool -b -EXIF "$tmp/exif.jpg" > "$tmp/in/exif.tiff"
cat > "$tmp/in/photo.xmp" <<'XMP'
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"><photoshop:City>Paris</photoshop:City><dc:creator><rdf:Seq><rdf:li>Test Person</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>
XMP
cat > "$tmp/in/gain.xmp" <<'XMP'
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/" xmlns:apdi="http://ns.apple.com/pixeldatainfo/1.0/"><HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion><HDRGainMap:HDRGainMapHeadroom>3.52</HDRGainMap:HDRGainMapHeadroom><apdi:AuxiliaryImageType>urn:com:apple:photo:2020:aux:hdrgainmap</apdi:AuxiliaryImageType></rdf:Description></rdf:RDF></x:xmpmeta>
XMP
python3 heif_layout.py "$tmp/in" .
