#pragma once

// Byte-level PDF syntax shared by the PDFObjectFile sources: byte classes, tokens, integers, the
// value measure and the dictionary walk. PDFObjectFile.h offers the same operations with the
// texts its callers want; these work on byte views and never allocate, for the hot paths.

#include "Moltra/Platform/Limits.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace moltra::pdf_syntax {

enum ByteClass : quint8 { regular = 0, whiteSpace = 1, delimiter = 2 };

inline constexpr std::array<quint8, 256> byteClasses = [] {
    std::array<quint8, 256> classes{};
    for (int c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20})
        classes[size_t(c)] = whiteSpace;
    for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[size_t(quint8(c))] = delimiter;
    return classes;
}();

inline bool isWhiteSpace(char c) { return byteClasses[quint8(c)] == whiteSpace; }
inline bool isDelimiter(char c) { return byteClasses[quint8(c)] == delimiter; }
inline bool isRegular(char c) { return byteClasses[quint8(c)] == regular; }

// The first position at or after max(start, 0) that is neither white-space nor inside a comment;
// the byte count when none is; a start at or past the end unchanged.
qint64 skipWhitespace(QByteArrayView bytes, qint64 start);

// The end of the run of regular bytes that starts at `start` (`start` itself when there is none).
inline qint64 tokenEnd(QByteArrayView bytes, qint64 start) {
    if (start < 0)
        return start;
    qint64 end = start;
    const qint64 n = bytes.size();
    const char* data = bytes.data();
    while (end < n && isRegular(data[end]))
        ++end;
    return end;
}

// An optional sign and one or more ASCII digits within 64 bits, nothing else.
std::optional<qint64> integer(QByteArrayView text);
std::optional<qint64> integer(QStringView text);

// Where a value measure ended: its end on success, on failure the furthest position it reached
// (what a caller charges against an allowance of bytes examined).
struct Measure {
    bool ok = false;
    qint64 position = 0;
};

Measure measureValue(QByteArrayView bytes, qint64 position, int depth);

// Visits the top-level entries of the dictionary at `start` in file order:
// visit(key bytes after the slash, key start, value start, value end) returns false to stop.
template <typename Visit>
void walkDictionary(QByteArrayView bytes, qint64 start, qint64 endLimit, Visit&& visit) {
    const qint64 n = bytes.size();
    qint64 i = skipWhitespace(bytes, start);
    if (i < 0 || n - i < 2 || bytes[i] != '<' || bytes[i + 1] != '<')
        return;
    i += 2;
    while (true) {
        i = skipWhitespace(bytes, i);
        if (i >= endLimit || i >= n || bytes[i] != '/')
            return;
        const Measure key = measureValue(bytes, i, 0);
        if (!key.ok)
            return;
        const qint64 valueStart = skipWhitespace(bytes, key.position);
        const Measure value = measureValue(bytes, valueStart, 0);
        if (!value.ok)
            return;
        if (!visit(bytes.sliced(i + 1, key.position - i - 1), i, valueStart, value.position))
            return;
        i = value.position;
    }
}

// The bytes as UTF-8 with each ill-formed sequence replaced by U+FFFD.
QString text(QByteArrayView bytes);

// The text split at Unicode White_Space, empty pieces dropped, joined with single spaces.
QString normalizedText(QByteArrayView bytes);
QString normalizedText(QStringView text);

// The dictionary a body starts with (after white-space and comments), from "<<" to ">>".
std::optional<QByteArrayView> leadingDictionary(QByteArrayView body);
// Whether a body starts with "<<", readable or not.
bool startsWithDictionary(QByteArrayView body);

// A stream dictionary's entries: key as written to the normalised text of its value (the last of
// a repeated key), read from the dictionary's text (UTF-8, repaired) measured again from 0;
// nothing when that measure fails.
std::optional<QHash<QString, QString>> streamEntries(QByteArrayView dictionary);

// The object number of a reference: three pieces between spaces, the last "R" and the first an
// integer ("12 0 R"); nothing for any other text. A long value is not split to find out.
std::optional<qint64> referenceNumber(QStringView text);

// Whether a key's bytes, read as text, equal an ASCII key.
inline bool keyIs(QByteArrayView keyBytes, QLatin1StringView key) {
    return keyBytes == QByteArrayView(key.data(), key.size());
}

// Whether a key's bytes, read as text, equal a key.
bool keyEquals(QByteArrayView keyBytes, QStringView key);

} // namespace moltra::pdf_syntax
