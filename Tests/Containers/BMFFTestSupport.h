#pragma once

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Support/Support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <initializer_list>

// Byte builders for box-structure tests: every case is made in the test, readable as a tree.
namespace bmff {

using moltra::test_support::bytes;
using moltra::test_support::corpusDirectory;
using moltra::test_support::readFile;
using moltra::test_support::thrownError;

inline QByteArray u16(quint32 v) {
    QByteArray out;
    moltra::appendUInt16BE(out, quint16(v));
    return out;
}

inline QByteArray u32(quint32 v) {
    QByteArray out;
    moltra::appendUInt32BE(out, v);
    return out;
}

inline QByteArray u64(quint64 v) {
    QByteArray out;
    moltra::appendBigEndian(out, v, 8);
    return out;
}

// A box with a 32-bit size: size, type, body.
inline QByteArray box(const char* type, const QByteArray& body = {}) {
    return u32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

inline QByteArray fullBox(const char* type, int version, const QByteArray& body = {}) {
    return box(type, bytes({version, 0, 0, 0}) + body);
}

// A version-2 item information entry.
inline QByteArray infe(quint32 id, const char* itemType, const QByteArray& tail = QByteArray(1, '\0')) {
    return fullBox("infe", 2, u16(id) + u16(0) + QByteArray(itemType, 4) + tail);
}

inline QByteArray iinf(std::initializer_list<QByteArray> entries, int version = 0) {
    QByteArray body =
        bytes({version, 0, 0, 0}) + (version == 0 ? u16(quint32(entries.size())) : u32(quint32(entries.size())));
    for (const auto& entry : entries)
        body += entry;
    return box("iinf", body);
}

inline QByteArray join(std::initializer_list<QByteArray> parts) {
    QByteArray out;
    for (const auto& part : parts)
        out += part;
    return out;
}

} // namespace bmff

namespace bmff {

// One item of a generated HEIF file. Method-0 data goes to "mdat" in item order, method-1 data
// to "idat".
struct TestItem {
    TestItem(quint32 itemID, QByteArray itemType, QByteArray itemData, quint8 itemMethod = 0,
             QByteArray itemContentType = {})
        : id(itemID), type(std::move(itemType)), data(std::move(itemData)), method(itemMethod),
          contentType(std::move(itemContentType)) {}
    quint32 id;
    QByteArray type;
    QByteArray data;
    quint8 method;
    QByteArray contentType;
};

struct TestHEIF {
    QList<TestItem> items;
    quint32 primary = 1;
    int ilocVersion = 1;
    QByteArray metaTail; // extra children after "iloc" (and "idat"), such as "iref" or "iprp"
};

inline QByteArray itemEntry(const TestItem& item) {
    QByteArray tail("\0", 1);
    if (item.type == "mime")
        tail += item.contentType + QByteArray("\0", 1);
    return fullBox("infe", 2, u16(item.id) + u16(0) + item.type + tail);
}

// An "iloc" of the given version with 4-byte offsets and lengths and one extent per item.
inline QByteArray locationBox(int version, const QList<TestItem>& items, const QList<quint64>& offsets) {
    QByteArray body = bytes({0x44, 0x00});
    body += version >= 2 ? u32(quint32(items.size())) : u16(quint32(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        body += version >= 2 ? u32(items[i].id) : u16(items[i].id);
        if (version >= 1)
            body += u16(items[i].method);
        body += u16(0) + u16(1) + u32(quint32(offsets[i])) + u32(quint32(items[i].data.size()));
    }
    return fullBox("iloc", version, body);
}

// `file` with `inserted` put among its top-level boxes at `position`, and every item location in
// the file moved past it by its base offset (or, without one, its extent offsets).
inline QByteArray withTopLevelBox(const QByteArray& file, qsizetype position, const QByteArray& inserted) {
    using moltra::ISOBMFFDocument;
    ISOBMFFDocument document(file);
    const quint64 at = quint64(document.boxes.at(position).sourceRange->lower);
    ISOBMFFDocument::Box* locationBox = document.itemMetaBox()->firstChild(u"iloc");
    ISOBMFFDocument::ItemLocation location = ISOBMFFDocument::ItemLocation::parse(*locationBox);
    for (auto& item : location.items) {
        if (item.constructionMethod != 0)
            continue;
        if (item.baseOffset != 0) {
            item.baseOffset += item.baseOffset >= at ? quint64(inserted.size()) : 0;
            continue;
        }
        for (auto& extent : item.extents)
            extent.offset += extent.offset >= at ? quint64(inserted.size()) : 0;
    }
    locationBox->payload = location.serialize();
    document.boxes.insert(position, ISOBMFFDocument(inserted).boxes.first());
    return document.serialize();
}

inline QByteArray buildHEIF(const TestHEIF& spec) {
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + QByteArray("mif1heic"));
    QByteArray entries;
    for (const auto& item : spec.items)
        entries += itemEntry(item);
    const QByteArray info = box("iinf", bytes({0, 0, 0, 0}) + u16(quint32(spec.items.size())) + entries);
    QByteArray itemData;
    QByteArray media;
    for (const auto& item : spec.items)
        (item.method == 1 ? itemData : media) += item.data;
    const auto metaWith = [&](const QList<quint64>& offsets) {
        return fullBox("meta", 0,
                       fullBox("hdlr", 0, u32(0) + QByteArray("pict") + QByteArray(13, '\0'))
                           + fullBox("pitm", 0, u16(spec.primary)) + info
                           + locationBox(spec.ilocVersion, spec.items, offsets)
                           + (itemData.isEmpty() ? QByteArray() : box("idat", itemData)) + spec.metaTail);
    };
    const qint64 mediaStart = ftyp.size() + metaWith(QList<quint64>(spec.items.size(), 0)).size() + 8;
    QList<quint64> offsets;
    qint64 inMedia = 0;
    qint64 inItemData = 0;
    for (const auto& item : spec.items) {
        if (item.method == 1) {
            offsets.append(quint64(inItemData));
            inItemData += item.data.size();
        } else {
            offsets.append(quint64(mediaStart + inMedia));
            inMedia += item.data.size();
        }
    }
    return ftyp + metaWith(offsets) + box("mdat", media);
}

} // namespace bmff
