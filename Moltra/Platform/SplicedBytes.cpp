/*
 * Builds contents piece by piece and reads them back joined, compared, or with the ranges zeroed.
 * The constructor and the append methods keep the pieces, their starts and the total size in step.
 * Empty input adds no piece, so the starts rise strictly, which the binary search in `sameBytes`
 * relies on.
 */
#include "Moltra/Platform/SplicedBytes.h"

#include <algorithm>
#include <cstring>

namespace moltra {

SplicedBytes::SplicedBytes(QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    // Read before the move below empties `bytes`.
    size_ = bytes.size();
    starts_.append(0);
    pieces_.append(Piece{std::move(bytes), -1, size_});
}

SplicedBytes SplicedBytes::over(QByteArray source) {
    SplicedBytes contents;
    contents.source_ = std::move(source);
    return contents;
}

void SplicedBytes::append(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    if (pieces_.isEmpty() || pieces_.last().isSourceRange()) {
        starts_.append(size_);
        pieces_.append(Piece{});
    }
    Piece& last = pieces_.last();
    last.bytes.append(bytes);
    last.length = last.bytes.size();
    size_ += bytes.size();
}

void SplicedBytes::appendOwned(QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    if (!pieces_.isEmpty() && !pieces_.last().isSourceRange()) {
        append(bytes);
        return;
    }
    starts_.append(size_);
    size_ += bytes.size();
    // Taken before the move: braces evaluate left to right, so a size read inside them would be 0.
    const qint64 length = bytes.size();
    pieces_.append(Piece{std::move(bytes), -1, length});
}

void SplicedBytes::appendSourceRange(qint64 offset, qint64 length) {
    // Subtracting from the source's size avoids the overflow that offset + length could cause.
    Q_ASSERT(offset >= 0 && length >= 0 && length <= source_.size() - offset);
    if (length == 0)
        return;
    // A range at 100 of length 50 followed by one at 150 of length 30 becomes a single range of
    // length 80, with no new start.
    if (!pieces_.isEmpty() && pieces_.last().isSourceRange()
        && pieces_.last().sourceOffset + pieces_.last().length == offset) {
        pieces_.last().length += length;
    } else {
        starts_.append(size_);
        pieces_.append(Piece{QByteArray(), offset, length});
    }
    size_ += length;
}

bool SplicedBytes::hasSourceRanges() const {
    return std::any_of(pieces_.cbegin(), pieces_.cend(), [](const Piece& piece) { return piece.isSourceRange(); });
}

QByteArray SplicedBytes::joined() const {
    if (pieces_.size() == 1 && !pieces_.first().isSourceRange())
        return pieces_.first().bytes;
    QByteArray out;
    out.reserve(size_);
    for (const Piece& piece : pieces_) {
        if (piece.isSourceRange())
            out.append(QByteArrayView(source_).sliced(piece.sourceOffset, piece.length));
        else
            out.append(piece.bytes);
    }
    return out;
}

bool SplicedBytes::sameBytes(qint64 at, qint64 length, const QByteArray& other, qint64 otherAt) const {
    if (at < 0 || otherAt < 0 || length < 0 || length > size_ - at || length > other.size() - otherAt)
        return false;
    // The same address and size mean the same buffer, so equal offsets need no memcmp.
    const bool otherIsSource = other.constData() == source_.constData() && other.size() == source_.size();
    // The last piece that starts at or before `at`.
    qsizetype index = std::upper_bound(starts_.cbegin(), starts_.cend(), at) - starts_.cbegin() - 1;
    // With starts 0, 10 and 30, `at` 12 gives index 1 and `into` 2; 25 bytes are then compared as
    // 18 from that piece and 7 from the next. Empty contents give index -1, but only length 0
    // passes the check above, so no piece is looked up.
    while (length > 0) {
        const Piece& piece = pieces_.at(index);
        const qint64 into = at - starts_.at(index);
        const qint64 count = std::min(length, piece.length - into);
        if (piece.isSourceRange()) {
            const qint64 from = piece.sourceOffset + into;
            if (!(otherIsSource && from == otherAt)
                && std::memcmp(source_.constData() + from, other.constData() + otherAt, size_t(count)) != 0)
                return false;
        } else if (std::memcmp(piece.bytes.constData() + into, other.constData() + otherAt, size_t(count)) != 0) {
            return false;
        }
        at += count;
        otherAt += count;
        length -= count;
        ++index;
    }
    return true;
}

std::optional<SplicedBytes::View> SplicedBytes::viewWithRangesZeroed() const {
    // Without ranges the bytes own their memory and `keep` stays null. Empty contents end here
    // too, so the mapping below is never of size 0.
    if (!hasSourceRanges())
        return View{joined(), nullptr};
    std::shared_ptr<MappedBytes> zeroed = MappedBytes::zeroed(size_);
    if (!zeroed)
        return std::nullopt;
    for (qsizetype i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_.at(i);
        if (!piece.isSourceRange())
            std::memcpy(zeroed->data() + starts_.at(i), piece.bytes.constData(), size_t(piece.length));
    }
    // Fetched while `zeroed` still holds the mapping; the move into the view leaves it null.
    QByteArray bytes = zeroed->bytes();
    return View{std::move(bytes), std::move(zeroed)};
}

} // namespace moltra
