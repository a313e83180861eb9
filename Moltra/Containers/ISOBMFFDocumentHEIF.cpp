/*
 * Turns the item tables of a parsed box tree into item bytes, Exif data, an XMP packet and a list
 * of boxes that no item points into. Entries come from "iinf" and byte positions from "iloc", and
 * heifItemData joins the two by item id. The Exif and XMP lookups pick an entry by type and go
 * through heifItemData for its bytes. The parse functions and heifItems let exceptions out, while
 * the lookups above them turn a failed parse into an absent or empty result. The tree is only read
 * here, and the "iloc" box is parsed afresh on each call.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Limits.h"

#include <algorithm>

// Reading HEIF items: the item information and item location tables of the file's meta box.

namespace moltra {

namespace {

// Reads nothing for width 0, so an omitted field counts as 0. Other widths would also land in the
// default case and leave the reader out of step, so ItemLocation::parse rejects them with
// validFieldSize first.
quint64 readSized(ByteReader& reader, int size) {
    switch (size) {
    case 4:
        return reader.readUInt32();
    case 8:
        return reader.readUInt64();
    default:
        return 0;
    }
}

bool validFieldSize(int size) { return size == 0 || size == 4 || size == 8; }

} // namespace

std::optional<ISOBMFFDocument::Range> ISOBMFFDocument::ItemLocation::Extent::range(quint64 base, qint64 dataEnd) const {
    const auto span = signedExtent(base, offset, length);
    if (!span)
        return std::nullopt;
    // With data ending at 1000, a start of 400 gives 400..1000. A start of 1200 gives the empty
    // range 1200..1200, because the maximum keeps upper from falling below lower.
    if (length == 0)
        return Range{span->first, std::max(span->first, dataEnd)};
    return Range{span->first, span->second};
}

QString ISOBMFFDocument::HEIFError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const UnsupportedConstruction& c) {
                return QStringLiteral("The item uses construction method %1, which cannot be edited.")
                    .arg(c.constructionMethod);
            },
            [](const NoMetaBox&) { return QStringLiteral("The file has no usable item tables."); },
            [](const MalformedItemInfo&) { return QStringLiteral("The item information table cannot be rebuilt."); },
            [](const MalformedItemLocation&) {
                return QStringLiteral("An item location cannot be placed in the file.");
            },
            [](const OffsetTooLargeForField&) { return QStringLiteral("An item offset does not fit its field."); },
        },
        payload());
}

size_t qHash(const ISOBMFFDocument::HEIFItem& item, size_t seed) {
    // Presence is hashed apart from the text, so an absent name and an empty one, which compare
    // unequal, do not feed the hash the same input.
    return qHashMulti(seed, item.id, item.type, item.contentType.has_value(), item.contentType.value_or(QString()),
                      item.name.has_value(), item.name.value_or(QString()));
}

std::optional<ISOBMFFDocument::HEIFItem> ISOBMFFDocument::HEIFItem::parse(const Box& box) {
    if (box.type != u"infe")
        return std::nullopt;
    ByteReader reader(box.payload);
    const quint8 version = reader.readUInt8();
    reader.skip(3);
    HEIFItem item;
    // These versions carry no item type, so it stays empty and the Exif and XMP lookups, which
    // match on type, pass over such entries.
    if (version <= 1) {
        item.id = reader.readUInt16();
        reader.skip(2);
        item.name = reader.readCString();
        return item;
    }
    // Only version 2 keeps the 16-bit id here; later versions widen it to 32 bits. A wrong width
    // would shift every field after it.
    item.id = version == 2 ? reader.readUInt16() : reader.readUInt32();
    reader.skip(2);
    item.type = reader.readFourCC();
    item.name = reader.readCString();
    if (item.type == u"mime")
        item.contentType = reader.readCString();
    return item;
}

ISOBMFFDocument::ItemLocation ISOBMFFDocument::ItemLocation::parse(const Box& box) {
    ByteReader reader(box.payload);
    ItemLocation location;
    location.version = reader.readUInt8();
    location.flags = (quint32(reader.readUInt8()) << 16) | reader.readUInt16();
    const quint8 sizes = reader.readUInt8();
    const quint8 moreSizes = reader.readUInt8();
    // Each byte packs two field widths, high half first: 0x48 means 4-byte offsets and 8-byte
    // lengths. Version 0 has no extent index, so the low half of the second byte is ignored there.
    location.offsetSize = sizes >> 4;
    location.lengthSize = sizes & 0x0F;
    location.baseOffsetSize = moreSizes >> 4;
    location.indexSize = location.version == 0 ? 0 : moreSizes & 0x0F;
    if (!validFieldSize(location.offsetSize) || !validFieldSize(location.lengthSize)
        || !validFieldSize(location.baseOffsetSize) || !validFieldSize(location.indexSize))
        throw HEIFError::malformedItemLocation();

    const bool wide = location.version >= 2;
    const quint32 itemCount = wide ? reader.readUInt32() : reader.readUInt16();
    if (itemCount > limits::maxItemLocationItems)
        throw HEIFError::malformedItemLocation();
    // The fewest bytes one item can take: id, construction method from version 1 on, data
    // reference index, base offset and extent count. Version 0 with a 4-byte base gives 2 + 0 + 2
    // + 4 + 2 = 10. Dividing the remaining bytes by it keeps a large declared count from reserving
    // more than the box could hold.
    const qint64 itemBytes = (wide ? 4 : 2) + (location.version >= 1 ? 2 : 0) + 2 + location.baseOffsetSize + 2;
    location.items.reserve(std::min<qint64>(itemCount, reader.remaining() / itemBytes));

    const qint64 extentBytes = location.indexSize + location.offsetSize + location.lengthSize;
    qint64 totalExtents = 0;
    for (quint32 i = 0; i < itemCount; ++i) {
        Item item;
        item.id = wide ? reader.readUInt32() : reader.readUInt16();
        if (location.version >= 1)
            item.constructionMethod = quint8(reader.readUInt16() & 0x0F);
        item.dataReferenceIndex = reader.readUInt16();
        item.baseOffset = readSized(reader, location.baseOffsetSize);
        const quint16 extentCount = reader.readUInt16();
        // The total runs across all items, so many items that each stay under the per-item limit
        // are still bounded together.
        totalExtents += extentCount;
        if (extentCount > limits::maxItemLocationExtentsPerItem || totalExtents > limits::maxItemLocationExtents)
            throw HEIFError::malformedItemLocation();
        // When all three widths are 0 an extent takes no bytes. Division is then impossible and
        // the reader never runs out, so the limits checked just above are what bounds the loop.
        item.extents.reserve(extentBytes > 0 ? std::min<qint64>(extentCount, reader.remaining() / extentBytes)
                                             : extentCount);
        for (quint16 e = 0; e < extentCount; ++e) {
            Extent extent;
            extent.index = readSized(reader, location.indexSize);
            extent.offset = readSized(reader, location.offsetSize);
            extent.length = readSized(reader, location.lengthSize);
            item.extents.append(extent);
        }
        location.items.append(std::move(item));
    }
    return location;
}

// The first item wins when an id occurs twice. The pointer refers into items and holds only while
// that list is unchanged.
const ISOBMFFDocument::ItemLocation::Item* ISOBMFFDocument::ItemLocation::item(quint32 id) const {
    for (const auto& candidate : items) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

const ISOBMFFDocument::Box* ISOBMFFDocument::itemMetaBox() const {
    for (const auto& box : boxes) {
        if (box.type == u"meta")
            return &box;
    }
    return firstBox(u"meta");
}

// The as_const selects the const overload; without it this function would call itself. Casting
// const away is sound because this overload runs only on a non-const document.
ISOBMFFDocument::Box* ISOBMFFDocument::itemMetaBox() { return const_cast<Box*>(std::as_const(*this).itemMetaBox()); }

QList<ISOBMFFDocument::HEIFItem> ISOBMFFDocument::heifItems() const {
    const Box* meta = itemMetaBox();
    const Box* info = meta ? meta->firstChild(u"iinf") : nullptr;
    QList<HEIFItem> items;
    if (!info || !info->children)
        return items;
    for (const auto& child : *info->children) {
        if (auto item = HEIFItem::parse(child))
            items.append(std::move(*item));
    }
    return items;
}

std::optional<QByteArray> ISOBMFFDocument::heifItemData(const HEIFItem& item, const QByteArray& file) const {
    const Box* meta = itemMetaBox();
    const Box* locationBox = meta ? meta->firstChild(u"iloc") : nullptr;
    if (!locationBox)
        return std::nullopt;
    ItemLocation location;
    try {
        location = ItemLocation::parse(*locationBox);
    } catch (const Error&) {
        return std::nullopt;
    }
    const ItemLocation::Item* located = location.item(item.id);
    if (!located)
        return std::nullopt;
    // An item without extents exists but has no bytes, so the result is empty rather than absent.
    // This is decided before the construction method is looked at.
    if (located->extents.isEmpty())
        return QByteArray();

    QByteArrayView source;
    // The chosen source also sets what offsets count from and where an extent of length 0 ends:
    // the whole file, or the payload of "idat".
    if (located->constructionMethod == 0) {
        source = file;
    } else if (located->constructionMethod == 1) {
        const Box* itemData = meta->firstChild(u"idat");
        if (!itemData)
            return std::nullopt;
        source = itemData->payload;
    } else {
        return std::nullopt;
    }

    // Every extent is checked before anything is copied. The assembled item may not exceed the
    // file itself, or overlapping extents could multiply it thousands of times.
    QList<Range> ranges;
    ranges.reserve(located->extents.size());
    qint64 total = 0;
    for (const auto& extent : located->extents) {
        // Lower never exceeds upper, so testing upper covers both ends. An empty range that starts
        // past the end, such as 1200..1200 in 1000 bytes, is refused here too.
        const auto range = extent.range(located->baseOffset, source.size());
        if (!range || range->upper > source.size())
            return std::nullopt;
        total += range->length();
        if (total > file.size())
            return std::nullopt;
        ranges.append(*range);
    }
    QByteArray data;
    data.reserve(total);
    for (const auto& range : std::as_const(ranges))
        data.append(source.sliced(range.lower, range.length()));
    return data;
}

std::optional<QByteArray> ISOBMFFDocument::heifExifPayload(const QByteArray& file) const {
    QList<HEIFItem> items;
    try {
        items = heifItems();
    } catch (const Error&) {
        return std::nullopt;
    }
    // The first Exif item decides: if its bytes cannot be read, later ones are not tried.
    for (const auto& item : std::as_const(items)) {
        if (item.type != u"Exif")
            continue;
        const auto data = heifItemData(item, file);
        if (!data || data->size() <= 4)
            return std::nullopt;
        // The item opens with a 4-byte big-endian count of bytes to skip before the TIFF header.
        // With 100 bytes of data and a count of 6, the result starts at 10 and is 90 bytes long.
        // The sum is taken in 64 bits so a count near the 32-bit maximum cannot wrap, and the
        // comparison ensures at least one byte is returned.
        const quint64 headerOffset = loadUInt32BE(data->constData());
        if (headerOffset + 4 >= quint64(data->size()))
            return std::nullopt;
        return data->sliced(qsizetype(headerOffset + 4));
    }
    return std::nullopt;
}

std::optional<QString> ISOBMFFDocument::heifXMPPacket(const QByteArray& file) const {
    QList<HEIFItem> items;
    try {
        items = heifItems();
    } catch (const Error&) {
        return std::nullopt;
    }
    for (const auto& item : std::as_const(items)) {
        // Matching part of the content type accepts "application/rdf+xml" with parameters after
        // it; the comparison is case-sensitive.
        if (item.type != u"mime" || !item.contentType || !item.contentType->contains(u"rdf+xml"))
            continue;
        const auto data = heifItemData(item, file);
        if (!data)
            return std::nullopt;
        return utf8StringRepairing(*data);
    }
    return std::nullopt;
}

QList<qsizetype> ISOBMFFDocument::heifUnrecognisedBoxes(const QByteArray& file) const {
    static const QSet<QString> needed{QStringLiteral("ftyp"), QStringLiteral("meta"), QStringLiteral("mdat"),
                                      QStringLiteral("idat"), QStringLiteral("free"), QStringLiteral("skip"),
                                      QStringLiteral("moov")};
    const Box* meta = itemMetaBox();
    const Box* locationBox = meta ? meta->firstChild(u"iloc") : nullptr;
    if (!locationBox)
        return {};
    ItemLocation location;
    try {
        location = ItemLocation::parse(*locationBox);
    } catch (const Error&) {
        return {};
    }
    QList<Range> located;
    for (const auto& item : std::as_const(location.items)) {
        // Offsets of other construction methods do not count from the start of the file, so
        // comparing them with box positions would protect the wrong boxes.
        if (item.constructionMethod != 0)
            continue;
        for (const auto& extent : item.extents) {
            // An empty extent still names the box it starts in.
            if (const auto range = extent.range(item.baseOffset, file.size()))
                located.append(Range{range->lower, std::max(range->upper, range->lower + 1)});
        }
    }
    located = mergedExcisions(located);

    // Top-level boxes and merged ranges both come in file order, so one pass pairs them.
    QList<qsizetype> unrecognised;
    qsizetype next = 0;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes.at(i);
        // A box without a source range has no file position to compare, so it is never reported.
        if (!box.sourceRange || needed.contains(box.type))
            continue;
        // Ranges are half-open, so one ending exactly where the box starts is passed. A range is
        // dropped only once it lies wholly before the current box: 150..400 keeps both a box at
        // 100..200 and the next at 200..300, and is left behind at 400.
        while (next < located.size() && located.at(next).upper <= box.sourceRange->lower)
            ++next;
        if (next < located.size() && located.at(next).lower < box.sourceRange->upper)
            continue;
        // The positions index the current boxes list and go stale once boxes are added or removed.
        unrecognised.append(i);
    }
    return unrecognised;
}

} // namespace moltra
