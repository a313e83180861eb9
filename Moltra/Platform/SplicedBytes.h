#pragma once

#include "Moltra/Platform/FileIdentity.h"
#include "Moltra/Platform/MappedBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace moltra {

// The contents of a file to write, as pieces: bytes of its own, and ranges of the source it was
// made from, which are never copied into memory. A movie cleaned of its metadata is its new header
// and its media as ranges of the original; writers copy those ranges file to file when the source
// is a file on disk (`origin`), else from the source's bytes. Contents made from plain bytes are
// one piece of their own.
class SplicedBytes {
public:
    struct Piece {
        QByteArray bytes;         // the piece's own bytes, when sourceOffset is negative
        qint64 sourceOffset = -1; // else a range of the source
        qint64 length = 0;

        bool isSourceRange() const { return sourceOffset >= 0; }
        bool operator==(const Piece&) const = default;
    };

    // The file the source bytes were read from, as it was then: a writer copies the ranges from it
    // and refuses it once it is no longer that file.
    struct Origin {
        QString path;
        FileIdentity identity;
        bool operator==(const Origin&) const = default;
    };

    SplicedBytes() = default;
    // One piece of its own.
    SplicedBytes(QByteArray bytes);                                    // NOLINT: plain bytes are contents too
    SplicedBytes(const char* text) : SplicedBytes(QByteArray(text)) {} // NOLINT
    // Empty contents that take ranges of `source` (shared, never copied).
    static SplicedBytes over(QByteArray source);

    // Appends bytes of its own, to the last piece when that is its own too.
    void append(QByteArrayView bytes);
    // The same, taking `bytes` over without a copy when it starts a piece.
    void appendOwned(QByteArray bytes);
    // Appends the `length` bytes of the source at `offset`, joined to the last range when it ends
    // there. The range must lie inside the source.
    void appendSourceRange(qint64 offset, qint64 length);

    const QList<Piece>& pieces() const { return pieces_; }
    const QByteArray& source() const { return source_; }
    const std::optional<Origin>& origin() const { return origin_; }
    void setOrigin(Origin origin) { origin_ = std::move(origin); }
    qint64 size() const { return size_; }
    bool hasSourceRanges() const;

    // Every byte in one buffer, ranges read from the source; the one own piece of plain contents
    // is shared, not copied. For tests and small files: a movie's would be as large as the movie.
    QByteArray joined() const;

    // Whether the `length` bytes at `at` equal those of `other` at `otherAt`. Where `other` is the
    // source itself, a range of it laid at the same position needs no read: it is the same bytes.
    // False when either range runs past its end.
    bool sameBytes(qint64 at, qint64 length, const QByteArray& other, qint64 otherAt) const;
    // Whether the contents are the source itself, byte for byte.
    bool isSource() const { return size_ == source_.size() && sameBytes(0, size_, source_, 0); }

    // The contents with every source range left as zero bytes, taking memory only for the own
    // pieces: exactly what a reader sees that never looks inside the ranges (the boxes of a movie
    // whose ranges are media payloads). The view lives as long as `keep`.
    struct View {
        QByteArray bytes;
        std::shared_ptr<const MappedBytes> keep;
    };
    // Nothing when the memory cannot be reserved.
    std::optional<View> viewWithRangesZeroed() const;

private:
    QByteArray source_;
    QList<Piece> pieces_;
    QList<qint64> starts_; // where each piece begins in the contents
    qint64 size_ = 0;
    std::optional<Origin> origin_;
};

} // namespace moltra
