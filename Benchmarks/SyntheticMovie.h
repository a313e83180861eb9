#pragma once

#include "Moltra/Model/DataHelpers.h"
#include "PeakMemory.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

// The 200 MB movie the movie benchmarks share, made once per run.
namespace moltra::bench {

inline constexpr qint64 kMediaBytes = 200 * 1000 * 1000;
inline constexpr qint64 kChunkBytes = 64 * 1024;

inline QByteArray box(const char* type, const QByteArray& body) {
    QByteArray out;
    moltra::appendUInt32BE(out, quint32(8 + body.size()));
    out.append(type, 4);
    out.append(body);
    return out;
}

// A fast-start movie of 200 MB: a movie box with a chunk table (one chunk per 64 KB), user data
// and a key table, then the media data. Built once, in memory.
inline const QByteArray& syntheticMovie() {
    static const QByteArray movie = [] {
        const qint64 chunkCount = kMediaBytes / kChunkBytes;
        const auto moovWith = [&](qint64 mediaStart) {
            QByteArray table;
            moltra::appendUInt32BE(table, 0);
            moltra::appendUInt32BE(table, quint32(chunkCount));
            for (qint64 i = 0; i < chunkCount; ++i)
                moltra::appendUInt32BE(table, quint32(mediaStart + i * kChunkBytes));
            const QByteArray udta = box("udta", box("\xA9xyz", QByteArray("\0\x12\0\0+37.3349-122.0090/", 22))
                                                    + box("\xA9mak", QByteArray("\0\x04\0\0Acme", 8)));
            const QByteArray meta = box("meta", box("hdlr", QByteArray(24, '\0')) + box("keys", QByteArray(8, '\0'))
                                                    + box("ilst", QByteArray()));
            return box("moov", box("mvhd", QByteArray(100, '\0'))
                                   + box("trak", box("mdia", box("minf", box("stbl", box("stco", table))))) + udta
                                   + meta);
        };
        const QByteArray ftyp = box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12));
        const qint64 mediaStart = ftyp.size() + moovWith(0).size() + 8;
        QByteArray file = ftyp + moovWith(mediaStart);
        moltra::appendUInt32BE(file, quint32(8 + kMediaBytes));
        file.append("mdat", 4);
        file.append(QByteArray(kMediaBytes, '\x5A'));
        return file;
    }();
    return movie;
}

// Runs `work` on the movie once per iteration and reports the largest rise of the resident set
// above where it stood before (Linux only).
template <typename Work>
void measureMovie(benchmark::State& state, Work work) {
    const QByteArray& movie = syntheticMovie();
    const qint64 peakExtraKB = largestRiseKilobytes(
        state, [&] { return work(movie); }, [](const QByteArray&) {});
    state.SetBytesProcessed(state.iterations() * movie.size());
    state.counters["peakExtraMB"] = double(peakExtraKB) * 1024 / 1e6;
    state.counters["movieMB"] = double(movie.size()) / 1e6;
}

} // namespace moltra::bench
