#!/usr/bin/env python3
"""Writes the PDFs shaped like files found in the wild that the PDF tests clean (see make-fixtures.sh).

Each file is laid out by hand, one classic cross-reference table, and updates appended the way
desktop readers save. The two PDFs that name one large object from tens of thousands of places are
nearly 2 MB each, so the tests make them in memory instead (Tests/Support/ManyReferencesPDFs.h).

    python3 wild-fixtures.py NAME [JPEG] > NAME.pdf
"""
import re
import sys
import zlib

HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def pdf(objects, root=1, info=None, trailer=b""):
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
    out += trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def update(data, objects):
    """`data` with an incremental update holding `objects` (number -> body): its own table, and a
    trailer that repeats /Root (and /Info, when there is one) and points back with /Prev."""
    tail = data[data.rindex(b"trailer"):]
    size = int(re.search(rb"/Size\s+(\d+)", tail).group(1))
    root = re.search(rb"/Root\s+(\d+ \d+ R)", tail).group(1)
    info = re.search(rb"/Info\s+(\d+ \d+ R)", tail)
    previous = int(data[data.rindex(b"startxref") + 9:].split()[0])
    out = bytearray(data)
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, objects[number])
    table = len(out)
    out += b"xref\n"
    for number in sorted(objects):
        out += b"%d 1\n%010d 00000 n\r\n" % (number, offsets[number])
    size = max([size] + [n + 1 for n in objects])
    out += b"trailer\n<< /Size %d /Root %s" % (size, root)
    if info:
        out += b" /Info " + info.group(1)
    out += b" /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (previous, table)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data)


def text(lines, size=14, top=740):
    return b"BT /F1 %d Tf 50 %d Td %d TL" % (size, top, size + 6) + b"".join(
        b" (%s) '" % line for line in lines) + b" ET"


def page(contents, extra=b"", resources=b"<< /Font << /F1 4 0 R >> >>"):
    return b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s /Resources %s%s >>" % (
        contents, resources, extra)


def pages(kids):
    return b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))


# --- Encoders for the filters old writers use -------------------------------------------------

def lzw(data, early_change=1):
    """LZWDecode data: 9- to 12-bit codes, a clear code first and whenever the table is nearly full,
    the end code last. The code width follows the decoder's table, which is one entry behind the
    encoder's; with early change (what almost every writer does) it grows one code early."""
    codes, width = [], 9
    decoder_next, first = 258, True

    def emit(code):
        nonlocal width, decoder_next, first
        codes.append((code, width))
        if code == 256:
            width, decoder_next, first = 9, 258, True
            return
        if first:
            first = False
        else:
            decoder_next += 1
        if decoder_next + early_change >= (1 << width) and width < 12:
            width += 1

    table, next_code = {bytes([i]): i for i in range(256)}, 258
    emit(256)
    current = b""
    for byte in data:
        extended = current + bytes([byte])
        if extended in table:
            current = extended
            continue
        emit(table[current])
        table[extended] = next_code
        next_code += 1
        current = bytes([byte])
        if next_code >= 4000:
            emit(table[current])
            emit(256)
            table, next_code, current = {bytes([i]): i for i in range(256)}, 258, b""
    if current:
        emit(table[current])
    codes.append((257, width))
    bits = "".join(format(code, "0%db" % size) for code, size in codes)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def run_length(data):
    """RunLengthDecode data: runs of three or more equal bytes repeated, the rest copied literally."""
    out, i = bytearray(), 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128 and not (i + 2 < len(data) and data[i] == data[i + 1] == data[i + 2]):
            i += 1
        out += bytes([i - start - 1]) + data[start:i]
    return bytes(out + b"\x80")


