#include "Moltra/PDF/PDFObjectFile.h"

// The content-stream scanners on raw bytes: inline images lie inside the input, in increasing
// order and apart, with a JPEG payload equal to its range; the ASCII decoders stay within what
// their input can make.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PDFObjectFile;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qint64 n = bytes.size();
    if (const auto images = PDFObjectFile::inlineImages(bytes)) {
        qint64 previous = 0;
        for (const PDFObjectFile::InlineImage& image : *images) {
            const PDFObjectFile::Range& range = image.dataRange;
            if (range.start < previous || range.end < range.start || range.end > n)
                __builtin_trap();
            if (image.lengthValueRange
                && (image.lengthValueRange->start < previous || image.lengthValueRange->end > range.start))
                __builtin_trap();
            if (image.payload.kind == PDFObjectFile::ImagePayload::Kind::jpeg
                && (image.payload.wrapped || image.payload.data != bytes.mid(range.start, range.length())))
                __builtin_trap();
            previous = range.end;
        }
    }
    (void)PDFObjectFile::inlineImageFilters(PDFObjectFile::text(bytes));
    if (const auto hex = PDFObjectFile::asciiHexDecode(bytes); hex && hex->size() > n / 2 + 1)
        __builtin_trap();
    if (const auto base85 = PDFObjectFile::ascii85Decode(bytes); base85 && base85->size() > 4 * n)
        __builtin_trap();
    return 0;
}
