#include "Moltra/PDF/PDFObjectFile.h"

// A walk over a parsed file's streams as the inspector makes it: content-stream discovery,
// decoding under one budget that never goes below 0, image payloads under their own budget,
// and the inline images of every decoded stream. The budgets are smaller than a real walk's
// (the same code, each input kept fast). Then the findings scan, and the comment edits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PDFObjectFile;
    PDFObjectFile file;
    try {
        file = PDFObjectFile::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const PDFObjectFile::ParseError&) {
        return 0;
    }
    const QSet<qint64> contents = file.contentStreamObjects();
    PDFObjectFile::DecodeBudget streams(16 * moltra::limits::MiB);
    PDFObjectFile::DecodeBudget images(16 * moltra::limits::MiB);
    for (auto it = file.objects.constBegin(); it != file.objects.constEnd(); ++it) {
        const PDFObjectFile::DecodeResult decoded = file.decodedContentStream(it.key(), contents, streams);
        if (streams.remaining < 0)
            __builtin_trap();
        if (decoded.kind == PDFObjectFile::DecodeResult::Kind::decoded)
            (void)PDFObjectFile::inlineImages(decoded.data);
        const auto payload = file.imagePayload(it.key(), images);
        if (images.remaining < 0)
            __builtin_trap();
        if (payload && payload->kind == PDFObjectFile::ImagePayload::Kind::jpeg
            && !payload->data.startsWith("\xFF\xD8"))
            __builtin_trap();
    }

    // The findings scan and the comment edits, as the inspector and the rebuild make them: the
    // edited file must still write a file that parses.
    (void)file.embeddedFindings();
    (void)file.annotationAuthors();
    file.stripAnnotationFields(true, true);
    try {
        (void)PDFObjectFile::parse(file.serialize());
    } catch (const PDFObjectFile::ParseError&) {
        __builtin_trap();
    }
    return 0;
}
