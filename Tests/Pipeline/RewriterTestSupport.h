#pragma once

#include "Moltra/Model/TIFFStructure.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// EXIF blocks for the rewriter tests, built as structures so each test says what they hold.
namespace moltra::test {

using Entry = TIFFStructure::Entry;
using FieldType = TIFFStructure::FieldType;

inline QByteArray number(quint32 value, int size, bool bigEndian) {
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char(value >> (bigEndian ? 8 * (size - 1 - i) : 8 * i)));
    return out;
}

inline Entry shortEntry(quint16 tag, quint16 value, bool bigEndian = true) {
    return {tag, FieldType::short_, 1, number(value, 2, bigEndian)};
}

inline Entry asciiEntry(quint16 tag, const QByteArray& text) {
    return {tag, FieldType::ascii, quint32(text.size() + 1), text + '\0'};
}

// Make and Artist in IFD0, a body serial number in the Exif directory and a latitude reference in
// GPS, with the given orientation (none when 0).
inline TIFFStructure camera(quint16 orientation, bool bigEndian = true) {
    TIFFStructure s;
    s.isBigEndian = bigEndian;
    s.ifd0.entries = {asciiEntry(0x010F, "Cam")};
    if (orientation)
        s.ifd0.entries.append(shortEntry(0x0112, orientation, bigEndian));
    s.ifd0.entries.append(asciiEntry(0x013B, "Jane"));
    s.exif = TIFFStructure::Directory{{asciiEntry(0xA431, "SN123")}};
    s.gps = TIFFStructure::Directory{{asciiEntry(0x0001, "N")}};
    return s;
}

inline QByteArray stream(const TIFFStructure& s) { return TIFFStructure::serialize(s); }

inline const QSet<QString> everythingInCamera = {"exif.ifd0.010F", "exif.ifd0.013B", "exif.exif.A431", "exif.gps.0001"};

} // namespace moltra::test
