/*
 * Compares, appends and cuts byte runs, and checks the sums behind file positions. The overloads
 * taking byte lists wrap them with viewOf and use the view versions, and the fixed-width appenders
 * share appendBigEndian, so each rule is kept in one place.
 */
#include "Moltra/Model/DataHelpers.h"

#include "Moltra/Platform/Unicode.h"

#include <cstring>

#include <limits>

namespace moltra {

namespace {
// The view points into the list's own array, so it must not outlive the call that received the
// list.
QByteArrayView viewOf(const std::initializer_list<quint8>& list) {
    return QByteArrayView(reinterpret_cast<const char*>(list.begin()), qsizetype(list.size()));
}
} // namespace

bool hasPrefix(QByteArrayView bytes, QByteArrayView prefix) {
    // Answered before memcmp, which must not be given the null pointer an empty view can hold.
    if (prefix.isEmpty())
        return true;
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), size_t(prefix.size())) == 0;
}

bool hasPrefix(QByteArrayView bytes, std::initializer_list<quint8> prefix) { return hasPrefix(bytes, viewOf(prefix)); }

bool hasBytesAtOffset(QByteArrayView bytes, QByteArrayView expected, qint64 offset) {
    // The offset is checked first, so the subtraction cannot go negative; adding offset and size
    // instead could overflow.
    if (offset < 0 || offset > bytes.size() || expected.size() > bytes.size() - offset)
        return false;
    if (expected.isEmpty())
        return true;
    return std::memcmp(bytes.data() + offset, expected.data(), size_t(expected.size())) == 0;
}

bool hasBytesAtOffset(QByteArrayView bytes, std::initializer_list<quint8> expected, qint64 offset) {
    return hasBytesAtOffset(bytes, viewOf(expected), offset);
}

void appendUInt32BE(QByteArray& bytes, quint32 value) { appendBigEndian(bytes, value, 4); }

void appendUInt16BE(QByteArray& bytes, quint16 value) { appendBigEndian(bytes, value, 2); }

void appendBigEndian(QByteArray& bytes, quint64 value, int byteCount) {
    // Shifting a 64-bit value by 64 or more is undefined, hence the zero from the ninth byte up.
    // 0x0102 in four bytes gives 00 00 01 02; in one byte, just 02.
    for (int i = byteCount - 1; i >= 0; --i)
        bytes.append(i >= 8 ? char(0) : char((value >> (8 * i)) & 0xFF));
}

bool appendFourCC(QByteArray& bytes, const QString& code) {
    if (code.size() != 4)
        return false;
    // All four are checked before the first append, so a refused code leaves the buffer unchanged.
    for (QChar c : code)
        if (c.unicode() > 0xFF)
            return false;
    for (QChar c : code)
        bytes.append(char(c.unicode()));
    return true;
}

QString utf8StringRepairing(QByteArrayView bytes) { return Unicode::decodeUTF8Repairing(bytes); }

std::optional<std::pair<qint64, qint64>> signedExtent(quint64 base, quint64 offset, quint64 length) {
    constexpr quint64 largest = quint64(std::numeric_limits<qint64>::max());
    // base is tested first, because largest - base would wrap round for a larger one. Base 100,
    // offset 20 and length 30 give 120 and 150.
    if (base > largest || offset > largest - base)
        return std::nullopt;
    const quint64 start = base + offset;
    if (length > largest - start)
        return std::nullopt;
    return std::pair(qint64(start), qint64(start + length));
}

QByteArray sharedSlice(const QByteArray& whole, qsizetype from, qsizetype length) {
    Q_ASSERT(from >= 0 && length >= 0 && length <= whole.size() - from);
    // An empty slice takes no reference, so it does not keep the buffer alive.
    if (length == 0)
        return QByteArray();
    QByteArray slice = whole;
    QByteArray::DataPointer& d = slice.data_ptr();
    // No header means there is no reference count to share.
    if (!d.d_ptr())
        return QByteArray::fromRawData(whole.constData() + from, length);
    // The slice holds its own reference; writing through it detaches as for any shared array.
    d.ptr += from;
    d.size = length;
    return slice;
}

} // namespace moltra
