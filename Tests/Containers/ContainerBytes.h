#pragma once

// Small byte builders for container tests: structure cases are written as bytes here rather
// than kept as opaque files.

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <initializer_list>

namespace moltra::test {

inline QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

inline QByteArray latin1(const char* text) { return QByteArray(text); }

// A zlib stream (two header bytes, DEFLATE data, Adler-32) of `plain`.
inline QByteArray zlibStream(const QByteArray& plain) { return qCompress(plain, 9).mid(4); }

inline QByteArray pngSignature() { return bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}); }

// One PNG chunk with its length and a correct CRC.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray out;
    appendUInt32BE(out, quint32(data.size()));
    QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    appendUInt32BE(out, Compression::crc32(body));
    return out;
}

inline QByteArray pngHeaderData() { return bytes({0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}); }

// IHDR, the given chunks, IDAT, IEND.
inline QByteArray pngFile(const QByteArray& middle = {}) {
    return pngSignature() + pngChunk("IHDR", pngHeaderData()) + middle + pngChunk("IDAT", bytes({1, 2, 3, 4}))
         + pngChunk("IEND", {});
}

inline QByteArray readFixture(const QString& relative) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace moltra::test
