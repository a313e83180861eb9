/*
 * Wraps zlib for data already in memory: one function decompresses a stream under an output cap,
 * the other computes a checksum. Decompression alternates between feeding input and growing the
 * result by at most 64 KiB, until zlib reports an end, a fault or the cap is reached.
 */
#include "Moltra/Platform/Compression.h"

#include <algorithm>
#include <zlib.h>

namespace moltra::Compression {

InflateResult inflate(QByteArrayView input, Format format, qsizetype limit) {
    InflateResult result;
    z_stream stream{};
    // Negative window bits make zlib expect bare DEFLATE, with no header or trailer to check.
    const int windowBits = format == Format::raw ? -MAX_WBITS : MAX_WBITS;
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return result;

    // A negative limit counts as zero, which goes straight to the probe below.
    limit = std::max<qsizetype>(limit, 0);
    const qsizetype chunk = 64 * 1024;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    qsizetype inputLeft = input.size();
    int rc = Z_OK;
    while (true) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            // zlib counts in 32-bit uInt, so larger input goes in slices of 1 GiB.
            const uInt take = uInt(std::min<qsizetype>(inputLeft, 1 << 30));
            stream.avail_in = take;
            inputLeft -= take;
        }
        const qsizetype room = limit - result.data.size();
        if (room <= 0) {
            // Exactly at the limit: the stream may still end here without more output.
            if (rc != Z_STREAM_END) {
                char probe;
                stream.next_out = reinterpret_cast<Bytef*>(&probe);
                stream.avail_out = 1;
                rc = ::inflate(&stream, Z_NO_FLUSH);
                // Complete only if the end comes with the probe byte unwritten; one more output
                // byte means the limit cut the stream.
                result.status = rc == Z_STREAM_END && stream.avail_out == 1 ? InflateResult::Status::complete
                                                                            : InflateResult::Status::limitReached;
            }
            break;
        }
        // With a limit of 100000, the rounds offer 65536 and then 34464 bytes.
        const qsizetype grow = std::min(room, chunk);
        const qsizetype before = result.data.size();
        result.data.resize(before + grow);
        stream.next_out = reinterpret_cast<Bytef*>(result.data.data() + before);
        stream.avail_out = uInt(grow);
        rc = ::inflate(&stream, Z_NO_FLUSH);
        result.data.resize(before + (grow - qsizetype(stream.avail_out)));
        if (rc == Z_STREAM_END) {
            result.status = InflateResult::Status::complete;
            break;
        }
        // A full output buffer is excluded, since zlib may still hold output to deliver.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && stream.avail_in == 0 && inputLeft == 0 && stream.avail_out != 0)) {
            result.status = InflateResult::Status::truncated;
            break;
        }
        if (rc != Z_OK) {
            result.status = InflateResult::Status::corrupt;
            break;
        }
    }
    inflateEnd(&stream);
    return result;
}

quint32 crc32(QByteArrayView bytes, quint32 start) {
    uLong crc = start;
    const char* p = bytes.data();
    // Empty input skips the loop and returns `start` unchanged.
    qsizetype left = bytes.size();
    while (left > 0) {
        const uInt take = uInt(std::min<qsizetype>(left, 1 << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(p), take);
        p += take;
        left -= take;
    }
    return quint32(crc);
}

} // namespace moltra::Compression
