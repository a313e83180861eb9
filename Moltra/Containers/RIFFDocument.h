#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace moltra {

// The flat chunk list of a RIFF file (WebP). Sizes and pad bytes are not stored: the writer
// derives them from the payloads.
class RIFFDocument {
public:
    struct Chunk {
        QString fourCC;
        QByteArray payload; // without size field and pad byte

        bool operator==(const Chunk&) const = default;
    };

    struct ParseErrorCase {
        // Where the payload would begin.
        struct Truncated {
            qint64 at;
            bool operator==(const Truncated&) const = default;
        };
        struct NotRIFF : NoPayload {};
    };

    class ParseError : public ErrorCases<ParseError, ParseErrorCase::Truncated, ParseErrorCase::NotRIFF>,
                       public ParseErrorCase {
    public:
        enum class Kind { truncated, notRIFF };
        using ErrorCases::ErrorCases;

        static ParseError truncated(qint64 at) { return Truncated{at}; }
        static ParseError notRIFF() { return NotRIFF{}; }

        QString localizedDescription() const override;
    };

    struct WriteErrorCase {
        struct UnwritableChunk {
            QString fourCC;
            bool operator==(const UnwritableChunk&) const = default;
        };
    };

    // A constructed document no RIFF file can hold: a code that is not four one-byte characters,
    // or more than 2^32 - 1 bytes in a size field. Parsed documents never contain one.
    class WriteError : public ErrorCases<WriteError, WriteErrorCase::UnwritableChunk>, public WriteErrorCase {
    public:
        enum class Kind { unwritableChunk };
        using ErrorCases::ErrorCases;

        explicit WriteError(QString fourCC) : ErrorCases(UnwritableChunk{std::move(fourCC)}) {}
        QString fourCC() const { return as<UnwritableChunk>()->fourCC; }

        QString localizedDescription() const override;
    };

    QString formType;
    QList<Chunk> chunks;

    bool operator==(const RIFFDocument&) const = default;

    // Walks the chunks that start within the declared RIFF size and the file; a last payload may
    // reach past the declared size while it is in the file. Payloads share the buffer of `bytes`.
    // Throws ParseError.
    static RIFFDocument parse(const QByteArray& bytes);
    // Throws WriteError.
    QByteArray serialize() const;
    // Without the chunks whose code is in `codes`; the extended header's ICC (0x20), EXIF (0x08)
    // and XMP (0x04) flags are cleared for the codes named, present or not.
    RIFFDocument removingChunks(const QSet<QString>& codes) const;
    // The TIFF stream of the first EXIF chunk (after a JPEG-style "Exif\0\0" header, when the chunk
    // has one; the chunk itself keeps it), and the first XMP packet's text in its own encoding.
    std::optional<QByteArray> exifPayload() const;
    std::optional<QString> xmpText() const;
};

size_t qHash(const RIFFDocument::Chunk& chunk, size_t seed = 0);

} // namespace moltra