def png_rows(data, columns, algorithms):
    """PNG predictor rows of `columns` bytes (one colour, 8 bits), row r tagged algorithms[r % n]."""
    out, above = bytearray(), bytes(columns)
    for r, start in enumerate(range(0, len(data), columns)):
        row = data[start:start + columns]
        algorithm = algorithms[r % len(algorithms)]
        encoded = bytearray()
        for i, value in enumerate(row):
            left = row[i - 1] if i else 0
            up = above[i]
            upper_left = above[i - 1] if i else 0
            if algorithm == 0:
                guess = 0
            elif algorithm == 1:
                guess = left
            elif algorithm == 2:
                guess = up
            elif algorithm == 3:
                guess = (left + up) // 2
            else:
                estimate = left + up - upper_left
                guess = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                            (abs(estimate - upper_left), 2, upper_left))[2]
            encoded.append((value - guess) & 0xFF)
        out += bytes([algorithm]) + encoded
        above = row + bytes(columns - len(row))
    return bytes(out)


def tiff_rows(data, columns):
    """TIFF predictor 2 rows of `columns` bytes (one colour, 8 bits): each byte less the one before."""
    out = bytearray()
    for start in range(0, len(data), columns):
        row = data[start:start + columns]
        out += bytes([row[0]] + [(row[i] - row[i - 1]) & 0xFF for i in range(1, len(row))])
    return bytes(out)


def deflate_without_final_block(data):
    """zlib data ended by a flush instead of a final block, as some form fillers write appearances:
    every reader draws what it holds."""
    compressor = zlib.compressobj(9)
    return compressor.compress(data) + compressor.flush(zlib.Z_SYNC_FLUSH)


def padded(data, columns):
    """Content padded with spaces to whole predictor rows."""
    return data + b" " * (-len(data) % columns)


def filters():
    """Seven pages of text, each content stream in another standard filter and no image anywhere:
    LZW with and without early change (each with 16 KB of comments, so the code width grows to
    12 bits and the table is cleared), RunLength, LZW under ASCII85, Flate with PNG predictors (rows tagged
    with every algorithm), LZW with the TIFF predictor, and Flate without its final block."""
    lines = [b"Minutes of the meeting held on the third of May", b"Present: the board, the auditors",
             b"Item 1: the budget was approved", b"Item 2: the roof will be repaired"]
    words = [b"budget", b"roof", b"board", b"minutes", b"auditors", b"approved", b"repair", b"May"]
    comments = b"".join(b"%% %s %s %s %d\n" % (words[i % 8], words[i * 3 % 8], words[i * 5 % 7], i * 7919 % 10007)
                        for i in range(600))
    contents = [
        (lzw(comments + text(lines + [b"LZW"])), b" /Filter /LZWDecode"),
        (lzw(comments + text(lines + [b"LZW, no early change"]), 0),
         b" /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>"),
        (run_length(text(lines + [b"RunLength"]) + b" " * 40), b" /Filter /RunLengthDecode"),
        (base85(lzw(text(lines + [b"ASCII85 over LZW"]))), b" /Filter [/A85 /LZW]"),
        (zlib.compress(png_rows(padded(text(lines + [b"Flate, PNG predictors"]), 12), 12, [0, 1, 2, 3, 4])),
         b" /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 12 >>"),
        (lzw(tiff_rows(padded(text(lines + [b"LZW, TIFF predictor"]), 9), 9)),
         b" /Filter [/LZWDecode] /DecodeParms [<< /Predictor 2 /Columns 9 >>]"),
        (deflate_without_final_block(text(lines + [b"Flate without a final block"])), b" /Filter /FlateDecode"),
    ]
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Author (Old Writer) /Producer (Writer 2.1) >>",
               4: HELVETICA}
    kids = []
    for index, (data, entries) in enumerate(contents):
        objects[10 + 2 * index] = page(b"%d 0 R" % (11 + 2 * index))
        objects[11 + 2 * index] = stream(data, entries)
        kids.append(10 + 2 * index)
    objects[2] = pages(kids)
    return pdf(objects, info=3)


def base85(data):
    import base64
    return base64.a85encode(data) + b"~>"


