#!/usr/bin/env python3
"""Writes the hand-made PDFs of the platform-layer and rendering tests (see make-fixtures.sh).

Each file is laid out by hand: objects in number order, one classic cross-reference table."""
import re
import sys
import zlib


def pdf(objects, root=1, info=None):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, objects[number])
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for number in range(1, size):
        out += b"%010d 00000 n\r\n" % offsets[number] if number in offsets else b"0000000000 00001 f\r\n"
    out += b"trailer\n<< /Size %d /Root %d 0 R" % (size, root)
    if info:
        out += b" /Info %d 0 R" % info
    out += b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data)


def render_pages():
    """Six pages whose sizes the renderer must get exactly: 612 x 792; the same turned by /Rotate 90;
    50 x 100 (scale capped at 4); a 2000 x 1 strip; a 300 x 150 crop box inside a letter media box;
    a crop box of zero height. The drawing marks the lower left corner (blue) so that turning shows.
    Page 5 paints the media box grey and the crop box red: only red may reach the bitmap."""
    marks = stream(b"0 0 1 rg 10 10 30 40 re f 0 G 5 w 0 0 m 600 780 l S")
    crop = stream(b"0.5 g 0 0 612 792 re f 1 0 0 rg 100 200 300 150 re f")
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s]%s /Contents %d 0 R >>"
    return pdf({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>",
        3: page % (b"612 792", b"", 9),
        4: page % (b"612 792", b" /Rotate 90", 9),
        5: page % (b"50 100", b"", 9),
        6: page % (b"2000 1", b"", 9),
        7: page % (b"612 792", b" /CropBox [100 200 400 350]", 10),
        8: page % (b"612 792", b" /CropBox [0 100 612 100]", 9),
        9: marks,
        10: crop,
    })


def slow_page():
    """One page that costs a million text operations from about a kilobyte: its content paints a
    form a thousand times, and the form paints another a thousand times."""
    font = b"<< /Font << /F1 6 0 R >> >>"
    outer = zlib.compress(b"/X0 Do\n" * 1000, 9)
    middle = zlib.compress(b"/X1 Do\n" * 1000, 9)
    return pdf({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
           b"/Resources << /XObject << /X0 5 0 R >> >> >>",
        4: stream(outer, b" /Filter /FlateDecode"),
        5: stream(middle, b" /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter /FlateDecode "
                          b"/Resources << /XObject << /X1 7 0 R >> >>"),
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        7: stream(b"BT /F1 12 Tf 20 100 Td (Slow) Tj ET",
                  b" /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources " + font),
    })


def stream_bomb():
    """A catalog /Metadata stream that inflates to 1 GiB: zeros deflated twice, under two filters."""
    bomb = zlib.compress(zlib.compress(b"\0" * (1 << 30), 9), 9)
    return pdf({
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        4: stream(bomb, b" /Type /Metadata /Subtype /XML /Filter [/FlateDecode /FlateDecode]"),
    })


def last_object(data, number):
    """The body of the newest definition of an object."""
    starts = [m.end() for m in re.finditer(rb"(?<![0-9])%d 0 obj" % number, data)]
    body = data[starts[-1]:]
    return body[:body.index(b"endobj")].strip()


