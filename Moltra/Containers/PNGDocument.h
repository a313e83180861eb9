#pragma once

#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace moltra {

// The chunk list of a PNG file, kept byte-exactly so that a cleaned file carries every chunk it
// keeps unchanged. Lengths and CRCs are not stored: the writer derives them from the data.
class PNGDocument {
public:
    struct Chunk {
        QString type; // the four type bytes, one character per byte
        QByteArray data;

        bool operator==(const Chunk&) const = default;
    };

    // One decoded tEXt, zTXt or iTXt chunk.
    struct TextEntry {
        QString keyword;     // the bytes before the first zero byte, as Latin-1
        QString text;        // the decoded text, or the compressed-text placeholder
        QString chunkType;   // "tEXt", "zTXt" or "iTXt"
        qint64 byteSize = 0; // the chunk's data length

        bool operator==(const TextEntry&) const = default;

        // Nothing for other chunk types and for text chunks without the shape of their type.
        static std::optional<TextEntry> from(const Chunk& chunk);
        // As above, with compressed text charged to `inflateBudget` (bytes still allowed to be
        // inflated in this file); once the budget is spent, compressed text gets the placeholder.
        static std::optional<TextEntry> from(const Chunk& chunk, qint64& inflateBudget);
    };

    struct ParseErrorCase {
        struct Truncated {
            qint64 at;
            bool operator==(const Truncated&) const = default;
        };
        struct BadChunkLength {
            QString type;
            qint64 length;
            bool operator==(const BadChunkLength&) const = default;
        };
        struct ChecksumMismatch {
            QString type;
            bool operator==(const ChecksumMismatch&) const = default;
        };
        struct NotPNG : NoPayload {};
    };

    class ParseError : public ErrorCases<ParseError, ParseErrorCase::Truncated, ParseErrorCase::BadChunkLength,
                                         ParseErrorCase::ChecksumMismatch, ParseErrorCase::NotPNG>,
                       public ParseErrorCase {
    public:
        enum class Kind { truncated, badChunkLength, checksumMismatch, notPNG };
        using ErrorCases::ErrorCases;

        static ParseError truncated(qint64 at) { return Truncated{at}; }
        static ParseError badChunkLength(const QString& type, qint64 length) { return BadChunkLength{type, length}; }
        static ParseError checksumMismatch(const QString& type) { return ChecksumMismatch{type}; }
        static ParseError notPNG() { return NotPNG{}; }

        QString localizedDescription() const override;
    };

    struct WriteErrorCase {
        struct UnwritableChunk {
            QString type;
            bool operator==(const UnwritableChunk&) const = default;
        };
    };

    // A constructed chunk that no PNG file can hold: a type that is not four one-byte characters,
    // or data of 2^32 bytes or more. Parsed documents never contain one.
    class WriteError : public ErrorCases<WriteError, WriteErrorCase::UnwritableChunk>, public WriteErrorCase {
    public:
        enum class Kind { unwritableChunk };
        using ErrorCases::ErrorCases;

        explicit WriteError(QString type) : ErrorCases(UnwritableChunk{std::move(type)}) {}
        QString type() const { return as<UnwritableChunk>()->type; }

        QString localizedDescription() const override;
    };

    QList<Chunk> chunks;

    bool operator==(const PNGDocument&) const = default;

    // Keeps every chunk up to and including IEND, in file order. Bytes after IEND, or a tail too
    // short for a chunk, are dropped. Chunk data shares the buffer of `bytes` rather than copying
    // it. Throws ParseError.
    static PNGDocument parse(const QByteArray& bytes);
    // Exactly the chunks of the list, in order, each with its length and CRC computed afresh.
    // Throws WriteError for a chunk no PNG file can hold.
    QByteArray serialize() const;
    // The data of the first eXIf chunk.
    std::optional<QByteArray> exifData() const;

    // The text of every text chunk that decodes, in chunk order. Compressed text shares one
    // budget of limits::maxPNGTextInflatedBytesPerFile, so a file of many small streams cannot
    // ask for gigabytes of text.
    QList<TextEntry> textEntries() const;

    static const std::array<quint32, 256>& crcTable();
    static quint32 crc32(QByteArrayView bytes);

    // The bytes before and after the first zero byte (which belongs to neither).
    static std::optional<std::pair<QByteArray, QByteArray>> splitAtNull(QByteArrayView bytes);
    static std::optional<qsizetype> firstIndexOfByte(quint8 value, QByteArrayView bytes);
    // Every byte b becomes U+0000 + b.
    static QString latin1String(QByteArrayView bytes);
    // A zlib stream's DEFLATE data, inflated to at most `limit` bytes (the header and Adler-32 are
    // not checked). Nothing for a stream that yields no byte or is corrupt; a stream cut short
    // yields what was decoded before the cut.
    static std::optional<QByteArray> inflateText(QByteArrayView bytes,
                                                 qint64 limit = limits::maxPNGTextInflatedBytesPerChunk);
    static std::optional<TextEntry> decodeInternationalText(QByteArrayView data);
};

size_t qHash(const PNGDocument::Chunk& chunk, size_t seed = 0);

} // namespace moltra
