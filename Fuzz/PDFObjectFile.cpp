#include "Moltra/PDF/PDFObjectFile.h"
#include "RoundTrip.h"

// Parse, write, parse, write gives the same bytes; the look-ups and edits never fail, and a
// file written after the edits of the rebuild still parses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PDFObjectFile;
    return roundTrip(
        data, size,
        [](const QByteArray& bytes) {
            PDFObjectFile file = PDFObjectFile::parse(bytes);
            // A table may name one object 8,388,606 and so ask for a table of that many entries:
            // bounded, and not what this target is about.
            if (!file.objects.isEmpty() && file.objects.lastKey() > 100000)
                throw PDFObjectFile::ParseError::malformed(QStringLiteral("sparse, not written here"));
            for (auto it = file.objects.constBegin(); it != file.objects.constEnd(); ++it) {
                const QString reference = QStringLiteral("%1 0 R").arg(it.key());
                if (const auto resolved = file.resolve(QStringView(reference)))
                    (void)file.filterNames(*resolved);
                (void)file.streamParts(it.key());
                (void)file.dictionaryValue(u"Length", it.key());
            }
            PDFObjectFile edited = file;
            if (const auto root = PDFObjectFile::objectNumber(edited.rootReference))
                edited.removeKey(u"Metadata", *root);
            edited.dropEmptyInfo();
            edited.removeUnreachableObjects();
            try {
                (void)PDFObjectFile::parse(edited.serialize());
            } catch (const PDFObjectFile::ParseError&) {
                __builtin_trap();
            }
            return file;
        },
        [](const PDFObjectFile& file) { return file.serialize(); });
}
