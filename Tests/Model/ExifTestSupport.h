#pragma once

#include "Moltra/Model/TIFFStructure.h"

#include <QByteArray>
#include <initializer_list>
#include <utility>

// Hand-built EXIF entries, their value bytes laid out in either byte order.
namespace moltra::exiftest {

using FieldType = TIFFStructure::FieldType;

inline QByteArray unsignedBytes(quint64 value, int size, bool bigEndian) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[bigEndian ? size - 1 - i : i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

inline QByteArray u16s(std::initializer_list<quint16> values, bool bigEndian = false) {
    QByteArray out;
    for (quint16 v : values)
        out += unsignedBytes(v, 2, bigEndian);
    return out;
}

inline QByteArray u32s(std::initializer_list<quint32> values, bool bigEndian = false) {
    QByteArray out;
    for (quint32 v : values)
        out += unsignedBytes(v, 4, bigEndian);
    return out;
}

// Numerator and denominator as 32-bit patterns (pass a negative int for an srational).
inline QByteArray rationals(std::initializer_list<std::pair<qint64, qint64>> pairs, bool bigEndian = false) {
    QByteArray out;
    for (const auto& [n, d] : pairs)
        out += unsignedBytes(quint32(n), 4, bigEndian) + unsignedBytes(quint32(d), 4, bigEndian);
    return out;
}

// An entry whose count is the number of whole units in `value`.
inline TIFFStructure::Entry entry(quint16 tag, FieldType type, const QByteArray& value) {
    return TIFFStructure::Entry{tag, type, quint32(value.size() / unitSize(type)), value};
}

inline TIFFStructure::Entry ascii(quint16 tag, const QByteArray& text) { return entry(tag, FieldType::ascii, text); }

} // namespace moltra::exiftest
