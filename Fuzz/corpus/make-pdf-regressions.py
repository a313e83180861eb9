#!/usr/bin/env python3
"""Writes the crafted PDF inputs that once cost the square of their size (or unbounded
inflation) into the seed folders of the PDF fuzz targets, where they stay as regression inputs.
Run from anywhere: python3 Fuzz/corpus/make-pdf-regressions.py"""
import os
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), "wb") as out:
        out.write(data)


def pdf(objects, trailer=b"<< /Root 1 0 R >>"):
    """A classic single-revision file from (number, raw object bytes listed at their first byte)."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for number, raw in objects:
        offsets[number] = len(out)
        out += raw
    size = max(offsets) + 1
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for number in range(1, size):
        out += b"%010d 00000 n\r\n" % offsets[number] if number in offsets else b"0000000000 00001 f\r\n"
    out += b"trailer\n" + trailer + b"\nstartxref\n%d\n%%%%EOF\n" % table
    return bytes(out)


def stream(number, entries, data):
    return b"%d 0 obj\n<< %s /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (number, entries, len(data), data)


# References: a run of digits before " 0 Rx" (a backtracking pattern reads the run from every digit).
write("PDFValueScanning", "digit-run-before-reference", b"\x00\x00\x00\x01" + b"7" * 262144 + b" 0 Rx")

# Object file: streams without a length share the one endstream at the end of the file.
catalog = (1, b"1 0 obj\n<< /Type /Catalog >>\nendobj\n")
write("PDFObjectFile", "streams-sharing-one-endstream",
      pdf([catalog] + [(k, b"%d 0 obj << >> stream\n" % k) for k in range(2, 16002)]
          + [(16002, b"16002 0 obj << >> stream\nendstream endobj\n")]))
# Object file: literal strings nested across object headers, each body spanning the rest.
nested = [(k, b"%d 0 obj (" % k) for k in range(1, 5001)]
nested[-1] = (5000, b"5000 0 obj (" + b") endobj " * 5000)
write("PDFObjectFile", "strings-nested-across-objects", pdf(nested))
# Object file: one length object behind a long comment, named by three thousand streams.
write("PDFObjectFile", "length-object-behind-a-comment",
      pdf([catalog, (2, b"%" + b"c" * 1000000 + b"\n2 0 obj 1 endobj\n")]
          + [(k, b"%d 0 obj << /Length 2 0 R >> stream\nx\nendstream endobj\n" % k) for k in range(3, 3003)]))

# Rebuild: streams without a length, which qpdf looks for past every object after them, once for
# each and before it writes anything: nobody names them (the catalog doubling as /Info with an
# author, as ../shared/repro/gen-pdf-shared-endstream.py makes them); the catalog names them, all
# running to one "endstream"; the catalog names them, each with an end of its own.
write("PDFRebuild", "streams-sharing-one-endstream-unreached",
      pdf([(1, b"1 0 obj\n<< /Type /Catalog /Author (Someone Private) >>\nendobj\n")]
          + [(k, b"%d 0 obj << >> stream\n" % k) for k in range(2, 16000)]
          + [(16000, b"16000 0 obj << >> stream\nendstream endobj\n")],
          b"<< /Root 1 0 R /Info 1 0 R >>"))
named = b" ".join(b"%d 0 R" % k for k in range(6, 2000))
pages = [(1, b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Streams [" + named + b"] >>\nendobj\n"),
         (2, b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"),
         (3, b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n"),
         (4, b"4 0 obj\n<< /Author (Someone Private) >>\nendobj\n")]
write("PDFRebuild", "streams-sharing-one-endstream-reached",
      pdf(pages + [(k, b"%d 0 obj << >> stream\n" % k) for k in range(6, 2000)]
          + [(2000, b"2000 0 obj << >> stream\nendstream endobj\n")], b"<< /Root 1 0 R /Info 4 0 R >>"))
write("PDFRebuild", "streams-without-length-reached",
      pdf(pages + [(k, b"%d 0 obj << >> stream\nx\nendstream endobj\n" % k) for k in range(6, 2001)],
          b"<< /Root 1 0 R /Info 4 0 R >>"))
# Platform findings: a page whose resources name two thousand images without a length, all running
# to one "endstream".
images = b" ".join(b"/i%d %d 0 R" % (k, k) for k in range(4, 2000))
write("PDFPlatformFindings", "image-streams-sharing-one-endstream",
      pdf([(1, b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"),
           (2, b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"),
           (3, b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << "
               + images + b" >> >> >>\nendobj\n")]
          + [(k, b"%d 0 obj << /Subtype /Image /Width 1 /Height 1 >> stream\n" % k) for k in range(4, 2000)]
          + [(2000, b"2000 0 obj << >> stream\nendstream endobj\n")]))

# Content streams: unclosed strings, hexadecimal strings and arrays, measured again from every byte
# (with the bytes BI at the end, without which no scan is needed).
write("PDFContentStream", "unclosed-strings", b"(" * 262144 + b" BI")
write("PDFContentStream", "unclosed-hex-strings", b"<x" * 131072 + b" BI")
write("PDFContentStream", "unclosed-arrays", b"[x" * 131072 + b" BI")
# Content streams: JPEG end markers each followed by a comment that runs to the end.
write("PDFContentStream", "end-markers-before-comments", b"BI /F /DCT ID " + b"\xff\xd9%" * 87000)

# Streams: a page naming one large non-stream object fifty thousand times as its contents.
write("PDFStreams", "contents-naming-a-large-object-again",
      pdf([(1, b"1 0 obj\n<< /Type /Page /Contents [" + b"2 0 R " * 50000 + b"] >>\nendobj\n"),
           (2, b"2 0 obj\n(" + b"x" * 500000 + b")\nendobj\n")]))
# Streams: eight Flate layers of 3 MiB each, as page content and as an image: charged layer by
# layer, the fuzz target's 16 MiB budgets run out at the sixth instead of inflating all of them.
layers = bytes(3 << 20)
for _ in range(7):
    layers = zlib.compress(layers, 0)
layers = zlib.compress(layers, 9)
write("PDFStreams", "flate-layers-each-inflating-much",
      pdf([(1, b"1 0 obj\n<< /Type /Page /Contents 2 0 R >>\nendobj\n"),
           (2, stream(2, b"/Filter [" + b"/Fl " * 8 + b"]", layers)),
           (3, stream(3, b"/Subtype /Image /Width 1 /Height 1 /Filter [" + b"/Fl " * 8 + b"/DCTDecode]", layers))]))

# Platform findings: form fields that each list their one kid twice, 24 levels deep; a reader that
# builds the form walks every one of the 2^23 paths to the widget at the bottom.
fields = [(1, b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [100 0 R] >> >>\nendobj\n"),
          (2, b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"),
          (3, b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [123 0 R] >>\nendobj\n")]
for n in range(100, 123):
    fields.append((n, b"%d 0 obj\n<< /T (d) /Parent %d 0 R /Kids [%d 0 R %d 0 R] >>\nendobj\n" % (n, n - 1, n + 1, n + 1)))
fields.append((123, b"123 0 obj\n<< /T (d) /FT /Tx /Parent 122 0 R /Subtype /Widget /Rect [0 0 5 5] /P 3 0 R >>\n"
                    b"endobj\n"))
write("PDFPlatformFindings", "form-kids-shared-by-two-parents", pdf(fields))
