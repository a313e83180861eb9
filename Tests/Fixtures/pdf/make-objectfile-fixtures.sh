#!/bin/bash
# Makes the fixtures of the PDF object-file tests (files named objectfile-*). Needs g++ with Qt 6
# (for QPdfWriter), qpdf, exiftool and python3. Run from anywhere.
#   objectfile-qpdfwriter.pdf   two pages written by Qt's QPdfWriter: one classic revision, with
#                               /Info, an XMP metadata stream and a small image
#   objectfile-qpdf-plain.pdf   its rewrite by qpdf without object streams: parses
#   objectfile-objstm.pdf       rewritten with object streams (a cross-reference stream)
#   objectfile-linearized.pdf   linearized (a first-page table with /Prev)
#   objectfile-updated.pdf      the plain rewrite after exiftool -Author=..., an incremental update
#   objectfile-encrypted.pdf    the plain rewrite encrypted (AES-256, empty user password)
#   objectfile-images.pdf       ../jpeg/tagged.jpg placed three times: as a /DCTDecode image, as a
#                               [/FlateDecode /DCTDecode] image, and inline in the Flate page content
#                               (/F /DCT), its EXIF thumbnail's FF D9 followed by " EI "
#   objectfile-bomb.zlib        a zlib stream of 1 MiB that inflates to 1 GiB of zeros
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/writer.cpp" <<'CPP'
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setTitle(QStringLiteral("Quarterly notes"));
    writer.setCreator(QStringLiteral("Notes Editor 3"));
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setResolution(72);
    QImage image(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 10, y * 15, 128));
    QPainter painter(&writer);
    painter.drawText(20, 40, QStringLiteral("First page, written by QPdfWriter."));
    painter.drawImage(QRect(20, 60, 48, 32), image);
    writer.newPage();
    painter.drawText(20, 40, QStringLiteral("Second page."));
    return painter.end() ? 0 : 1;
}
CPP
g++ -std=c++17 -fPIC -o "$work/writer" "$work/writer.cpp" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/writer" objectfile-qpdfwriter.pdf

qpdf --deterministic-id --object-streams=disable objectfile-qpdfwriter.pdf objectfile-qpdf-plain.pdf
qpdf --deterministic-id --object-streams=generate objectfile-qpdfwriter.pdf objectfile-objstm.pdf
qpdf --deterministic-id --linearize --object-streams=disable objectfile-qpdfwriter.pdf objectfile-linearized.pdf
cp objectfile-qpdf-plain.pdf objectfile-updated.pdf
exiftool -q -overwrite_original -Author="Jane Example" objectfile-updated.pdf
qpdf --object-streams=disable --encrypt "" owner 256 -- objectfile-qpdf-plain.pdf objectfile-encrypted.pdf

python3 - ../jpeg/tagged.jpg objectfile-images.pdf objectfile-bomb.zlib <<'PY'
import struct, sys, zlib

jpeg = open(sys.argv[1], "rb").read()

# The inline copy: " EI " right after the EXIF thumbnail's end marker, inside the APP1 segment,
# whose length grows by the four bytes.
app1 = jpeg.index(b"\xff\xe1")
length = struct.unpack(">H", jpeg[app1 + 2:app1 + 4])[0]
thumb = jpeg.index(b"\xff\xd8", app1 + 10)
thumb_end = jpeg.index(b"\xff\xd9", thumb) + 2
assert thumb_end < app1 + 2 + length
inline = (jpeg[:app1 + 2] + struct.pack(">H", length + 4) + jpeg[app1 + 4:thumb_end] + b" EI "
          + jpeg[thumb_end:])

content = (b"q 32 0 0 24 10 10 cm /Im1 Do Q\nq 32 0 0 24 50 10 cm /Im2 Do Q\n"
           b"q 32 0 0 24 90 10 cm\nBI /W 32 /H 24 /CS /RGB /BPC 8 /F /DCT ID " + inline + b"\nEI\nQ\n")
image = b"/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8"

def stream(entries, data):
    return b"<< " + entries + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" + data + b"\nendstream"

objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 140 44] /Contents 4 0 R"
    b" /Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >> >>",
    stream(b"/Filter /FlateDecode", zlib.compress(content, 9)),
    stream(image + b" /Filter /DCTDecode", jpeg),
    stream(image + b" /Filter [/FlateDecode /DCTDecode]", zlib.compress(jpeg, 9)),
]
out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
table = len(out)
out += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n\r\n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
open(sys.argv[2], "wb").write(out)

compressor = zlib.compressobj(9)
block = bytes(1 << 20)
with open(sys.argv[3], "wb") as bomb:
    for _ in range(1024):
        bomb.write(compressor.compress(block))
    bomb.write(compressor.flush())
PY
ls -l objectfile-*
