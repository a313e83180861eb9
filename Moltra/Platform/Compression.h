#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace moltra::Compression {

enum class Format {
    raw,  // bare DEFLATE data
    zlib, // DEFLATE with the two-byte zlib header and Adler-32 trailer
};

struct InflateResult {
    enum class Status {
        complete,     // the stream ended properly within the limit
        limitReached, // output stopped at the limit; `data` holds the first `limit` bytes
        truncated,    // the input ended before the stream did; `data` holds what was decoded
        corrupt,      // the data is not valid DEFLATE; `data` holds what was decoded before the fault
    };
    Status status = Status::corrupt;
    QByteArray data;
};

// Inflates at most `limit` output bytes, so a small hostile input cannot ask for unbounded memory.
InflateResult inflate(QByteArrayView input, Format format, qsizetype limit);

// CRC-32 as PNG and zip use it.
quint32 crc32(QByteArrayView bytes, quint32 start = 0);

} // namespace moltra::Compression
