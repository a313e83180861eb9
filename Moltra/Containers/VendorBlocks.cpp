#include "Moltra/Containers/VendorBlocks.h"

#include "Moltra/Model/DataHelpers.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>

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

bool nikonTagsNameSerialOrOwner(QByteArrayView payload) {
    // Bytes of one value of each EXIF type; a record of another type ends the list, as does one
    // whose values run past the atom.
    constexpr std::array<qint64, 14> unitSizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    for (qsizetype at = 0; at + 8 <= payload.size();) {
        const qint64 size = loadUInt32BE(payload.data() + at);
        if (size < 8 || size > payload.size() - at)
            return false;
        if (payload.sliced(at + 4, 4) == QByteArrayView("NCTG")) {
            const QByteArrayView records = payload.sliced(at + 8, size - 8);
            for (qsizetype record = 0; record + 8 <= records.size();) {
                const quint32 tag = loadUInt32BE(records.data() + record);
                const quint16 type = loadUInt16BE(records.data() + record + 4);
                if (type == 0 || type >= unitSizes.size())
                    break;
                const qint64 length = unitSizes[type] * loadUInt16BE(records.data() + record + 6);
                if (length > records.size() - record - 8)
                    break;
                const QByteArrayView value = records.sliced(record + 8, length);
                if ((tag == 0x0110A430 || tag == 0x0110A431 || tag == 0x0110A435) && hasContent(value))
                    return true;
                record += 8 + length;
            }
        }
        at += size;
    }
    return false;
}

} // namespace moltra::vendor_blocks
