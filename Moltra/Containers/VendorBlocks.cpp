#include "Moltra/Containers/VendorBlocks.h"

#include "Moltra/Model/DataHelpers.h"

#include <QByteArray>
#include <QList>

#include <algorithm>

namespace moltra::vendor_blocks {

namespace {

// A value that is only NULs and blanks names nothing.
bool hasContent(QByteArrayView value) {
    return std::any_of(value.begin(), value.end(), [](char c) { return c != 0 && c != ' '; });
}

} // namespace

bool gpmfHoldsSerialNumber(QByteArrayView payload) {
    // Each entry: the key, a type byte, a one-byte size of each sample and a two-byte count. A key
    // found anywhere with a text type and a value inside the payload counts: nesting only groups.
    constexpr QByteArrayView key("CASN");
    for (qsizetype at = payload.indexOf(key); at >= 0; at = payload.indexOf(key, at + 1)) {
        if (at + 8 > payload.size() || payload[at + 4] != 'c')
            continue;
        const qint64 length = qint64(quint8(payload[at + 5])) * loadUInt16BE(payload.data() + at + 6);
        const QByteArrayView value = payload.sliced(at + 8, std::min<qint64>(length, payload.size() - at - 8));
        if (hasContent(value))
            return true;
    }
    return false;
}

bool textNamesSerialOrOwner(QByteArrayView payload) {
    const QList<QByteArray> lines = QByteArray(payload.data(), payload.size()).split('\n');
    return std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            return false;
        const QByteArray name = line.first(equals).toLower();
        return (name.contains("serial") || name.contains("owner")) && hasContent(line.sliced(equals + 1).trimmed());
    });
}

} // namespace moltra::vendor_blocks