def update(data, objects):
    """`data` with an incremental update holding `objects` (number -> body), its own table and a
    trailer that repeats /Root and /Info and points back with /Prev."""
    tail = data[data.rindex(b"trailer"):]
    size = int(re.search(rb"/Size\s+(\d+)", tail).group(1))
    root = re.search(rb"/Root\s+(\d+ \d+ R)", tail).group(1)
    info = re.search(rb"/Info\s+(\d+ \d+ R)", tail).group(1)
    previous = int(data[data.rindex(b"startxref") + 9:].split()[0])
    out = bytearray(data if data.endswith(b"\n") else data + b"\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, objects[number])
    table = len(out)
    out += b"xref\n"
    for number in sorted(objects):
        out += b"%d 1\n%010d 00000 n\r\n" % (number, offsets[number])
    size = max([size] + [n + 1 for n in objects])
    out += b"trailer\n<< /Size %d /Root %s /Info %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, info, previous, table)
    return bytes(out)


def text_page(lines):
    content = b"BT /F1 11 Tf 40 500 Td 20 TL" + b"".join(b" (%s) '" % line for line in lines) + b" ET"
    return stream(content)


def revisions(data):
    """Two saves appended to a file: each replaces the page's text (drawn in Helvetica), and the
    second also names another author and a modification date."""
    catalog = int(re.search(rb"/Root\s+(\d+)", data[data.rindex(b"trailer"):]).group(1))
    pages = int(re.search(rb"/Pages\s+(\d+)", last_object(data, catalog)).group(1))
    page = int(re.search(rb"/Kids\s*\[\s*(\d+)", last_object(data, pages)).group(1))
    size = int(re.search(rb"/Size\s+(\d+)", data[data.rindex(b"trailer"):]).group(1))
    font, resources, content = size, size + 1, size + 2

    def page_with(contents):
        body = last_object(data, page)
        body = re.sub(rb"/Contents\s+\d+ \d+ R", b"/Contents %d 0 R" % contents, body)
        return re.sub(rb"/Resources\s+\d+ \d+ R", b"/Resources %d 0 R" % resources, body)

    data = update(data, {
        font: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        resources: b"<< /Font << /F1 %d 0 R >> >>" % font,
        content: text_page([b"Quarterly report final", b"Budget line one: 1200", b"Closing line three"]),
        page: page_with(content),
    })
    info = int(re.search(rb"/Info\s+(\d+)", data[data.rindex(b"trailer"):]).group(1))
    info_body = re.sub(rb"/Author\s*\([^)]*\)", b"/Author (Jane Q. Example)", last_object(data, info))
    info_body = info_body[:info_body.rindex(b">>")] + b"/ModDate (D:20240603090000Z)\n>>"
    return update(data, {
        content + 1: text_page([b"Quarterly report final", b"Closing line three", b"Signed off by the board"]),
        page: page_with(content + 1),
        info: info_body,
    })


def snapshot_plain():
    """One page with text, a comment by Ann with a date, document properties without a creation date,
    catalog XMP with a creation date, one attached file, and "/ByteRange" on the comment."""
    xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>'
           b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           b'<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" '
           b'xmp:CreateDate="2024-05-01T10:20:30+02:00" xmp:CreatorTool="Layout 7"/>'
           b'</rdf:RDF></x:xmpmeta><?xpacket end="r"?>')
    return pdf({
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R /Names << /EmbeddedFiles << /Names [(notes.txt) 9 0 R] >> >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
           b" /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
        4: text_page([b"Snapshot fixture page"]),
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        6: b"<< /Type /Annot /Subtype /Text /Rect [50 700 70 720] /Contents (Check this) /T (Ann Example)"
           b" /M (D:20240502120000Z) /ByteRange [0 0 0 0] >>",
        7: b"<< /Title (Snapshot fixture) /Author (Jane Example) /Producer (Hand 1.0) >>",
        8: stream(xmp, b" /Type /Metadata /Subtype /XML"),
        9: b"<< /Type /Filespec /F (notes.txt) /EF << /F 10 0 R >> >>",
        10: stream(b"private notes\n", b" /Type /EmbeddedFile"),
    }, info=7)


if __name__ == "__main__":
    name = sys.argv[1]
    if name == "revisions":
        sys.stdout.buffer.write(revisions(open(sys.argv[2], "rb").read()))
    else:
        sys.stdout.buffer.write({"render-pages": render_pages, "slow-page": slow_page,
                                 "stream-bomb": stream_bomb, "snapshot-plain": snapshot_plain}[name]())
