/*
 * Moves a cursor through a window of bytes and throws a Failure when a request does not fit. The
 * fixed-size and counted reads go through take, which checks, advances and returns the old
 * position; seek and readCString move the cursor themselves. Offsets count from the start of
 * view_, not of the shared buffer.
 */
#include "Moltra/Model/ByteReader.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

QString ByteReader::Failure::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const OutOfBounds& c) {
                // The needed count picks the singular or plural text and is also its first number:
                // 4 bytes wanted at offset 6 of 8 reports 4, 6 and 2.
                return L10n::plural(QStringLiteral("error.byteReader.outOfBounds"),
                                    QStringLiteral("Needed %lld byte at offset %lld, but only %lld are available."),
                                    QStringLiteral("Needed %lld bytes at offset %lld, but only %lld are available."),
                                    c.needed, {c.needed, c.at, c.available});
            },
            [](const InvalidSeek& c) {
                return L10n::format(QStringLiteral("error.byteReader.invalidSeek"),
                                    QStringLiteral("Cannot seek to offset %lld of %lld bytes."), {c.to, c.count});
            },
        },
        payload());
}

ByteReader::ByteReader(QByteArray bytes, qint64 offset) : storage_(std::move(bytes)) {
    // Made from the member, because the parameter has been moved from.
    view_ = QByteArrayView(storage_);
    // An offset equal to the size is accepted: the reader starts at the end with nothing left.
    if (offset < 0 || offset > view_.size())
        throw Failure::invalidSeek(offset, view_.size());
    offset_ = offset;
}

ByteReader::ByteReader(QByteArray whole, qint64 from, qint64 length, qint64 offset) : storage_(std::move(whole)) {
    const qint64 total = storage_.size();
    if (from < 0 || from > total)
        throw Failure::invalidSeek(from, total);
    // Compared with what is left, since from + length could overflow. With 100 bytes, from 90 and
    // length 20, the failure reports 10 available.
    if (length < 0 || length > total - from)
        throw Failure::outOfBounds(length, total - from, from);
    view_ = QByteArrayView(storage_).sliced(from, length);
    if (offset < 0 || offset > length)
        throw Failure::invalidSeek(offset, length);
    offset_ = offset;
}

const uchar* ByteReader::take(qint64 count) {
    const qint64 left = view_.size() - offset_;
    // Checked before offset_ moves, so a failed read can be followed by another attempt from the
    // same place.
    if (count < 0 || count > left)
        throw Failure::outOfBounds(count, std::max<qint64>(0, left), offset_);
    const uchar* p = reinterpret_cast<const uchar*>(view_.data()) + offset_;
    offset_ += count;
    return p;
}

QByteArray ByteReader::read(qint64 count) {
    const uchar* p = take(count);
    // Copies the bytes, so the result outlives the reader.
    return QByteArray(reinterpret_cast<const char*>(p), count);
}

QByteArrayView ByteReader::readView(qint64 count) {
    const uchar* p = take(count);
    return QByteArrayView(p, count);
}

quint8 ByteReader::readUInt8() { return *take(1); }

quint16 ByteReader::readUInt16() {
    const uchar* p = take(2);
    return quint16((p[0] << 8) | p[1]);
}

quint32 ByteReader::readUInt32() {
    const uchar* p = take(4);
    // Each byte is widened first: as a plain int, a first byte of 0x80 or more would be shifted
    // into the sign bit.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 ByteReader::readUInt64() {
    // Two statements fix the order of the reads; operands of one expression could be evaluated
    // either way round.
    const quint64 high = readUInt32();
    const quint64 low = readUInt32();
    return (high << 32) | low;
}

QString ByteReader::readFourCC() {
    const uchar* p = take(4);
    // Latin-1 gives one character per byte, so the code has four characters even for bytes above
    // 0x7F.
    return QString::fromLatin1(reinterpret_cast<const char*>(p), 4);
}

void ByteReader::seek(qint64 to) {
    if (to < 0 || to > view_.size())
        throw Failure::invalidSeek(to, view_.size());
    offset_ = to;
}

std::optional<QString> ByteReader::readCString() {
    // Stops after a NUL (consumed, not kept) or at the end, which is not a failure.
    const QByteArrayView rest = view_.sliced(offset_);
    const qsizetype nul = rest.indexOf('\0');
    const qsizetype length = nul < 0 ? rest.size() : nul;
    // For "AB", NUL, "C" the text is "AB" and the cursor moves 3. A NUL straight away moves it 1
    // and gives nothing.
    offset_ += nul < 0 ? rest.size() : nul + 1;
    if (length == 0)
        return std::nullopt;
    return utf8StringRepairing(rest.first(length));
}

} // namespace moltra
