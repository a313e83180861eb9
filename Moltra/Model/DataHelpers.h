#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

namespace moltra {

// Byte-buffer helpers shared by the parsers and writers.

bool hasPrefix(QByteArrayView bytes, QByteArrayView prefix);
bool hasPrefix(QByteArrayView bytes, std::initializer_list<quint8> prefix);

// True when offset is not negative, the run fits, and the bytes there equal `expected`.
bool hasBytesAtOffset(QByteArrayView bytes, QByteArrayView expected, qint64 offset);
bool hasBytesAtOffset(QByteArrayView bytes, std::initializer_list<quint8> expected, qint64 offset);

void appendUInt32BE(QByteArray& bytes, quint32 value);
void appendUInt16BE(QByteArray& bytes, quint16 value);

// Appends `byteCount` bytes, most significant first; positions beyond the eighth byte are zero.
void appendBigEndian(QByteArray& bytes, quint64 value, int byteCount);

// Appends one byte per character (U+0000 to U+00FF). A text that is not exactly four such
// characters is refused: nothing is appended and false is returned.
bool appendFourCC(QByteArray& bytes, const QString& code);

// The `length` bytes of `whole` from `from` as a QByteArray that shares `whole`'s allocation
// instead of copying, so many values cut from one buffer cost no more than the buffer. Like
// fromRawData, the slice is not NUL-terminated. A slice of raw data (fromRawData, such as a file
// mapped into memory) is raw data over the same bytes, valid as long as they are: a mapped movie's
// media is never copied. The range must lie inside `whole`.
QByteArray sharedSlice(const QByteArray& whole, qsizetype from, qsizetype length);

// start = base + offset and end = start + length as signed 64-bit positions, or nothing when
// either leaves the signed range; the sums are checked before they are made.
std::optional<std::pair<qint64, qint64>> signedExtent(quint64 base, quint64 offset, quint64 length);

// UTF-8 with each ill-formed sequence replaced by U+FFFD; never fails.
QString utf8StringRepairing(QByteArrayView bytes);

// Big-endian reads of a buffer already known to hold the bytes (callers check the bounds).
inline quint16 loadUInt16BE(const char* p) { return quint16((quint8(p[0]) << 8) | quint8(p[1])); }
inline quint32 loadUInt32BE(const char* p) {
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8)
           | quint32(quint8(p[3]));
}

} // namespace moltra
