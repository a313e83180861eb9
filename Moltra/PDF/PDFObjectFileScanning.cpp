#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"

#include <algorithm>

namespace moltra {

qint64 PDFObjectFile::skipWhitespace(qint64 start, QByteArrayView bytes) {
    return pdf_syntax::skipWhitespace(bytes, start);
}

std::optional<PDFObjectFile::Token> PDFObjectFile::nextToken(qint64 start, QByteArrayView bytes) {
    if (start < 0 || start >= bytes.size())
        return std::nullopt;
    const qint64 end = pdf_syntax::tokenEnd(bytes, start);
    if (end == start)
        return std::nullopt;
    return Token{pdf_syntax::text(bytes.sliced(start, end - start)), end};
}

std::optional<qint64> PDFObjectFile::integer(QStringView text) { return pdf_syntax::integer(text); }

bool PDFObjectFile::hasKeyword(QByteArrayView keyword, qint64 position, QByteArrayView bytes) {
    if (position < 0 || bytes.size() - position < keyword.size())
        return false;
    return bytes.sliced(position, keyword.size()) == keyword;
}

std::optional<qint64> PDFObjectFile::lastOccurrence(QByteArrayView keyword, QByteArrayView bytes) {
    if (bytes.size() < keyword.size())
        return std::nullopt;
    if (keyword.isEmpty())
        return bytes.size();
    const auto found = std::find_end(bytes.begin(), bytes.end(), keyword.begin(), keyword.end());
    if (found == bytes.end())
        return std::nullopt;
    return qint64(found - bytes.begin());
}

std::optional<qint64> PDFObjectFile::firstOccurrence(QByteArrayView keyword, qint64 start, QByteArrayView bytes) {
    const qint64 from = std::max<qint64>(start, 0);
    if (bytes.size() < keyword.size() || from > bytes.size() - keyword.size())
        return std::nullopt;
    const qsizetype found = bytes.indexOf(keyword, from);
    if (found < 0)
        return std::nullopt;
    return qint64(found);
}

std::optional<qint64> PDFObjectFile::skipValue(qint64 position, int depth, QByteArrayView bytes) {
    const pdf_syntax::Measure measure = pdf_syntax::measureValue(bytes, position, depth);
    if (!measure.ok)
        return std::nullopt;
    return measure.position;
}

void PDFObjectFile::forEachDictionaryEntry(qint64 start, qint64 endLimit, const DictionaryEntryVisitor& callback,
                                           QByteArrayView bytes) {
    pdf_syntax::walkDictionary(bytes, start, endLimit,
                               [&](QByteArrayView key, qint64 keyStart, qint64 valueStart, qint64 valueEnd) {
                                   callback(pdf_syntax::text(key), keyStart, valueStart, valueEnd);
                                   return true;
                               });
}

std::optional<PDFObjectFile::Range> PDFObjectFile::valueRange(qint64 start, qint64 endLimit, QByteArrayView bytes,
                                                              QStringView key) {
    std::optional<Range> found;
    pdf_syntax::walkDictionary(bytes, start, endLimit,
                               [&](QByteArrayView entryKey, qint64 keyStart, qint64, qint64 valueEnd) {
                                   if (!pdf_syntax::keyEquals(entryKey, key))
                                       return true;
                                   found = Range{keyStart, valueEnd};
                                   return false;
                               });
    return found;
}

QString PDFObjectFile::text(QByteArrayView bytes) { return pdf_syntax::text(bytes); }

QString PDFObjectFile::normalizedText(QByteArrayView bytes) { return pdf_syntax::normalizedText(bytes); }

} // namespace moltra
