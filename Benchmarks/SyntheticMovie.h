#pragma once

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "PeakMemory.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <algorithm>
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

// A fast-start movie of `mediaBytes` of media written to `path` without holding it in memory: a
// movie box with a chunk table (one chunk per 64 KB; 64-bit offsets past 4 GB), a position and a
// camera make in its user data, a location item in its metadata, then the media data. Answers the
// size of the movie box, or 0 when the file could not be written.
inline qint64 writeSyntheticMovieFile(const QString& path, qint64 mediaBytes) {
    const qint64 chunkCount = (mediaBytes + kChunkBytes - 1) / kChunkBytes;
    const auto moovWith = [&](qint64 mediaStart) {
        const bool wide = mediaStart + mediaBytes > 0xFFFFFFFFLL;
        QByteArray table;
        moltra::appendUInt32BE(table, 0);
        moltra::appendUInt32BE(table, quint32(chunkCount));
        for (qint64 i = 0; i < chunkCount; ++i)
            moltra::appendBigEndian(table, quint64(mediaStart + i * kChunkBytes), wide ? 8 : 4);
        const QByteArray udta = box("udta", box("\xA9xyz", QByteArray("\0\x12\0\0+37.3349-122.0090/", 22))
                                                + box("\xA9mak", QByteArray("\0\x04\0\0Acme", 8)));
        const QByteArray key = QByteArray("com.apple.quicktime.location.ISO6709");
        QByteArray keys(8, '\0');
        keys[7] = 1;
        moltra::appendUInt32BE(keys, quint32(8 + key.size()));
        keys.append("mdta" + key);
        QByteArray value(8, '\0');
        value[3] = 1; // UTF-8
        value.append("+37.3349-122.0090/");
        QByteArray itemBox;
        moltra::appendUInt32BE(itemBox, quint32(8 + 8 + value.size()));
        moltra::appendUInt32BE(itemBox, 1); // the first key
        itemBox.append(box("data", value));
        const QByteArray meta =
            box("meta", box("hdlr", QByteArray(24, '\0')) + box("keys", keys) + box("ilst", itemBox));
        return box("moov", box("mvhd", QByteArray(100, '\0'))
                               + box("trak", box("mdia", box("minf", box("stbl", box(wide ? "co64" : "stco", table)))))
                               + udta + meta);
    };
    const QByteArray ftyp = box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12));
    const qint64 mediaStart = ftyp.size() + moovWith(0).size() + 16;
    const QByteArray moov = moovWith(mediaStart);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ftyp + moov) != ftyp.size() + moov.size())
        return 0;
    QByteArray header;
    moltra::appendUInt32BE(header, 1);
    header.append("mdat", 4);
    moltra::appendBigEndian(header, quint64(16 + mediaBytes), 8);
    file.write(header);
    const QByteArray block(4 * 1024 * 1024, '\x5A');
    for (qint64 left = mediaBytes; left > 0; left -= block.size()) {
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return 0;
    }
    return file.flush() ? moov.size() : 0;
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

// Cleans the movie at `path` under Everything to beside itself, as a run does; answers the output.
inline QString cleanMovieBeside(const QString& path) {
    auto item = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(path)), QStringLiteral("movie.mov"));
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(
        {item}, {plan(KelvoPlan::Preset::everything), ExportDestination::alongsideOriginal(" (cleaned)"), {}});
    QEventLoop loop;
    QObject::connect(run.get(), &CleanRun::isFinishedChanged, &loop, &QEventLoop::quit);
    if (!run->isFinished())
        loop.exec();
    const KelvoOutcome& outcome = run->outcomes().value(0);
    if (outcome.status != KelvoOutcome::Status::cleaned())
        qFatal("the movie was not cleaned: %s", qPrintable(outcome.status.reason));
    return outcome.outputURL->toLocalFile();
}

} // namespace moltra::bench