def saves_photo(jpeg):
    """A one-page document saved three times more, as editors save: a new author, then new text,
    then a photo (`jpeg`, with its camera's GPS position) placed twice in the last save, as an image
    object and inline in a second content stream of the page."""
    base = pdf({1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: pages([10]), 3: b"<< /Author (First Author) >>",
                4: HELVETICA, 10: page(b"11 0 R"), 11: stream(text([b"Site visit report, first draft"]))}, info=3)
    once = update(base, {3: b"<< /Author (Second Author) /ModDate (D:20240301090000Z) >>"})
    twice = update(once, {11: stream(text([b"Site visit report", b"The north wall is sound"]))})
    inline = b"q 160 0 0 120 300 120 cm BI /W 32 /H 24 /CS /RGB /BPC 8 /F /DCT /L %d ID %s EI Q" % (len(jpeg), jpeg)
    return update(twice, {
        10: page(b"[11 0 R 12 0 R 13 0 R]", resources=b"<< /Font << /F1 4 0 R >> /XObject << /Photo 14 0 R >> >>"),
        12: stream(b"q 160 0 0 120 100 400 cm /Photo Do Q"),
        13: stream(inline),
        14: stream(jpeg, b" /Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB "
                         b"/BitsPerComponent 8 /Filter /DCTDecode"),
    })


def form_cut_short():
    """A form filled in and saved again by a desktop reader: three text fields whose appearance
    streams, written by the save, are Flate data ended by a flush instead of a final block. Every
    reader draws what they hold."""
    def appearance(value):
        drawn = b"/Tx BMC q BT /Helv 11 Tf 0 g 2 6 Td (%s) Tj ET Q EMC" % value
        return stream(deflate_without_final_block(drawn),
                      b" /Type /XObject /Subtype /Form /BBox [0 0 300 22] /Resources << /Font << /Helv 4 0 R >> >> "
                      b"/Filter /FlateDecode")

    def field(name, top, value=None, shown=None):
        filled = b" /V (%s) /AP << /N %d 0 R >>" % (value, shown) if value else b""
        return b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s) /DA (/Helv 11 Tf 0 g) /Rect [200 %d 500 %d] " \
               b"/F 4 /P 10 0 R%s >>" % (name, top - 22, top, filled)

    names = [(b"name", b"Jane Example"), (b"street", b"12 Harbour Road"), (b"city", b"Port Town")]
    blank = pdf({1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 21 0 R 22 0 R] "
                    b"/DA (/Helv 11 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
                 2: pages([10]), 3: b"<< /Producer (Form Writer 1.0) >>", 4: HELVETICA,
                 10: page(b"11 0 R", b" /Annots [20 0 R 21 0 R 22 0 R]"),
                 11: stream(text([b"Name", b"Street", b"City"], 11, 700)),
                 20: field(b"name", 712), 21: field(b"street", 695), 22: field(b"city", 678)}, info=3)
    filled = {}
    for index, (name, value) in enumerate(names):
        filled[20 + index] = field(name, 712 - 17 * index, value, 30 + index)
        filled[30 + index] = appearance(value)
    return update(blank, filled)


def signature_value(name, date, contents_bytes=64):
    """A signature dictionary as a signing application writes one: its byte range, a placeholder
    for the signature's bytes, who signed and when."""
    return (b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 100 200 300] "
            b"/Contents <%s> /Name (%s) /M (%s) >>" % (b"0" * (2 * contents_bytes), name, date))


def signed():
    """A contract signed once: a signature field whose value is a signature dictionary (its bytes a
    placeholder: the structure is what says the file is signed), added in a save of its own."""
    base = pdf({1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R] /SigFlags 3 >> >>",
                2: pages([10]), 3: b"<< /Author (Contract Office) >>", 4: HELVETICA,
                10: page(b"11 0 R", b" /Annots [20 0 R]"), 11: stream(text([b"Contract", b"Signed below"])),
                20: b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [50 100 250 150] /F 4 "
                    b"/P 10 0 R >>"}, info=3)
    return update(base, {
        20: b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [50 100 250 150] /F 4 /P 10 0 R "
            b"/V 21 0 R >>",
        21: signature_value(b"Jane Signer", b"D:20240303101500+01'00'"),
    })


