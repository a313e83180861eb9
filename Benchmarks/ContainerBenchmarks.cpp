/*
 * Builds a PNG and a WebP in memory, chunk by chunk, and times the round trip of parsing and
 * writing each one next to a bare copy. The two files are function-local statics, made at the
 * first call and shared by the benchmarks, which fetch them before their loops so that the making
 * is not timed. The last benchmark fills a PNG document directly, without a file, to time its text
 * decoding alone.
 */
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"

#include <benchmark/benchmark.h>

// Large container files are made here at run time rather than kept in the repository: parse and
// write are measured against a plain copy of the same bytes.

namespace {

// The arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run.
QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // cycles.
        out[i] = char(seed >> 24);
    }
    return out;
}

// The length counts the data alone, while the CRC covers type and data, hence the joined body. An
// empty chunk such as IEND still takes twelve bytes.
void appendPNGChunk(QByteArray& out, const char* type, const QByteArray& data) {
    moltra::appendUInt32BE(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    moltra::appendUInt32BE(out, moltra::Compression::crc32(body));
}

// A PNG of about 32 MB: header, text chunks, image data in 64 KB chunks as encoders write it.
const QByteArray& largePNG() {
    static const QByteArray file = [] {
        QByteArray out("\x89PNG\r\n\x1A\n", 8);
        // The explicit length keeps the zero bytes; without it the array would end at the first
        // one.
        appendPNGChunk(out, "IHDR", QByteArray("\0\0\x10\0\0\0\x10\0\x08\x06\0\0\0", 13));
        appendPNGChunk(out, "tEXt", QByteArray("Author\0Someone", 14));
        appendPNGChunk(out, "eXIf", noise(4000, 1));
        const QByteArray data = noise(32 << 20, 2);
        for (qsizetype at = 0; at < data.size(); at += 65536)
            appendPNGChunk(out, "IDAT", data.mid(at, 65536));
        appendPNGChunk(out, "IEND", {});
        return out;
    }();
    return file;
}

// The size goes least significant byte first and leaves out the padding: the image payload of (32
// << 20) + 1 bytes is odd, so a zero follows it that its size field does not count.
void appendRIFFChunk(QByteArray& out, const char* code, const QByteArray& payload) {
    out += QByteArray(code, 4);
    for (int i = 0; i < 4; ++i)
        out += char((payload.size() >> (8 * i)) & 0xFF);
    out += payload;
    if (payload.size() & 1)
        out += '\0';
}

// A WebP of about 32 MB: extended header, profile, one large image chunk, EXIF and XMP.
const QByteArray& largeWebP() {
    static const QByteArray file = [] {
        // The form type opens the body, so the size written below counts it with the chunks, but
        // not "RIFF" or the size field itself.
        QByteArray body("WEBP");
        appendRIFFChunk(body, "VP8X", QByteArray("\x2C\0\0\0\xFF\x0F\0\xFF\x0F\0", 10));
        appendRIFFChunk(body, "ICCP", noise(3144, 3));
        appendRIFFChunk(body, "VP8 ", noise((32 << 20) + 1, 4));
        appendRIFFChunk(body, "EXIF", noise(4000, 5));
        appendRIFFChunk(body, "XMP ", QByteArray(3000, 'x'));
        QByteArray out("RIFF");
        for (int i = 0; i < 4; ++i)
            out += char((body.size() >> (8 * i)) & 0xFF);
        return out + body;
    }();
    return file;
}

void BM_ContainerPlainCopy(benchmark::State& state) {
    const QByteArray& file = state.range(0) == 0 ? largePNG() : largeWebP();
    for (auto _ : state) {
        // This constructor copies the bytes; copying the QByteArray object would only share them.
        QByteArray copy(file.constData(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
    state.SetLabel(state.range(0) == 0 ? "png" : "webp");
}
BENCHMARK(BM_ContainerPlainCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PNGParseSerialize(benchmark::State& state) {
    const QByteArray& file = largePNG();
    for (auto _ : state) {
        const QByteArray written = moltra::PNGDocument::parse(file).serialize();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_PNGParseSerialize)->Unit(benchmark::kMillisecond);

void BM_WebPParseSerialize(benchmark::State& state) {
    const QByteArray& file = largeWebP();
    // Chunk codes are four characters long, so the space after XMP is part of the name.
    const QSet<QString> metadata{QStringLiteral("EXIF"), QStringLiteral("XMP ")};
    for (auto _ : state) {
        const QByteArray written = moltra::RIFFDocument::parse(file).removingChunks(metadata).serialize();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_WebPParseSerialize)->Unit(benchmark::kMillisecond);

// Text decoding of a file full of small compressed chunks: bounded by the per-file budget.
void BM_PNGCompressedTextFlood(benchmark::State& state) {
    static const moltra::PNGDocument document = [] {
        // qCompress puts a four-byte length before the zlib stream; a zTXt chunk holds the stream
        // alone.
        const QByteArray stream = qCompress(QByteArray(65536, 'a'), 9).mid(4);
        moltra::PNGDocument d;
        d.chunks.append({QStringLiteral("IHDR"), QByteArray(13, '\0')});
        // Decoded in full, 10,000 texts of 65,536 bytes would come to about 655 MB.
        for (int i = 0; i < 10000; ++i)
            d.chunks.append({QStringLiteral("zTXt"), QByteArray("k\0\0", 3) + stream});
        return d;
    }();
    for (auto _ : state) {
        const auto entries = document.textEntries();
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(BM_PNGCompressedTextFlood)->Unit(benchmark::kMillisecond);

} // namespace
