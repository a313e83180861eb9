#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace moltra::test {

// A multi-picture index as cameras write it: version, image count and the MP Entry array, each
// field laid out by hand so a test shows what the index holds.
struct MPFIndex {
    struct Entry {
        quint32 attribute = 0x030000;
        quint32 size = 0;
        quint32 offset = 0;
        quint16 dependent1 = 0;
        quint16 dependent2 = 0;
    };

    bool bigEndian = true;
    QList<Entry> entries;
    quint32 ifdOffset = 8;
    quint16 entryType = 7;
    std::optional<quint32> entryCount; // the MP Entry tag's count; 16 per entry when absent
    int padding = 0;                   // extra bytes after the array
    int extraIFDEntries = 0;           // filler entries before the MP Entry tag

    // The APP2 payload, "MPF\0" included.
    QByteArray payload() const {
        QByteArray body;
        const auto u16 = [&](quint32 v) {
            for (int i = 0; i < 2; ++i)
                body.append(char(bigEndian ? (v >> (8 - 8 * i)) : (v >> (8 * i))));
        };
        const auto u32 = [&](quint32 v) {
            for (int i = 0; i < 4; ++i)
                body.append(char(bigEndian ? (v >> (24 - 8 * i)) : (v >> (8 * i))));
        };
        body.append(bigEndian ? "MM" : "II");
        u16(0x2A);
        u32(ifdOffset);
        while (body.size() < qsizetype(ifdOffset))
            body.append('\0');
        const int ifdCount = 3 + extraIFDEntries;
        const quint32 arrayOffset = ifdOffset + 2 + 12 * ifdCount + 4;
        u16(ifdCount);
        u16(0xB000), u16(7), u32(4), body.append("0100", 4);
        for (int i = 0; i < extraIFDEntries; ++i)
            u16(0xB100 + i), u16(4), u32(1), u32(0);
        u16(0xB001), u16(4), u32(1), u32(quint32(entries.size()));
        u16(0xB002), u16(entryType), u32(entryCount.value_or(16 * entries.size())), u32(arrayOffset);
        u32(0);
        for (const Entry& e : entries) {
            u32(e.attribute), u32(e.size), u32(e.offset), u16(e.dependent1), u16(e.dependent2);
        }
        body.append(QByteArray(padding, '\x5A'));
        return QByteArray("MPF\0", 4) + body;
    }
};

} // namespace moltra::test