def usage_rights():
    """A form that a desktop reader may fill and save because its maker enabled that: the catalog's
    /Perms /UR3 signature, which names its certificate and a date of 2011."""
    return pdf({1: b"<< /Type /Catalog /Pages 2 0 R /Perms << /UR3 20 0 R >> >>",
                2: pages([10]), 3: b"<< /Author (Form Owner) >>", 4: HELVETICA,
                10: page(b"11 0 R"), 11: stream(text([b"Application form"])),
                20: b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.sha1 /ByteRange [0 100 200 300] "
                    b"/Contents <%s> /Name (ARE Acrobat Product v8.0 P23 0002337) /M (D:20110314121500-07'00') "
                    b"/Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Type /TransformParams "
                    b"/V /2.2 /Form [/FillIn /Import] >> >>] >>" % (b"0" * 128)}, info=3)


def deep_info():
    """A one-page document whose information dictionary holds the author beside a title nested 501
    arrays deep, past what the object reader accepts (it then answers nothing for the whole
    dictionary) though the page reader still reads the author; and a hidden comment of the same
    shape, with its author and date."""
    deep = b"[" * 501 + b"]" * 501
    return pdf({1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: pages([10]),
                3: b"<< /Author (Someone) /Title " + deep + b" >>", 4: HELVETICA,
                10: page(b"11 0 R", b" /Annots [20 0 R]"), 11: stream(text([b"A short note"])),
                20: b"<< /Type /Annot /Subtype /Text /Rect [100 600 120 620] /F 2 /T (Someone) "
                    b"/M (D:20200101000000Z) /Contents (Look) /Border " + deep + b" >>"}, info=3)


def slow_pages(count=60):
    """Sixty pages sharing one content stream that costs a million text operations (it paints a
    form a thousand times, and the form paints another a thousand times): a reader stops drawing
    any of them only at its deadline."""
    outer = zlib.compress(b"/X0 Do\n" * 1000, 9)
    middle = zlib.compress(b"/X1 Do\n" * 1000, 9)
    resources = b"<< /XObject << /X0 5 0 R >> >>"
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Author (Slow Writer) >>", 4: HELVETICA,
               5: stream(middle, b" /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Filter /FlateDecode "
                                 b"/Resources << /XObject << /X1 6 0 R >> >>"),
               6: stream(b"BT /F1 12 Tf 20 100 Td (Slow) Tj ET",
                         b" /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >>"),
               7: stream(outer, b" /Filter /FlateDecode")}
    kids = list(range(10, 10 + count))
    for number in kids:
        objects[number] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R /Resources %s >>" % resources
    objects[2] = pages(kids)
    return pdf(objects, info=3)


def utf16(text):
    return b"<FEFF" + text.encode("utf-16-be").hex().upper().encode() + b">"


def need_appearances(fields=20, characters=200):
    """A one-page form whose 20 text fields hold characters their font (Helvetica) lacks, with
    /NeedAppearances true and no appearance streams: a reader builds every field's appearance
    itself each time it draws the page, looking for another font for each such character."""
    value = "".join(chr(0x4E00 + (i * 37) % 2000) for i in range(characters))
    widgets = []
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] /NeedAppearances true "
                  b"/DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
               2: pages([10]), 3: b"<< /Author (Form Owner) >>", 4: HELVETICA,
               11: stream(text([b"Application form"]))}
    for index in range(fields):
        number = 20 + index
        widgets.append(number)
        top = 700 - index * 32
        objects[number] = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (field%d) /V %s /DA (/Helv 10 Tf 0 g) "
                           b"/Rect [50 %d 560 %d] /F 4 /P 10 0 R >>" % (index, utf16(value), top - 24, top))
    refs = b" ".join(b"%d 0 R" % n for n in widgets)
    objects[1] = objects[1] % refs
    objects[10] = page(b"11 0 R", b" /Annots [%s]" % refs)
    return pdf(objects, info=3)


if __name__ == "__main__":
    name = sys.argv[1]
    if name == "saves-photo":
        sys.stdout.buffer.write(saves_photo(open(sys.argv[2], "rb").read()))
    else:
        makers = {"filters": filters, "form-cut-short": form_cut_short, "need-appearances": need_appearances,
                  "signed": signed, "usage-rights": usage_rights, "deep-info": deep_info, "slow-pages": slow_pages}
        sys.stdout.buffer.write(makers[name]())
