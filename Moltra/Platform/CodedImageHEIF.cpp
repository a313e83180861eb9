#include "Moltra/Platform/ImageBackends.h"

#include "Moltra/Platform/Limits.h"

#include <QHash>
#include <QSet>
#include <QtEndian>

// The primary image of a HEIF file as libheif decodes it, found by the image layer's own box
// walker: the primary item, the items it is derived from (grid tiles, overlay and identity
// inputs) and the auxiliary images of any of them (alpha, depth), each with its item entry, every
// property associated with it, and the bytes its extents address, wherever the file holds them;
// the references among them; the file type and handler boxes. Cleaning removes other items (Exif,
// XMP), shifts the media data and writes the item locations again, so what is compared is what
// the locations resolve to. Anything this walker cannot read with certainty (a second meta box, a
// second location box, field sizes libheif reads otherwise, data of the primary image in another
// file or built from other items, codings it does not know) proves nothing.
namespace moltra::backends {
namespace {

QList<ImageLayerBox> boxesOf(QByteArrayView data) {
    bool complete = false;
    QList<ImageLayerBox> boxes = imageLayerBoxes(data, &complete);
    if (!complete)
        return {};
    return boxes;
}

// The one box of `type` in a list; nothing when there is none or more than one.
std::optional<ImageLayerBox> single(const QList<ImageLayerBox>& boxes, QByteArrayView type, bool* duplicate) {
    std::optional<ImageLayerBox> found;
    for (const ImageLayerBox& box : boxes) {
        if (box.type != type)
            continue;
        if (found)
            *duplicate = true;
        found = box;
    }
    return found;
}

// A bounded big-endian reader whose failure sticks.
class Reader {
public:
    explicit Reader(QByteArrayView data) : data_(data) {}
    quint64 read(int bytes) {
        if (bytes == 0)
            return 0;
        if (failed_ || bytes < 0 || bytes > 8 || data_.size() - at_ < bytes) {
            failed_ = true;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | quint8(data_[at_ + i]);
        at_ += bytes;
        return value;
    }
    QByteArrayView take(qsizetype bytes) {
        if (failed_ || bytes < 0 || data_.size() - at_ < bytes) {
            failed_ = true;
            return {};
        }
        at_ += bytes;
        return data_.sliced(at_ - bytes, bytes);
    }
    qsizetype left() const { return data_.size() - at_; }
    bool failed() const { return failed_; }

private:
    QByteArrayView data_;
    qsizetype at_ = 0;
    bool failed_ = false;
};

struct Extent {
    qint64 offset = 0;
    qint64 length = 0; // 0: to the end of the data
};

struct Location {
    int method = 0; // 0: in the file, 1: in "idat"
    QList<Extent> extents;
};

struct Reference {
    QByteArrayView type;
    quint32 from = 0;
    QList<quint32> to;
};

struct Meta {
    QByteArrayView fileType;
    QByteArrayView handler;
    QByteArrayView itemData; // "idat"
    quint32 primary = 0;
    QHash<quint32, ImageLayerBox> entries; // "infe" by item
    QHash<quint32, Location> locations;
    QList<ImageLayerBox> properties;
    QHash<quint32, QList<std::pair<bool, int>>> associations; // essential, 1-based property index
    QList<Reference> references;
    QSet<quint32> elsewhere; // items whose data is in another file or built from other items
};

// The format allows fields of 0, 4 or 8 bytes; libheif reads no bytes for any other size.
bool isFieldSize(int size) { return size == 0 || size == 4 || size == 8; }

// The entries of a data reference box ("dref") that say their data is in this file (flag 1), by
// their 1-based index. libheif reads every item from this file whatever its index names, so an
// item is followed only where both agree.
QSet<quint64> selfContainedReferences(QByteArrayView dataInformation) {
    QSet<quint64> out;
    bool duplicate = false;
    const std::optional<ImageLayerBox> references = single(boxesOf(dataInformation), "dref", &duplicate);
    if (!references || duplicate || references->body.size() < 8)
        return out;
    quint64 index = 0;
    for (const ImageLayerBox& entry : boxesOf(references->body.sliced(8))) {
        ++index;
        if ((entry.type == "url " || entry.type == "urn ") && entry.body.size() >= 4 && (quint8(entry.body[3]) & 1))
            out.insert(index);
    }
    return out;
}

// Items whose data this walker does not follow (in another file, or built from other items) are
// only noted: libheif reads an item's data only when it decodes it or reads it as metadata.
bool readLocations(QByteArrayView body, Meta& meta, const QSet<quint64>& inThisFile) {
    Reader r(body);
    const int version = int(r.read(1));
    r.read(3);
    const int sizes = int(r.read(2));
    const int offsetSize = sizes >> 12;
    const int lengthSize = (sizes >> 8) & 15;
    const int baseSize = (sizes >> 4) & 15;
    const int indexSize = version == 1 || version == 2 ? sizes & 15 : 0;
    // libheif 1.15 reads an extent's index only in version 2: in version 1 it reads every extent
    // after the first from the wrong place.
    if (version > 2 || !isFieldSize(offsetSize) || !isFieldSize(lengthSize) || !isFieldSize(baseSize)
        || !isFieldSize(indexSize) || (version == 1 && indexSize != 0))
        return false;
    const qint64 items = qint64(r.read(version < 2 ? 2 : 4));
    if (items > limits::maxItemLocationItems)
        return false;
    qint64 extents = 0;
    for (qint64 i = 0; i < items && !r.failed(); ++i) {
        const quint32 item = quint32(r.read(version < 2 ? 2 : 4));
        Location location;
        if (version == 1 || version == 2)
            location.method = int(r.read(2) & 15);
        const quint64 dataReference = r.read(2);
        const quint64 base = r.read(baseSize);
        const qint64 count = qint64(r.read(2));
        extents += count;
        if (count > limits::maxItemLocationExtentsPerItem || extents > limits::maxItemLocationExtents)
            return false;
        for (qint64 e = 0; e < count && !r.failed(); ++e) {
            r.read(indexSize);
            const quint64 offset = r.read(offsetSize);
            const quint64 length = r.read(lengthSize);
            if (base > quint64(INT64_MAX) || offset > quint64(INT64_MAX) - base || length > quint64(INT64_MAX))
                return false;
            location.extents.append({qint64(base + offset), qint64(length)});
        }
        // Data in another file, or built from other items, is not followed.
        if (meta.locations.contains(item) || meta.elsewhere.contains(item))
            return false;
        if ((dataReference != 0 && !inThisFile.contains(dataReference)) || location.method > 1) {
            meta.elsewhere.insert(item);
            continue;
        }
        meta.locations.insert(item, location);
    }
    return !r.failed();
}

bool readEntries(QByteArrayView body, Meta& meta) {
    Reader r(body);
    const int version = int(r.read(1));
    r.read(3);
    r.read(version == 0 ? 2 : 4);
    if (r.failed())
        return false;
    for (const ImageLayerBox& entry : boxesOf(body.sliced(body.size() - r.left()))) {
        if (entry.type != "infe")
            continue;
        Reader e(entry.body);
        const int entryVersion = int(e.read(1));
        e.read(3);
        if (entryVersion < 2)
            continue; // no item type: never an image this walker follows
        const quint32 item = quint32(e.read(entryVersion == 2 ? 2 : 4));
        if (e.failed() || meta.entries.contains(item))
            return false;
        meta.entries.insert(item, entry);
    }
    return true;
}

bool readProperties(QByteArrayView body, Meta& meta) {
    bool duplicate = false;
    const QList<ImageLayerBox> children = boxesOf(body);
    const std::optional<ImageLayerBox> container = single(children, "ipco", &duplicate);
    const std::optional<ImageLayerBox> associations = single(children, "ipma", &duplicate);
    if (!container || !associations || duplicate)
        return false;
    meta.properties = boxesOf(container->body);
    Reader r(associations->body);
    const int version = int(r.read(1));
    const bool wide = (r.read(3) & 1) != 0;
    const qint64 count = qint64(r.read(4));
    if (count > limits::maxItemPropertyAssociationEntries)
        return false;
    for (qint64 i = 0; i < count && !r.failed(); ++i) {
        const quint32 item = quint32(r.read(version < 1 ? 2 : 4));
        const int n = int(r.read(1));
        QList<std::pair<bool, int>> list;
        for (int a = 0; a < n && !r.failed(); ++a) {
            const quint64 value = r.read(wide ? 2 : 1);
            const quint64 essential = wide ? 0x8000 : 0x80;
            list.append({(value & essential) != 0, int(value & (essential - 1))});
        }
        if (meta.associations.contains(item))
            return false;
        meta.associations.insert(item, list);
    }
    return !r.failed();
}

bool readReferences(QByteArrayView body, Meta& meta) {
    Reader r(body);
    const int version = int(r.read(1));
    r.read(3);
    if (r.failed() || version > 1)
        return false;
    bool complete = false;
    const QList<ImageLayerBox> boxes = imageLayerBoxes(body.sliced(4), &complete);
    if (!complete)
        return false;
    for (const ImageLayerBox& box : boxes) {
        // libheif reads each reference from where the last one's items end, not by the box
        // sizes, so a box holding more than its items (or a user type) hides further references.
        if (box.type == "uuid")
            return false;
        Reader b(box.body);
        Reference reference{box.type, quint32(b.read(version == 0 ? 2 : 4)), {}};
        const int count = int(b.read(2));
        for (int i = 0; i < count && !b.failed(); ++i)
            reference.to.append(quint32(b.read(version == 0 ? 2 : 4)));
        if (b.failed() || b.left() != 0)
            return false;
        meta.references.append(reference);
    }
    return true;
}

// Unless `exact`, the item references are left unread, whatever they hold.
std::optional<Meta> readMeta(QByteArrayView file, bool exact = true) {
    bool duplicate = false;
    const QList<ImageLayerBox> top = imageLayerBoxes(file);
    const std::optional<ImageLayerBox> fileType = single(top, "ftyp", &duplicate);
    const std::optional<ImageLayerBox> meta = single(top, "meta", &duplicate);
    if (!fileType || !meta || duplicate || meta->body.size() < 4)
        return std::nullopt;
    const QList<ImageLayerBox> children = boxesOf(meta->body.sliced(4));
    const auto handler = single(children, "hdlr", &duplicate);
    const auto primary = single(children, "pitm", &duplicate);
    const auto locations = single(children, "iloc", &duplicate);
    const auto entries = single(children, "iinf", &duplicate);
    const auto properties = single(children, "iprp", &duplicate);
    const auto references = single(children, "iref", &duplicate);
    const auto itemData = single(children, "idat", &duplicate);
    const auto dataInformation = single(children, "dinf", &duplicate);
    if (duplicate || !handler || !primary || !locations || !entries || !properties)
        return std::nullopt;

    Meta out;
    out.fileType = fileType->whole;
    out.handler = handler->whole;
    if (itemData)
        out.itemData = itemData->body;
    Reader p(primary->body);
    const int version = int(p.read(1));
    p.read(3);
    out.primary = quint32(p.read(version == 0 ? 2 : 4));
    const QSet<quint64> inThisFile = dataInformation ? selfContainedReferences(dataInformation->body) : QSet<quint64>();
    if (p.failed() || !readLocations(locations->body, out, inThisFile) || !readEntries(entries->body, out)
        || !readProperties(properties->body, out) || (exact && references && !readReferences(references->body, out)))
        return std::nullopt;
    return out;
}

// The item's type, from its entry.
QByteArrayView itemType(const Meta& meta, quint32 item) {
    const auto it = meta.entries.constFind(item);
    if (it == meta.entries.cend())
        return {};
    const qsizetype at = 4 + (quint8(it->body[0]) == 2 ? 2 : 4) + 2;
    return it->body.size() >= at + 4 ? it->body.sliced(at, 4) : QByteArrayView();
}

// Codings libheif decodes and the derivations it composes; anything else proves nothing here.
bool followed(QByteArrayView type) {
    return type == "hvc1" || type == "av01" || type == "grid" || type == "iden" || type == "iovl";
}

// What one file gives the decoder of its primary image: a description that must be equal as it is,
// and the data of every item, in order, whose lengths the description holds.
struct PrimaryImage {
    quint32 item = 0;
    QByteArray description;
    QByteArray properties; // each property the description names, once, in the order first named
    QList<QByteArrayView> data;
    QSize size;
    QSet<QByteArray> codings;
};

void appendNumber(QByteArray& out, qint64 value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

void appendBytes(QByteArray& out, QByteArrayView bytes) {
    appendNumber(out, bytes.size());
    out.append(bytes);
}

std::optional<PrimaryImage> primaryImage(QByteArrayView file) {
    const std::optional<Meta> meta = readMeta(file);
    if (!meta)
        return std::nullopt;

    // The primary item, what it is derived from, and the auxiliary images of each, each once.
    QHash<quint32, QList<qsizetype>> derivedFrom;
    QHash<quint32, QList<quint32>> auxiliaries;
    for (qsizetype i = 0; i < meta->references.size(); ++i) {
        const Reference& reference = meta->references[i];
        if (reference.type == "dimg")
            derivedFrom[reference.from].append(i);
        else if (reference.type == "auxl")
            for (quint32 to : reference.to)
                auxiliaries[to].append(reference.from);
    }
    QList<quint32> items{meta->primary};
    QSet<quint32> included{meta->primary};
    for (qsizetype i = 0; i < items.size(); ++i) {
        QList<quint32> next;
        for (qsizetype r : derivedFrom.value(items[i]))
            next.append(meta->references[r].to);
        next.append(auxiliaries.value(items[i]));
        for (quint32 item : std::as_const(next)) {
            if (!included.contains(item)) {
                included.insert(item);
                items.append(item);
            }
        }
    }

    PrimaryImage out;
    out.item = meta->primary;
    appendBytes(out.description, meta->fileType);
    appendBytes(out.description, meta->handler);
    qint64 total = 0;
    qsizetype primaryRuns = 0;
    // Many items may name one property many times: the description names it by the order of its
    // first naming, and its bytes are compared once.
    QHash<int, qint64> propertyOrder;
    for (quint32 item : std::as_const(items)) {
        const QByteArrayView type = itemType(*meta, item);
        const auto location = meta->locations.constFind(item);
        if (!followed(type) || location == meta->locations.cend())
            return std::nullopt;
        if (type == "hvc1" || type == "av01")
            out.codings.insert(type.toByteArray());
        appendNumber(out.description, item);
        appendBytes(out.description, meta->entries.value(item).whole);
        const QList<std::pair<bool, int>> associations = meta->associations.value(item);
        appendNumber(out.description, associations.size());
        for (const auto& [essential, index] : associations) {
            if (index > meta->properties.size())
                return std::nullopt;
            // Index 0 names no property; libheif passes over it.
            if (index == 0) {
                appendNumber(out.description, essential);
                appendNumber(out.description, -1);
                continue;
            }
            auto order = propertyOrder.constFind(index);
            if (order == propertyOrder.cend()) {
                order = propertyOrder.insert(index, propertyOrder.size());
                appendBytes(out.properties, meta->properties[index - 1].whole);
            }
            appendNumber(out.description, essential);
            appendNumber(out.description, *order);
        }
        const QByteArrayView source = location->method == 0 ? file : meta->itemData;
        qint64 length = 0;
        for (const Extent& extent : location->extents) {
            const qint64 size = extent.length == 0 ? source.size() - extent.offset : extent.length;
            if (extent.offset > source.size() || size < 0 || size > source.size() - extent.offset)
                return std::nullopt;
            out.data.append(source.sliced(extent.offset, size));
            length += size;
        }
        // Items may share bytes, but together never cost more than reading the file.
        total += length;
        if (total > file.size())
            return std::nullopt;
        appendNumber(out.description, length);
        if (item == meta->primary)
            primaryRuns = out.data.size();
    }
    // References among them, in file order, but for metadata describing an item ("cdsc") and
    // thumbnails ("thmb"), which the decoder never reads and cleaning removes.
    for (const Reference& reference : meta->references) {
        if (reference.type == "cdsc" || reference.type == "thmb")
            continue;
        bool touches = included.contains(reference.from);
        for (quint32 to : reference.to)
            touches = touches || included.contains(to);
        if (!touches)
            continue;
        appendBytes(out.description, reference.type);
        appendNumber(out.description, reference.from);
        for (quint32 to : reference.to)
            appendNumber(out.description, to);
    }

    // The declared size: the primary item's "ispe", which a grid's own output size must match.
    for (const auto& [essential, index] : meta->associations.value(meta->primary)) {
        if (index == 0)
            continue;
        const ImageLayerBox& property = meta->properties[index - 1];
        if (property.type == "ispe" && property.body.size() >= 12) {
            out.size = QSize(qFromBigEndian<qint32>(property.body.data() + 4),
                             qFromBigEndian<qint32>(property.body.data() + 8));
            break;
        }
    }
    if (!out.size.isValid() || out.size.isEmpty())
        return std::nullopt;
    if (itemType(*meta, meta->primary) == "grid") {
        // The descriptor's first bytes, however its extents cut them.
        QByteArray grid;
        for (qsizetype i = 0; i < primaryRuns && grid.size() < 12; ++i)
            grid += out.data[i].first(std::min<qsizetype>(out.data[i].size(), 12 - grid.size()));
        const bool wide = grid.size() >= 2 && (quint8(grid[1]) & 1) != 0;
        if (grid.size() < (wide ? 12 : 8))
            return std::nullopt;
        const QSize output =
            wide ? QSize(qFromBigEndian<qint32>(grid.data() + 4), qFromBigEndian<qint32>(grid.data() + 8))
                 : QSize(qFromBigEndian<quint16>(grid.data() + 4), qFromBigEndian<quint16>(grid.data() + 6));
        if (output != out.size)
            return std::nullopt;
    }
    return out;
}

// The bytes an item's extents address, joined (one extent is not copied: the result then refers
// to `file`); nothing when they leave the file or its "idat", or when `budget` (bytes still to read
// across all items) runs out.
std::optional<QByteArray> itemBytes(QByteArrayView file, const Meta& meta, const Location& location, qint64& budget) {
    const QByteArrayView source = location.method == 0 ? file : meta.itemData;
    QList<QByteArrayView> runs;
    for (const Extent& extent : location.extents) {
        const qint64 size = extent.length == 0 ? source.size() - extent.offset : extent.length;
        if (extent.offset > source.size() || size < 0 || size > source.size() - extent.offset || size > budget)
            return std::nullopt;
        budget -= size;
        runs.append(source.sliced(extent.offset, size));
    }
    if (runs.size() == 1)
        return QByteArray::fromRawData(runs.first().data(), runs.first().size());
    QByteArray out;
    for (const QByteArrayView run : runs)
        out.append(run);
    return out;
}

// Every sequence header among AV1 open bitstream units, each handed to `found`, and the number of
// frames; false when a header cannot be read.
template <typename Found>
bool readAV1Units(QByteArrayView units, Found found, qint64& frames) {
    qsizetype at = 0;
    while (at < units.size()) {
        const quint8 header = quint8(units[at++]);
        const int type = (header >> 3) & 15;
        if (header & 4)
            ++at; // extension
        if (at > units.size())
            return false;
        qint64 size = units.size() - at;
        if (header & 2) {
            quint64 value = 0;
            int i = 0;
            for (; i < 8 && at < units.size(); ++i) {
                const quint8 byte = quint8(units[at++]);
                value |= quint64(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80))
                    break;
            }
            if (i == 8 || value > quint64(std::max<qsizetype>(0, units.size() - at)))
                return false;
            size = qint64(value);
        }
        if (type == 1) {
            const std::optional<CodedPictureHeader> sequence = av1SequenceHeader(units.sliced(at, size));
            if (!sequence)
                return false;
            found(*sequence);
        }
        frames += type == 3 || type == 6 ? 1 : 0; // a frame header, alone or with its tiles
        at += size;
    }
    return true;
}

// Whether two lists of byte runs hold the same bytes end to end, however the runs are cut.
bool sameRuns(const QList<QByteArrayView>& first, const QList<QByteArrayView>& second) {
    qsizetype i = 0, j = 0, at = 0, bt = 0;
    for (;;) {
        while (i < first.size() && at == first[i].size()) {
            ++i;
            at = 0;
        }
        while (j < second.size() && bt == second[j].size()) {
            ++j;
            bt = 0;
        }
        if (i == first.size() || j == second.size())
            return i == first.size() && j == second.size();
        const qsizetype n = std::min(first[i].size() - at, second[j].size() - bt);
        if (first[i].sliced(at, n) != second[j].sliced(bt, n))
            return false;
        at += n;
        bt += n;
    }
}

} // namespace

QList<ImageLayerBox> imageLayerBoxes(QByteArrayView data, bool* complete) {
    QList<ImageLayerBox> boxes;
    qsizetype at = 0;
    while (data.size() - at >= 8 && boxes.size() < limits::maxImageLayerBoxesPerList) {
        quint64 size = qFromBigEndian<quint32>(data.data() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (data.size() - at < 16)
                break;
            size = qFromBigEndian<quint64>(data.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(data.size() - at);
        }
        if (size < quint64(header) || size > quint64(data.size() - at))
            break;
        boxes.append({data.sliced(at + 4, 4), data.sliced(at + header, qsizetype(size) - header),
                      data.sliced(at, qsizetype(size))});
        at += qsizetype(size);
    }
    if (complete)
        *complete = at == data.size();
    return boxes;
}

std::optional<QSize> sameCodedHEIF(const QByteArray& first, const QByteArray& second) {
    const std::optional<PrimaryImage> a = primaryImage(first);
    const std::optional<PrimaryImage> b = primaryImage(second);
    if (!a || !b || a->description != b->description || a->properties != b->properties || !sameRuns(a->data, b->data))
        return std::nullopt;
    // libheif must find the same primary item and size in both, and decode every coding used.
    for (const QByteArray& coding : a->codings)
        if (!heifDecodes(coding))
            return std::nullopt;
    const std::optional<HEIFPrimary> pa = heifPrimary(first);
    const std::optional<HEIFPrimary> pb = heifPrimary(second);
    if (!pa || !pb || *pa != *pb || pa->item != a->item || pa->size != a->size)
        return std::nullopt;
    return a->size;
}

qint64 HEIFDecodeDemand::bytes() const {
    const qint64 further = std::clamp<qint64>(pictures - 1, 0, limits::maxHEIFPicturesHeld);
    return pixels * (highBitDepth ? limits::heifDecodeBytesPerDeepPixel : limits::heifDecodeBytesPerPixel)
           + (alpha ? pixels * limits::heifDecodeBytesPerAlphaPixel : 0)
           + further * pixels * (highBitDepth ? 2 : 1) * limits::heifDecodeBytesPerFurtherPicturePixel;
}

// Every size the file declares for a picture any decode of it makes: each "ispe"; each sequence
// header the decoders read, in a coding's configuration or in an item's own data; the output of
// each grid and overlay. All items count, not only the primary image's, so the references are not
// read: none that libheif reads differently from this walker can reach a larger picture.
std::optional<HEIFDecodeDemand> heifDecodeDemand(QByteArrayView file) {
    const std::optional<Meta> meta = readMeta(file, /*exact=*/false);
    if (!meta)
        return std::nullopt;
    HEIFDecodeDemand demand;
    const auto declare = [&demand](qint64 width, qint64 height, int depth) {
        // Sides past 2^24 are no picture a decoder could hold; the product must not overflow.
        width = std::clamp<qint64>(width, 0, qint64(1) << 24);
        height = std::clamp<qint64>(height, 0, qint64(1) << 24);
        demand.pixels = std::max(demand.pixels, width * height);
        demand.highBitDepth = demand.highBitDepth || depth > 8;
    };
    const auto declareSequence = [&declare](const CodedPictureHeader& header) {
        declare(header.width, header.height, header.bitDepth);
    };
    // An HEVC unit: false when it is a sequence parameter set that cannot be read.
    const auto readHEVCUnit = [&declareSequence](QByteArrayView unit) {
        if (unit.isEmpty() || ((quint8(unit[0]) >> 1) & 0x3F) != 33)
            return true;
        const std::optional<CodedPictureHeader> sequence = hevcSequenceHeader(unit);
        if (sequence)
            declareSequence(*sequence);
        return bool(sequence);
    };

    // The length field before each HEVC unit in an item's data, by the index of its configuration.
    QHash<int, int> unitLengthBytes;
    for (qsizetype i = 0; i < meta->properties.size(); ++i) {
        const ImageLayerBox& property = meta->properties[i];
        Reader r(property.body);
        if (property.type == "ispe") {
            r.read(4);
            const qint64 width = qint64(r.read(4));
            const qint64 height = qint64(r.read(4));
            if (!r.failed())
                declare(width, height, 8);
        } else if (property.type == "pixi") {
            r.read(4);
            const int channels = int(r.read(1));
            for (int c = 0; c < channels && !r.failed(); ++c)
                declare(0, 0, int(r.read(1)));
        } else if (property.type == "hvcC") {
            r.take(17);
            declare(0, 0, 8 + int(r.read(1) & 7));
            declare(0, 0, 8 + int(r.read(1) & 7));
            r.read(2);
            unitLengthBytes.insert(int(i) + 1, int(r.read(1) & 3) + 1);
            const int arrays = int(r.read(1));
            for (int a = 0; a < arrays && !r.failed(); ++a) {
                r.read(1);
                const int units = int(r.read(2));
                for (int u = 0; u < units && !r.failed(); ++u) {
                    if (!readHEVCUnit(r.take(qsizetype(r.read(2)))))
                        return std::nullopt;
                }
            }
            if (r.failed())
                return std::nullopt;
        } else if (property.type == "av1C") {
            if (property.body.size() < 4)
                return std::nullopt;
            declare(0, 0, (quint8(property.body[2]) & 0x40) ? 10 : 8);
            qint64 frames = 0;
            if (!readAV1Units(property.body.sliced(4), declareSequence, frames))
                return std::nullopt;
        }
    }

    // Every auxiliary image (alpha, depth) names its kind in a property of its own.
    for (const ImageLayerBox& property : meta->properties)
        demand.alpha = demand.alpha || property.type == "auxC";

    // Sequence headers in an item's data and derived outputs, read at most once over the file's size.
    qint64 budget = file.size();
    for (auto it = meta->entries.cbegin(); it != meta->entries.cend(); ++it) {
        const QByteArrayView type = itemType(*meta, it.key());
        if (type != "hvc1" && type != "av01" && type != "grid" && type != "iovl")
            continue;
        // Data built from other items could hold a sequence header this walker never reads.
        if (meta->elsewhere.contains(it.key()))
            return std::nullopt;
        const auto location = meta->locations.constFind(it.key());
        if (location == meta->locations.cend())
            continue; // no data: libheif cannot decode it either
        const std::optional<QByteArray> data = itemBytes(file, *meta, *location, budget);
        if (!data)
            return std::nullopt;
        Reader r(*data);
        if (type == "grid" || type == "iovl") {
            r.read(1);
            const int fieldBytes = (r.read(1) & 1) ? 4 : 2;
            r.read(type == "grid" ? 2 : 8); // rows and columns; or the canvas fill
            const qint64 width = qint64(r.read(fieldBytes));
            const qint64 height = qint64(r.read(fieldBytes));
            if (!r.failed())
                declare(width, height, 8);
        } else if (type == "hvc1") {
            int lengthBytes = 4;
            for (const auto& [essential, index] : meta->associations.value(it.key()))
                lengthBytes = unitLengthBytes.value(index, lengthBytes);
            qint64 pictures = 0;
            while (r.left() > 0) {
                const QByteArrayView unit = r.take(qsizetype(r.read(lengthBytes)));
                if (r.failed())
                    break; // the decoder stops where the units stop fitting
                if (!readHEVCUnit(unit))
                    return std::nullopt;
                // A slice that starts a picture.
                if (unit.size() >= 3 && ((quint8(unit[0]) >> 1) & 0x3F) < 32 && (quint8(unit[2]) & 0x80))
                    ++pictures;
            }
            demand.pictures = std::max(demand.pictures, pictures);
        } else {
            qint64 frames = 0;
            if (!readAV1Units(*data, declareSequence, frames))
                return std::nullopt;
            demand.pictures = std::max(demand.pictures, frames);
        }
    }
    return demand;
}

} // namespace moltra::backends
