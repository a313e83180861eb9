#include "Moltra/PDF/PDFObjectFile.h"

// The byte-level scanning operations and decoders, at a position, depth and cap taken from the
// first four bytes, over the rest: every value ends after its start and inside the bytes,
// dictionary entries come in increasing order inside their value, inflation keeps to its cap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PDFObjectFile;
    if (size < 4)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 4, qsizetype(size - 4));
    const qint64 n = bytes.size();
    const qint64 position = qint64((data[0] << 8) | data[1]) % (n + 2) - 1; // -1 to n
    const int depth = data[2] % 130;
    const qint64 cap = qint64(data[3]) << 12; // up to 1 MiB

    const qint64 skipped = PDFObjectFile::skipWhitespace(position, bytes);
    if (skipped < std::max<qint64>(position, 0))
        __builtin_trap();
    if (const auto token = PDFObjectFile::nextToken(position, bytes);
        token && (token->end <= position || token->end > n))
        __builtin_trap();
    const auto end = PDFObjectFile::skipValue(position, depth, bytes);
    if (end && (*end <= position || *end > n))
        __builtin_trap();

    const qint64 limit = end.value_or(n);
    qint64 previous = std::max<qint64>(position, 0);
    QStringList keys;
    PDFObjectFile::forEachDictionaryEntry(
        position, n,
        [&](const QString& key, qint64 keyStart, qint64 valueStart, qint64 valueEnd) {
            if (keyStart < previous || valueStart <= keyStart || valueEnd <= valueStart || valueEnd > limit)
                __builtin_trap();
            previous = valueEnd;
            keys.append(key);
        },
        bytes);
    if (!keys.isEmpty()) {
        const auto range = PDFObjectFile::valueRange(position, n, bytes, keys.front());
        if (!range || range->start < std::max<qint64>(position, 0) || range->end > limit)
            __builtin_trap();
    }

    const QString text = PDFObjectFile::text(bytes);
    (void)PDFObjectFile::normalizedText(bytes);
    (void)PDFObjectFile::referencedObjects(text);
    (void)PDFObjectFile::objectNumber(text);
    (void)PDFObjectFile::integer(text);
    (void)PDFObjectFile::nameValue(text);
    (void)PDFObjectFile::decodeString(text);
    (void)PDFObjectFile::lastOccurrence("stream", bytes);
    (void)PDFObjectFile::firstOccurrence("endstream", position, bytes);
    if (const auto inflated = PDFObjectFile::inflate(bytes, cap); inflated && inflated->size() > cap)
        __builtin_trap();
    return 0;
}
