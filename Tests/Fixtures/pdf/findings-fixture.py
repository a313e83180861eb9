#!/usr/bin/env python3
"""Writes findings.pdf (see make-fixtures.sh): one page showing ../jpeg/tagged.jpg four ways and
carrying what layout programs and reviewers leave behind.

  5  the photo as a /DCTDecode image with a /Metadata stream (13), used by the page and by form 7
  6  the photo again under [/FlateDecode /DCTDecode]
  4  the page content (Flate): draws 5, 7 and 6, then the photo inline (/F /DCT)
  /PieceInfo on the catalog and the page, /Metadata (8) on the page
  9, 10, 11  comments: by "Reviewer One" (text, dated twice), by a UTF-16 name (highlight), and
             by "Reviewer One" again (creation date only)
  12 a text-field widget named "name.field" with a modification date
"""
import sys
import zlib

jpeg = open(sys.argv[1], "rb").read()


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def utf16(text):
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


content = (b"q 32 0 0 24 10 10 cm /Im1 Do Q\nq 1 0 0 1 50 10 cm /Fm1 Do Q\nq 32 0 0 24 90 10 cm /Im2 Do Q\n"
           b"q 32 0 0 24 130 10 cm\nBI /W 32 /H 24 /CS /RGB /BPC 8 /F /DCT ID " + jpeg + b"\nEI\nQ\n")
image = b"/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8"
xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
       b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about=""'
       b' xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreatorTool="%s"/></rdf:RDF></x:xmpmeta>'
       b'<?xpacket end="w"?>')
piece = b"<< /Designer << /LastModified (D:20240301120000Z) /Private << /Path (/Users/jane/poster.ai) >> >> >>"

objects = {
    1: b"<< /Type /Catalog /Pages 2 0 R /PieceInfo " + piece + b" /AcroForm << /Fields [12 0 R] >> >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 180 60] /Contents 4 0 R"
       b" /Resources << /XObject << /Im1 5 0 R /Fm1 7 0 R /Im2 6 0 R >> >>"
       b" /PieceInfo " + piece + b" /Metadata 8 0 R /Annots [9 0 R 10 0 R 11 0 R 12 0 R] >>",
    4: stream(b"/Filter /FlateDecode", zlib.compress(content, 9)),
    5: stream(image + b" /Filter /DCTDecode /Metadata 13 0 R", jpeg),
    6: stream(image + b" /Filter [/FlateDecode /DCTDecode]", zlib.compress(jpeg, 9)),
    7: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 32 24] /Resources << /XObject << /Im1 5 0 R >> >>",
              b"q 32 0 0 24 0 0 cm /Im1 Do Q"),
    8: stream(b"/Type /Metadata /Subtype /XML", xmp % b"Page Designer 5"),
    9: b"<< /Type /Annot /Subtype /Text /Rect [10 40 30 55] /P 3 0 R /T (Reviewer One) /NM (comment-1)"
       b" /Contents (Move the photo left) /M (D:20240302101500Z) /CreationDate (D:20240302101000Z) >>",
    10: b"<< /Type /Annot /Subtype /Highlight /Rect [50 40 90 55] /P 3 0 R /QuadPoints [50 55 90 55 50 40 90 40]"
        b" /T " + utf16("Zo\u00eb \u00c5ngstr\u00f6m") + b" /NM (comment-2) /M (D:20240303090000Z) >>",
    11: b"<< /Type /Annot /Subtype /Text /Rect [100 40 120 55] /P 3 0 R /T (Reviewer One)"
        b" /Contents (Agreed) /CreationDate (D:20240304080000Z) >>",
    12: b"<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [130 40 175 55] /P 3 0 R /T (name.field)"
        b" /DA (/Helv 0 Tf 0 g) /V (Jane) /M (D:20240305070000Z) >>",
    13: stream(b"/Type /Metadata /Subtype /XML", xmp % b"Photo Editor 9"),
}

out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for number in sorted(objects):
    offsets[number] = len(out)
    out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
size = max(objects) + 1
table = len(out)
out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
for number in range(1, size):
    out += b"%010d 00000 n\r\n" % offsets[number]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, table)
sys.stdout.buffer.write(out)
