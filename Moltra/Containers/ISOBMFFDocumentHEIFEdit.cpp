/*
 * Takes a HEIF file as bytes and returns new bytes, either with items and chosen top-level boxes
 * removed or with one item's data overwritten at its old position. Removal collects byte ranges
 * from the original item locations, rebuilds the tables in the meta box, zeroes or cuts the data,
 * and then moves the remaining file offsets to the new layout. That order matters: ranges are
 * measured in the source file, while the remap needs the final box sizes. Both edits work on a
 * document parsed afresh from the input, and an edit that cannot be carried out exactly throws
 * instead of returning a partial result.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Limits.h"

#include <algorithm>
#include <limits>

// Editing HEIF items: rebuilding the item tables, removing items with their bytes, and
// overwriting an item's bytes in place.

namespace moltra {

namespace {

using Box = ISOBMFFDocument::Box;
using Range = ISOBMFFDocument::Range;
using HEIFError = ISOBMFFDocument::HEIFError;
using ItemLocation = ISOBMFFDocument::ItemLocation;

// Extents that cannot be placed as signed positions are reported as misplaced.
Range placedExtent(quint64 base, const ItemLocation::Extent& extent, qint64 dataEnd) {
    // `dataEnd` is the end of the space the extent counts in, because an extent of length 0 runs
    // up to it: the file size for construction method 0, the "idat" payload size for method 1.
    const auto range = extent.range(base, dataEnd);
    if (!range)
        throw HEIFError::malformedItemLocation();
    return *range;
}

// The top-level box whose source range holds `offset`. Top-level boxes come in file order, each
// with its source range, so a binary search finds it: a file may hold a great many boxes.
std::optional<qsizetype> topLevelBoxAt(const QList<Box>& boxes, qint64 offset) {
    // The search lands on the first box that starts after `offset`, so the candidate is the one
    // before it. With boxes at 0..24, 24..400 and 400..900, offset 24 stops at the third box and
    // yields index 1.
    const auto after = std::partition_point(boxes.cbegin(), boxes.cend(), [offset](const Box& box) {
        return box.sourceRange && box.sourceRange->lower <= offset;
    });
    if (after == boxes.cbegin())
        return std::nullopt;
    const Box& box = *(after - 1);
    // Upper bounds are exclusive, and a box missing from the list leaves a gap: an offset in that
    // gap finds the box before it and is turned away here.
    if (!box.sourceRange || offset >= box.sourceRange->upper)
        return std::nullopt;
    return qsizetype(after - 1 - boxes.cbegin());
}

// The top-level leaf-or-container whose payload span holds the whole range.
std::optional<qsizetype> topLevelHolder(const QList<Box>& boxes, const Range& range) {
    const auto index = topLevelBoxAt(boxes, range.lower);
    if (!index)
        return std::nullopt;
    const Box& box = boxes.at(*index);
    // A range that begins in the box header or runs on into the next box has no holder, since
    // callers turn it into a position within this one payload.
    if (!box.sourcePayloadStart || *box.sourcePayloadStart > range.lower || box.sourceRange->upper < range.upper)
        return std::nullopt;
    return index;
}

// Returns -1 when there is none. Removal and remapping both pick the meta box this way, so they
// edit the same one.
qsizetype firstTopLevelMeta(const QList<Box>& boxes) {
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (boxes.at(i).type == u"meta")
            return i;
    }
    return -1;
}

// Version 0 stores a 16-bit identifier, later versions a 32-bit one. A missing or too short box
// gives no identifier, and the caller then has no item to exempt from removal.
std::optional<quint32> primaryItem(const Box& meta) {
    const Box* primary = meta.firstChild(u"pitm");
    if (!primary)
        return std::nullopt;
    try {
        ByteReader reader(primary->payload);
        const quint8 version = reader.readUInt8();
        reader.skip(3);
        return version == 0 ? quint32(reader.readUInt16()) : reader.readUInt32();
    } catch (const ByteReader::Failure&) {
        return std::nullopt;
    }
}

// Writes a field whose width the table itself declares. A width of 0 means the field is absent, so
// nothing is written and the value is not examined.
void appendSized(QByteArray& out, quint64 value, int size) {
    if (size <= 0)
        return;
    // Testing the width first avoids a shift by 64, which is undefined. For a 2-byte field, 65535
    // >> 16 is 0 and passes, while 70000 >> 16 is 1 and throws rather than being truncated.
    if (size < 8 && value >> (8 * size) != 0)
        throw HEIFError::offsetTooLargeForField();
    appendBigEndian(out, value, size);
}

// Item-table boxes whose contents the rebuild rewrites; data located inside them cannot survive.
bool isRebuiltTable(const Box& box) {
    return box.type == u"iinf" || box.type == u"iloc" || box.type == u"iref" || box.type == u"iprp";
}

// Method-0 data inside a top-level container moves with the box as a whole, measured from its
// header. That only holds when the child holding the data kept its bytes and its place, so
// anything a rebuilt or dropped sibling shifted, or data inside a rebuilt table, is refused.
class ChildPlaces {
public:
    // Walks the children as they will be written and compares each new position with the source
    // one. With the payload at 100, a 4-byte prologue and children at 104..144 and 144..200,
    // shrinking the first to 30 bytes puts the second at 34 instead of 44, so both count as moved.
    explicit ChildPlaces(const Box& container) {
        // Without a source position the fields keep their defaults, and `keepsInPlace` then
        // refuses all data with non-negative positions.
        if (!container.sourcePayloadStart)
            return;
        payloadStart_ = *container.sourcePayloadStart;
        prologueEnd_ = payloadStart_ + container.prologue.size();
        qint64 newRelative = container.prologue.size();
        for (const auto& child : container.children.value_or(QList<Box>())) {
            const qint64 size = child.encodedSize();
            if (child.sourceRange) {
                // Position and size alone are not enough: a rebuilt table can come out at its old
                // size with different contents, so the type is checked as well.
                const bool unmoved = child.sourceRange->lower - payloadStart_ == newRelative
                                     && child.sourceRange->length() == size && !isRebuiltTable(child);
                places_.append({*child.sourceRange, unmoved});
            }
            // Children without a source range are not recorded, but they still take up room and
            // push the later ones along.
            newRelative += size;
        }
    }

    // Children keep their source order, so a binary search finds the one holding the data.
    bool keepsInPlace(const Range& data) const {
        if (data.lower >= payloadStart_ && data.upper <= prologueEnd_)
            return true;
        const auto after = std::partition_point(places_.cbegin(), places_.cend(),
                                                [&](const Place& place) { return place.source.lower <= data.lower; });
        if (after == places_.cbegin())
            return false;
        const Place& place = *(after - 1);
        // Data that starts in one child and ends in the next is refused, even when neither of them
        // moved.
        return data.upper <= place.source.upper && place.unmoved;
    }

private:
    struct Place {
        Range source;
        bool unmoved = false;
    };
    qint64 payloadStart_ = 0;
    // Starts at -1 so that the prologue test cannot succeed for a container without a source
    // position.
    qint64 prologueEnd_ = -1;
    QList<Place> places_;
};

} // namespace

// The widths come from the structure itself, so the same widths and the same number of items and
// extents give the same size, which `remapItemLocations` depends on. Throws when a value no longer
// fits its field.
QByteArray ISOBMFFDocument::ItemLocation::serialize() const {
    QByteArray out;
    const bool wide = version >= 2;
    out.append(char(version));
    out.append(char((flags >> 16) & 0xFF));
    out.append(char((flags >> 8) & 0xFF));
    out.append(char(flags & 0xFF));
    // Version 0 has no extent index, so its size is written as 0 whatever the structure holds.
    const int writtenIndexSize = version >= 1 ? indexSize : 0;
    // Two widths share a byte, one per nibble: an offset size of 4 and a length size of 8 give
    // 0x48.
    out.append(char(((offsetSize & 0x0F) << 4) | (lengthSize & 0x0F)));
    out.append(char(((baseOffsetSize & 0x0F) << 4) | (writtenIndexSize & 0x0F)));
    // Going through `appendSized` makes a count above 65535 throw in the 2-byte form instead of
    // wrapping; the extent counts below are guarded the same way.
    appendSized(out, quint64(items.size()), wide ? 4 : 2);
    for (const auto& item : items) {
        appendSized(out, item.id, wide ? 4 : 2);
        if (version >= 1)
            appendUInt16BE(out, quint16(item.constructionMethod & 0x0F));
        appendUInt16BE(out, item.dataReferenceIndex);
        appendSized(out, item.baseOffset, baseOffsetSize);
        appendSized(out, quint64(item.extents.size()), 2);
        for (const auto& extent : item.extents) {
            // The index is written exactly when the size byte announces it, so readers agree.
            appendSized(out, extent.index, writtenIndexSize);
            appendSized(out, extent.offset, offsetSize);
            appendSized(out, extent.length, lengthSize);
        }
    }
    return out;
}

// The payload is a source identifier, a 16-bit count and that many target identifiers. Returns
// nothing when the source is removed or no target is left, and the box unchanged when its source
// or count cannot be read. With 2-byte identifiers, 2 → {1, 3} without item 3 becomes 2 → {1},
// with a count of 1.
std::optional<Box> ISOBMFFDocument::filterItemReference(const Box& box, int idWidth, const QSet<quint32>& removed) {
    ByteReader reader(box.payload);
    const auto readId = [&] { return idWidth == 4 ? reader.readUInt32() : quint32(reader.readUInt16()); };
    quint32 from = 0;
    quint16 count = 0;
    try {
        from = readId();
        if (removed.contains(from))
            return std::nullopt;
        count = reader.readUInt16();
    } catch (const ByteReader::Failure&) {
        return box;
    }
    QList<quint32> kept;
    try {
        for (quint16 i = 0; i < count; ++i) {
            const quint32 to = readId();
            if (!removed.contains(to))
                kept.append(to);
        }
    } catch (const ByteReader::Failure&) {
        // The identifiers read so far are kept; a cut-off list loses its rest.
    }
    if (kept.isEmpty())
        return std::nullopt;
    Box result = box;
    QByteArray payload;
    appendBigEndian(payload, from, idWidth);
    // `kept` holds at most `count` entries, itself a 16-bit number, so the cast loses nothing.
    appendUInt16BE(payload, quint16(kept.size()));
    for (const quint32 to : std::as_const(kept))
        appendBigEndian(payload, to, idWidth);
    result.payload = payload;
    return result;
}

// Copies the surviving entries byte for byte, which leaves their property indexes as they were;
// they stay valid because the rebuild does not touch the property list. Returns nothing when the
// table is truncated or declares too many entries, and the caller then keeps the old payload.
std::optional<QByteArray> ISOBMFFDocument::filterItemProperties(QByteArrayView payload, const QSet<quint32>& removed) {
    try {
        ByteReader reader(payload.toByteArray());
        const quint8 version = reader.readUInt8();
        const QByteArray flags = reader.read(3);
        const quint32 entryCount = reader.readUInt32();
        if (entryCount > limits::maxItemPropertyAssociationEntries)
            return std::nullopt;
        const int idWidth = version == 0 ? 2 : 4;
        // The lowest flag bit selects 2-byte associations. A version 0 entry with three of them
        // takes 2 + 1 + 3 × 2 = 9 bytes.
        const int associationWidth = (quint8(flags.at(2)) & 1) ? 2 : 1;
        QByteArray entries;
        quint32 kept = 0;
        for (quint32 i = 0; i < entryCount; ++i) {
            const qint64 entryStart = reader.offset();
            const quint32 id = idWidth == 4 ? reader.readUInt32() : reader.readUInt16();
            const quint8 associations = reader.readUInt8();
            reader.skip(qint64(associations) * associationWidth);
            if (removed.contains(id))
                continue;
            entries.append(reader.bytes().sliced(entryStart, reader.offset() - entryStart));
            ++kept;
        }
        QByteArray out;
        out.append(char(version));
        out.append(flags);
        // The count is written after the loop has finished because it is the number of entries
        // kept, not the number read.
        appendUInt32BE(out, kept);
        out.append(entries);
        return out;
    } catch (const ByteReader::Failure&) {
        return std::nullopt;
    }
}

// Returns an edited copy and leaves `meta` alone. The "iloc" written here merely lacks the removed
// items: its offsets still describe the source file until `remapItemLocations` corrects them,
// which has to wait until the size of this box is settled.
Box ISOBMFFDocument::rebuildMetaBox(const QSet<quint32>& removed, const Box& meta, const ItemLocation& location) {
    if (!meta.children)
        throw HEIFError::noMetaBox();
    Box rebuilt = meta;
    QList<Box>& children = *rebuilt.children;

    if (Box* info = rebuilt.firstChild(u"iinf")) {
        QList<Box> kept;
        for (const auto& child : info->children.value_or(QList<Box>())) {
            try {
                const auto item = HEIFItem::parse(child);
                if (item && removed.contains(item->id))
                    continue;
            } catch (const ByteReader::Failure&) {
                // An entry that cannot be read is not ours to drop.
            }
            kept.append(child);
        }
        // The prologue is four bytes of version and flags followed by the entry count, so anything
        // shorter than five bytes cannot hold a count.
        if (info->prologue.size() < 5)
            throw HEIFError::malformedItemInfo();
        const bool version0 = info->prologue.at(0) == 0;
        if (version0 && kept.size() > 0xFFFF)
            throw HEIFError::malformedItemInfo();
        // Version and flags are kept and the count is written anew, in 2 bytes for version 0 and 4
        // otherwise. A stale count would make readers expect entries that are gone.
        QByteArray prologue = info->prologue.left(4);
        appendBigEndian(prologue, quint64(kept.size()), version0 ? 2 : 4);
        info->prologue = prologue;
        info->children = kept;
    }

    if (Box* locationBox = rebuilt.firstChild(u"iloc")) {
        ItemLocation remaining = location;
        remaining.items.removeIf([&](const ItemLocation::Item& item) { return removed.contains(item.id); });
        locationBox->payload = remaining.serialize();
    }

    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children.at(i).type != u"iref")
            continue;
        Box& references = children[i];
        // The version byte of the reference box sets the identifier width for all its children,
        // which do not state it themselves.
        const int width = !references.prologue.isEmpty() && references.prologue.at(0) != 0 ? 4 : 2;
        QList<Box> kept;
        for (const auto& child : references.children.value_or(QList<Box>())) {
            if (auto filtered = filterItemReference(child, width, removed))
                kept.append(std::move(*filtered));
        }
        // An empty reference box is taken out altogether. `references` points into `children` and
        // must not be used after the removal.
        if (kept.isEmpty())
            children.removeAt(i);
        else
            references.children = kept;
        // Leaving the loop here also means that the indexes shifted by `removeAt` are not walked
        // any further.
        break;
    }

    // Looked up only now, since removing the reference box may have moved its siblings within the
    // list.
    if (Box* properties = rebuilt.firstChild(u"iprp")) {
        if (Box* associations = properties->firstChild(u"ipma")) {
            if (auto payload = filterItemProperties(associations->payload, removed))
                associations->payload = *payload;
        }
    }
    return rebuilt;
}

// Expects `boxes` to be in the output layout already, with dropped boxes gone and tables at their
// final size, while the source ranges still describe the input. `remap` must have been built for
// that same layout. On failure it throws before the "iloc" payload is replaced.
void ISOBMFFDocument::remapItemLocations(const OffsetRemap& remap, const QSet<quint32>& removed, qint64 sourceLength) {
    const qsizetype metaIndex = firstTopLevelMeta(boxes);
    if (metaIndex < 0)
        throw HEIFError::noMetaBox();
    Box& meta = boxes[metaIndex];
    if (!meta.children || meta.children->isEmpty())
        throw HEIFError::noMetaBox();
    Box* locationBox = meta.firstChild(u"iloc");
    if (!locationBox)
        throw HEIFError::noMetaBox();

    // An extent of length 0 runs to the end of the file, before and after: it keeps its bytes only
    // when it runs to the end of the last top-level box, and that box is still the last one.
    const bool lastBoxEndsTheFile =
        !boxes.isEmpty() && boxes.last().sourceRange && boxes.last().sourceRange->upper == sourceLength;

    ItemLocation location = ItemLocation::parse(*locationBox);
    location.items.removeIf([&](const ItemLocation::Item& item) { return removed.contains(item.id); });
    QHash<qsizetype, ChildPlaces> containers; // by top-level position, made when first needed
    for (auto& item : location.items) {
        // Other construction methods do not count from the start of the file, so their offsets
        // hold as they are.
        if (item.constructionMethod != 0)
            continue;
        QList<qint64> moved;
        moved.reserve(item.extents.size());
        for (const auto& extent : std::as_const(item.extents)) {
            const Range data = placedExtent(item.baseOffset, extent, sourceLength);
            const auto mapped = remap.map(data.lower);
            if (!mapped)
                throw HEIFError::malformedItemLocation();
            // A remaining extent must stay one contiguous run: its last byte has to land exactly
            // where its first byte went plus its length, or it straddled a cut.
            if (data.length() > 0) {
                // Take a kept extent at 1000..1100 with 1040..1060 cut out of it: byte 1000 stays,
                // but byte 1099 lands at 1079. The distance is 79 instead of 99, so the removal is
                // refused.
                const auto mappedLast = remap.map(data.upper - 1);
                if (!mappedLast || *mappedLast - *mapped != data.length() - 1)
                    throw HEIFError::malformedItemLocation();
                if (extent.length == 0 && !lastBoxEndsTheFile)
                    throw HEIFError::malformedItemLocation();
                // A leaf's cuts are already part of the remap. For a container the remap knows
                // only the shift of the whole box, so movement among its children has to be
                // checked separately.
                const auto holder = topLevelBoxAt(boxes, data.lower);
                if (holder && boxes.at(*holder).children) {
                    auto places = containers.find(*holder);
                    if (places == containers.end())
                        places = containers.insert(*holder, ChildPlaces(boxes.at(*holder)));
                    if (!places->keepsInPlace(data))
                        throw HEIFError::malformedItemLocation();
                }
            }
            moved.append(*mapped);
        }
        // Encoders that point a base offset at the item's first byte (with extent offsets of 0)
        // are common; when the data moves below that base, the base follows it instead of
        // failing the removal. Its field only gets a smaller value, so the box keeps its size.
        if (!moved.isEmpty()) {
            // With base 5000 and extent offsets 0 and 300, data moving down by 1200 gives 3800 and
            // 4100: the base becomes 3800 and the offsets stay 0 and 300. With base 100 the base
            // would stay and the offsets would take the change.
            const qint64 lowest = *std::min_element(moved.cbegin(), moved.cend());
            if (quint64(lowest) < item.baseOffset)
                item.baseOffset = quint64(lowest);
        }
        // `moved` has one entry per extent, in order. The base is now no higher than the lowest of
        // them, so the unsigned subtraction cannot wrap.
        for (qsizetype i = 0; i < item.extents.size(); ++i)
            item.extents[i].offset = quint64(moved.at(i)) - item.baseOffset;
    }
    const QByteArray payload = location.serialize();
    // The remap was computed with the old size of this box. A different size would shift the boxes
    // behind it and make the offsets just written wrong.
    if (payload.size() != locationBox->payload.size())
        throw HEIFError::malformedItemLocation();
    locationBox->payload = payload;
}

// Returns the input unchanged when nothing remains to be removed. Otherwise file data is cut out,
// "idat" data is zeroed, and the output is assembled from the kept runs. Throws when a removed
// extent lies outside a single top-level payload or a kept item would lose bytes.
QByteArray ISOBMFFDocument::removingHEIFItems(const QSet<quint32>& ids, const QByteArray& file,
                                              const QSet<QString>& unrecognisedBoxTypes) {
    if (ids.isEmpty() && unrecognisedBoxTypes.isEmpty())
        return file;
    ISOBMFFDocument document(file);
    const qsizetype metaIndex = firstTopLevelMeta(document.boxes);
    if (metaIndex < 0)
        throw HEIFError::noMetaBox();
    const Box* locationBox = document.boxes.at(metaIndex).firstChild(u"iloc");
    if (!locationBox)
        throw HEIFError::noMetaBox();
    // Stays unfiltered and in source offsets to the end: it supplies the ranges to cut and, later,
    // the kept items to check against the zeroed ranges.
    const ItemLocation location = ItemLocation::parse(*locationBox);

    QSet<quint32> working = ids;
    // The primary item is exempt even when the caller names it; the other identifiers are still
    // removed, and no error is raised.
    if (const auto primary = primaryItem(document.boxes.at(metaIndex)))
        working.remove(*primary);
    QSet<qsizetype> dropped;
    if (!unrecognisedBoxTypes.isEmpty()) {
        for (const qsizetype i : document.heifUnrecognisedBoxes(file)) {
            // A box has to be both unrecognised and of a named type, so naming a type does not
            // drop a box the document recognises.
            if (unrecognisedBoxTypes.contains(document.boxes.at(i).type))
                dropped.insert(i);
        }
    }
    if (working.isEmpty() && dropped.isEmpty())
        return file;

    const Box* itemDataBox = document.boxes.at(metaIndex).firstChild(u"idat");
    const qint64 itemDataLength = itemDataBox ? itemDataBox->payload.size() : 0;
    ExcisionTable excisions;
    QList<Range> itemDataZeroes;
    for (const auto& item : location.items) {
        if (!working.contains(item.id))
            continue;
        for (const auto& extent : item.extents) {
            if (item.constructionMethod == 1) {
                // These bytes are zeroed rather than cut, because the offsets of other items in
                // "idat" are not remapped and would point at the wrong data if the box shrank.
                itemDataZeroes.append(placedExtent(item.baseOffset, extent, itemDataLength));
                continue;
            }
            if (item.constructionMethod >= 2)
                throw HEIFError::unsupportedConstruction(item.constructionMethod);
            const Range range = placedExtent(item.baseOffset, extent, file.size());
            const auto holder = topLevelHolder(document.boxes, range);
            if (!holder)
                throw HEIFError::malformedItemLocation();
            // Cuts are stored relative to the payload: with a payload starting at 1016, an extent
            // at 1500..1700 becomes 484..684.
            const qint64 relative = range.lower - *document.boxes.at(*holder).sourcePayloadStart;
            excisions[*holder].append(Range{relative, relative + range.length()});
        }
    }

    if (!working.isEmpty())
        document.boxes[metaIndex] = rebuildMetaBox(working, document.boxes.at(metaIndex), location);

    if (!itemDataZeroes.isEmpty()) {
        // Looked up again because the rebuild replaced the meta box, and `itemDataBox` pointed
        // into the old one.
        if (Box* itemData = document.boxes[metaIndex].firstChild(u"idat")) {
            QByteArray& payload = itemData->payload;
            QList<Range> zeroes;
            for (const auto& range : std::as_const(itemDataZeroes)) {
                const qint64 lower = std::clamp<qint64>(range.lower, 0, payload.size());
                const qint64 upper = std::clamp<qint64>(range.upper, lower, payload.size());
                if (upper > lower)
                    zeroes.append(Range{lower, upper});
            }
            // Merging leaves the ranges sorted and disjoint, which the binary search below
            // requires.
            zeroes = mergedExcisions(zeroes);
            // A kept item whose bytes share a zeroed range would lose them silently.
            for (const auto& item : location.items) {
                if (working.contains(item.id) || item.constructionMethod != 1)
                    continue;
                for (const auto& extent : item.extents) {
                    const auto kept = extent.range(item.baseOffset, payload.size());
                    const qint64 upper = kept ? std::min<qint64>(kept->upper, payload.size()) : 0;
                    // An extent that is empty or lies beyond the payload has no bytes to lose.
                    if (!kept || kept->lower >= upper)
                        continue;
                    // Finds the first zeroed range ending after the kept data starts. With zeroes
                    // at 10..20 and 40..60, kept data at 20..45 meets the second and throws, while
                    // 20..40 merely touches it and passes.
                    const auto after = std::partition_point(
                        zeroes.cbegin(), zeroes.cend(), [&](const Range& zero) { return zero.upper <= kept->lower; });
                    if (after != zeroes.cend() && after->lower < upper)
                        throw HEIFError::malformedItemLocation();
                }
            }
            for (const auto& range : std::as_const(zeroes))
                std::fill(payload.begin() + range.lower, payload.begin() + range.upper, '\0');
        }
    }

    // Cut payloads are not assembled on their own: the remap only needs their new lengths, and
    // their kept runs are copied once, straight into the output. That keeps removal to a single
    // copy of the file.
    ExcisionTable merged;
    QMap<qsizetype, QList<Range>> keptRuns;
    // `layout` and `kept` run in parallel. `kept` has the full payloads to copy from; `layout` has
    // the shortened ones, whose size and header are right but whose bytes are not the output's.
    QList<Box> layout;
    QList<Box> kept;
    for (qsizetype i = 0; i < document.boxes.size(); ++i) {
        if (dropped.contains(i))
            continue;
        const Box& box = document.boxes.at(i);
        // `excisions` is keyed by source index, `merged` and `keptRuns` by output position. If box
        // 1 is dropped, the cuts of box 3 are stored under 2.
        const qsizetype position = kept.size();
        kept.append(box);
        layout.append(box);
        const auto cuts = excisions.constFind(i);
        if (cuts == excisions.cend())
            continue;
        const QList<Range> ranges = mergedExcisions(*cuts);
        merged.insert(position, ranges);
        // A container is written from its children, so there is no single payload to cut a range
        // from.
        if (box.children)
            throw HEIFError::malformedItemLocation();
        const qint64 size = box.payload.size();
        QList<Range> runs;
        qint64 cursor = 0;
        qint64 keptLength = 0;
        for (const auto& range : ranges) {
            const qint64 lower = std::clamp<qint64>(range.lower, 0, size);
            const qint64 upper = std::clamp<qint64>(range.upper, lower, size);
            if (cursor < lower) {
                runs.append(Range{cursor, lower});
                keptLength += lower - cursor;
            }
            cursor = upper;
        }
        // The tail after the last cut may be empty. A payload of 1000 bytes with cuts 100..200 and
        // 500..1000 gives runs 0..100, 200..500 and 1000..1000, and a kept length of 400.
        runs.append(Range{cursor, size});
        keptLength += size - cursor;
        keptRuns.insert(position, runs);
        // Stands in for the cut payload's length without allocating it.
        layout.last().payload = sharedSlice(box.payload, 0, keptLength);
    }
    document.boxes = std::move(kept);

    const OffsetRemap remap = OffsetRemap::build(merged, layout);
    // Runs on `document`, not on `layout`, whose meta box keeps the old offsets. The sizes still
    // agree because the location box may not change size.
    document.remapItemLocations(remap, working, file.size());

    qint64 total = 0;
    for (const auto& box : std::as_const(layout))
        total += box.encodedSize();
    QByteArray out;
    out.reserve(total);
    for (qsizetype i = 0; i < document.boxes.size(); ++i) {
        const Box& box = document.boxes.at(i);
        const auto runs = keptRuns.constFind(i);
        if (runs == keptRuns.cend()) {
            box.write(out);
            continue;
        }
        // The header comes from `layout` so that its size field states the shortened length; the
        // document's own box would announce the uncut one.
        layout.at(i).writeHeader(out);
        for (const auto& run : *runs)
            out.append(QByteArrayView(box.payload).sliced(run.lower, run.length()));
    }
    return out;
}

// Leaves every box size and offset alone, which is why the new bytes must fit the old extent.
// Requires construction method 0, a single extent and a top-level leaf box around it; an unknown
// item is reported as an unsupported construction.
QByteArray ISOBMFFDocument::replacingHEIFItemPayload(quint32 id, const QByteArray& replacement,
                                                     const QByteArray& file) {
    ISOBMFFDocument document(file);
    const Box* meta = document.itemMetaBox();
    const Box* locationBox = meta ? meta->firstChild(u"iloc") : nullptr;
    if (!locationBox)
        throw HEIFError::noMetaBox();
    const ItemLocation location = ItemLocation::parse(*locationBox);
    const ItemLocation::Item* item = location.item(id);
    if (!item)
        throw HEIFError::unsupportedConstruction(0);
    if (item->constructionMethod != 0)
        throw HEIFError::unsupportedConstruction(item->constructionMethod);
    if (item->extents.size() != 1)
        throw HEIFError::unsupportedConstruction(0);
    const ItemLocation::Extent& extent = item->extents.first();
    if (extent.length != 0 && quint64(replacement.size()) > extent.length)
        throw HEIFError::offsetTooLargeForField();
    const Range range = placedExtent(item->baseOffset, extent, file.size());
    // Also covers an extent of length 0, which the check above lets through: its room is known
    // only once it has been placed against the end of the file.
    if (replacement.size() > range.length())
        throw HEIFError::offsetTooLargeForField();
    const auto holder = topLevelHolder(document.boxes, range);
    if (!holder)
        throw HEIFError::malformedItemLocation();
    Box& box = document.boxes[*holder];
    if (box.children)
        throw HEIFError::malformedItemLocation();
    const qint64 at = range.lower - *box.sourcePayloadStart;
    // The non-const `data()` gives the payload its own copy if it is shared, so the caller's
    // `file` is not written to.
    char* target = box.payload.data() + at;
    std::copy(replacement.cbegin(), replacement.cend(), target);
    // The location table still states the old length, so the rest is cleared: 3500 new bytes in a
    // 4000-byte extent leave 500 zeroes instead of the tail of the old data.
    std::fill(target + replacement.size(), target + range.length(), '\0');
    return document.serialize();
}

} // namespace moltra
