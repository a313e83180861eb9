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
        QByteArray payload;  // without size field and pad byte

        bool operator==(const Chunk&) const = default;
    };

    class ParseError : public Error {
    public:
        enum class Kind { truncated, notRIFF };

        static ParseError truncated(qint64 at) { return ParseError(Kind::truncated, at); }
        static ParseError notRIFF() { return ParseError(Kind::notRIFF, 0); }

        Kind kind() const { return kind_; }
        qint64 at() const { return at_; }  // truncated: where the payload would begin

        QString localizedDescription() const override;
        bool operator==(const ParseError& other) const { return kind_ == other.kind_ && at_ == other.at_; }

    private:
        ParseError(Kind kind, qint64 at) : kind_(kind), at_(at) {}
        Kind kind_;
        qint64 at_;
    };

    // A constructed document no RIFF file can hold: a code that is not four one-byte characters,
    // or more than 2^32 - 1 bytes in a size field. Parsed documents never contain one.
    class WriteError : public Error {
    public:
        explicit WriteError(QString fourCC) : fourCC_(std::move(fourCC)) {}
        QString fourCC() const { return fourCC_; }
        QString localizedDescription() const override;
        bool operator==(const WriteError& other) const { return fourCC_ == other.fourCC_; }

    private:
        QString fourCC_;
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
    std::optional<QByteArray> exifPayload() const;
    std::optional<QString> xmpText() const;
};

size_t qHash(const RIFFDocument::Chunk& chunk, size_t seed = 0);

} // namespace moltra
