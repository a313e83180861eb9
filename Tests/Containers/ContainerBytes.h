#pragma once

// Small byte builders for container tests: structure cases are written as bytes here rather
// than kept as opaque files.

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"
#include "Support/Support.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <initializer_list>

namespace moltra::test {

using test_support::bytes;
using test_support::readFixture;
using test_support::thrownError;

inline QByteArray latin1(const char* text) { return QByteArray(text); }

using test_support::zlibCompress;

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

} // namespace moltra::test
