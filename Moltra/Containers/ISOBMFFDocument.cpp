/*
 * Turns the bytes of an ISO base media file into a tree of boxes, lets callers edit that tree, and
 * writes it back with sizes computed afresh. BoxParser walks the file depth first; a box ends up
 * either with children behind an optional prologue or as a leaf with one payload. Each parsed box
 * keeps its place in the source, which serializeSpliced uses to refer to media instead of copying
 * it and OffsetRemap uses to translate old file offsets. A remap has to be built from the box list
 * in the state in which it will be written.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Limits.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace moltra {

namespace {

// The largest total a 32-bit size field can state; one byte more needs the 16-byte header.
constexpr qint64 kLargestSmallSize = 0xFFFFFFFFLL;
const QString kMetaType = QStringLiteral("meta");
const QString kItemInfoType = QStringLiteral("iinf");
const QString kUUIDType = QStringLiteral("uuid");

// The type of a box as text. The types that make up nearly every tree share one string each, so a
// box of such a type costs no allocation of its own.
QString boxType(QByteArrayView code) {
    // Keyed by the four bytes read as one big-endian number, so a lookup builds no string. The
    // table is made on the first call.
    static const QHash<quint32, QString> shared = [] {
        QHash<quint32, QString> table;
        for (const char* type :
             {"ftyp", "moov", "mvhd", "trak", "tkhd", "edts", "elst", "mdia", "mdhd", "hdlr", "minf", "vmhd", "smhd",
              "gmhd", "nmhd", "dinf", "dref", "url ", "stbl", "stsd", "stts", "ctts", "stss", "sdtp", "stsc", "stsz",
              "stz2", "stco", "co64", "sgpd", "sbgp", "saiz", "saio", "udta", "meta", "keys", "ilst", "data", "mvex",
              "trex", "mehd", "moof", "mfhd", "traf", "tfhd", "tfdt", "trun", "mfra", "tfra", "mfro", "sidx", "mdat",
              "free", "skip", "wide", "uuid", "tref", "iprp", "ipco", "ipma", "iinf", "infe", "iloc", "iref", "pitm",
              "idat", "ispe", "colr", "pixi", "irot", "imir", "hvcC", "av1C", "grpl", "strk"})
            table.insert(loadUInt32BE(type), QString::fromLatin1(type));
        return table;
    }();
    // `code` must hold at least four bytes, since both the lookup and the fallback read that many.
    const auto found = shared.constFind(loadUInt32BE(code.data()));
    // Latin-1 gives one character per byte, and the explicit length keeps zero bytes, so an odd
    // type still has four characters when it is written back.
    return found != shared.cend() ? *found : QString::fromLatin1(code.data(), 4);
}

// One parser serves one file: the box count runs over the whole tree, and the reader is shared by
// all levels of the recursion. It keeps a reference to the bytes, which must outlive it.
class BoxParser {
public:
    explicit BoxParser(const QByteArray& bytes)
        : bytes_(bytes), reader_(bytes),
          allowance_(limits::maxBoxesInTree + bytes.size() / limits::fileBytesPerFurtherBox) {}

    // Reads the sibling boxes between `start` and `end`, descending into each before the next. Up
    // to seven bytes left at the end are too few for a header; they end the list without an error
    // and belong to no box.
    QList<ISOBMFFDocument::Box> parseBoxes(qint64 start, qint64 end, int depth) {
        // The top level is depth 0; a list too deep is refused before anything is read.
        if (depth >= limits::maxBoxNestingLevels)
            throw ISOBMFFDocument::ParseError::unsupported(QStringLiteral("box nesting deeper than 12"));
        QList<ISOBMFFDocument::Box> boxes;
        qint64 p = start;
        while (end - p >= 8) {
            // The recursion in complete() moves the shared reader, so every round seeks to its own
            // box.
            reader_.seek(p);
            const quint32 sizeField = reader_.readUInt32();
            ISOBMFFDocument::Box box;
            box.type = boxType(reader_.readView(4));
            // Counted before the box is sized or entered, so the limit also covers boxes that
            // later fail. The flag lets metaChildren tell this refusal from a form that merely
            // does not fit.
            if (++count_ > allowance_) {
                overBudget_ = true;
                throw ISOBMFFDocument::ParseError::unsupported(QStringLiteral("too many boxes"));
            }
            qint64 size = 0;
            qint64 headerLength = 8;
            if (sizeField == 1) {
                // This read may run past `end` into bytes after the parent. Such a box still fails
                // below, because it needs a size of at least 16 and the range has fewer bytes
                // left.
                const quint64 large = reader_.readUInt64();
                // A value with the top bit set would turn negative as qint64. No buffer is that
                // long, so it counts as running past the end.
                if (large >= (quint64(1) << 63))
                    throw ISOBMFFDocument::ParseError::truncated(p);
                size = qint64(large);
                headerLength = 16;
                box.usesLargeSize = true;
            } else if (sizeField == 0) {
                // Zero means up to the end of the enclosing range, which for a nested box is its
                // parent's end and not the file's.
                size = end - p;
            } else {
                size = sizeField;
            }
            if (box.type == kUUIDType) {
                // Checked before the read, so a short "uuid" box is reported with its own offset
                // and not as a failure of the reader.
                if (end - p < headerLength + 16)
                    throw ISOBMFFDocument::ParseError::truncated(p);
                box.extendedType = reader_.read(16);
                headerLength += 16;
            }
            // Besides refusing a bad size, this makes `p` advance by at least 8 bytes a round, so
            // the loop must end. A size field of 5, for example, is refused here.
            if (size < headerLength)
                throw ISOBMFFDocument::ParseError::zeroLengthBox(box.type, p);
            // Compared with the bytes left instead of adding to `p`, because a 64-bit size near
            // the limit would overflow the sum.
            if (size > end - p)
                throw ISOBMFFDocument::ParseError::truncated(p);
            const qint64 boxEnd = p + size;
            const qint64 bodyStart = p + headerLength;
            // The range covers the header too. A plain box of 24 bytes at offset 100 gets the
            // range 100 to 124 and a payload start of 108.
            box.sourceRange = ISOBMFFDocument::Range{p, boxEnd};
            box.sourcePayloadStart = bodyStart;
            complete(box, bodyStart, boxEnd, depth);
            boxes.append(std::move(box));
            p = boxEnd;
        }
        return boxes;
    }

private:
    // Decides between container and leaf. A leaf leaves `children` unset, while an empty container
    // gets an empty list; the writing code relies on that difference.
    void complete(ISOBMFFDocument::Box& box, qint64 bodyStart, qint64 boxEnd, int depth) {
        if (box.type == kMetaType) {
            parseMetaBox(box, bodyStart, boxEnd, depth);
            return;
        }
        const auto& skips = ISOBMFFDocument::containerHeaderSkips();
        // A body shorter than the fixed fields, such as an "iref" of 2 bytes, falls through and is
        // kept as a leaf.
        if (const auto skip = skips.constFind(box.type); skip != skips.cend() && boxEnd - bodyStart >= *skip) {
            box.prologue = bytes_.sliced(bodyStart, *skip);
            box.children = parseBoxes(bodyStart + *skip, boxEnd, depth + 1);
            return;
        }
        if (box.type == kItemInfoType) {
            parseItemInfoBox(box, bodyStart, boxEnd, depth);
            return;
        }
        box.payload = sharedSlice(bytes_, bodyStart, boxEnd - bodyStart);
    }

    // The ISO form (version and flags before the children) is tried before the QuickTime form
    // (children at once). A body that fits neither stays one leaf payload and never fails.
    void parseMetaBox(ISOBMFFDocument::Box& box, qint64 bodyStart, qint64 boxEnd, int depth) {
        // With skip 4, a QuickTime body that begins with a size and "hdlr" is tested on the four
        // bytes after that name. These are normally zero version and flags, not a printable type,
        // so the form is rejected and skip 0 is tried.
        for (const qint64 skip : {4, 0}) {
            if (auto children = metaChildren(bodyStart + skip, boxEnd, depth)) {
                box.prologue = bytes_.sliced(bodyStart, skip);
                box.children = std::move(*children);
                return;
            }
        }
        box.payload = sharedSlice(bytes_, bodyStart, boxEnd - bodyStart);
    }

    // Gives the children when the bytes from `c` to `boxEnd` read as a complete box list,
    // otherwise nothing. The first header is checked cheaply before the full parse.
    std::optional<QList<ISOBMFFDocument::Box>> metaChildren(qint64 c, qint64 boxEnd, int depth) {
        if (boxEnd - c < 8)
            return std::nullopt;
        const char* first = bytes_.constData() + c;
        for (int i = 4; i < 8; ++i) {
            const quint8 byte = quint8(first[i]);
            if (byte < 32 || byte > 126)
                return std::nullopt;
        }
        // The same size rules as in parseBoxes: 0 runs to the end, 1 needs room for the 64-bit
        // size, and anything else must cover a header and fit.
        const quint32 size = loadUInt32BE(first);
        const bool plausible =
            size == 0 || (size == 1 && boxEnd - c >= 16) || (size >= 8 && boxEnd - c >= qint64(size));
        if (!plausible)
            return std::nullopt;
        QList<ISOBMFFDocument::Box> children;
        try {
            // Nesting that is too deep is also caught here, so inside a meta box it leaves that
            // box a leaf instead of refusing the file.
            children = parseBoxes(c, boxEnd, depth + 1);
        } catch (const ISOBMFFDocument::ParseError&) {
            if (overBudget_)
                throw; // the whole tree is refused, not this form
            return std::nullopt;
        } catch (const ByteReader::Failure&) {
            return std::nullopt;
        }
        // parseBoxes tolerates a short remainder, here or in a nested container. Comparing the
        // encoded sizes with the range exposes such dropped bytes, and the meta box then stays a
        // leaf that keeps them.
        qint64 total = 0;
        for (const auto& child : children)
            total += child.encodedSize();
        if (total != boxEnd - c)
            return std::nullopt;
        return children;
    }

    // The prologue holds version, flags and the entry count: 6 bytes for version 0, whose count
    // has 16 bits, and 8 bytes for other versions. The count is kept as raw bytes and is not
    // compared with the children or updated when they change.
    void parseItemInfoBox(ISOBMFFDocument::Box& box, qint64 bodyStart, qint64 boxEnd, int depth) {
        if (boxEnd - bodyStart < 4) {
            box.payload = bytes_.sliced(bodyStart, boxEnd - bodyStart);
            return;
        }
        const int countWidth = bytes_.at(bodyStart) == 0 ? 2 : 4;
        const qint64 childStart = bodyStart + 4 + countWidth;
        if (childStart > boxEnd) {
            box.payload = bytes_.sliced(bodyStart, boxEnd - bodyStart);
            return;
        }
        box.prologue = bytes_.sliced(bodyStart, childStart - bodyStart);
        box.children = parseBoxes(childStart, boxEnd, depth + 1);
    }

    const QByteArray& bytes_;
    ByteReader reader_;
    // Boxes made so far, those of a rejected form of a meta box included, and how many may be.
    qint64 count_ = 0;
    // A fixed base plus one box for a set number of file bytes, so large files may hold more.
    qint64 allowance_;
    bool overBudget_ = false;
};

// The bytes after the header as the box stands now. The payload is ignored once `children` is set,
// and the whole subtree is walked on each call.
qint64 bodyLength(const ISOBMFFDocument::Box& box) {
    qint64 body = box.prologue.size();
    if (box.children) {
        for (const auto& child : *box.children)
            body += child.encodedSize();
    } else {
        body += box.payload.size();
    }
    return body;
}

// A box read with a 64-bit size keeps that form even when it is small, so an unedited box keeps
// its header length. Otherwise a plain box switches when its body exceeds 0xFFFFFFF7 bytes, since
// the 8 header bytes then pass the limit.
bool writesLargeSize(const ISOBMFFDocument::Box& box, qint64 body) {
    const qint64 extended = box.type == kUUIDType ? 16 : 0;
    return box.usesLargeSize || 8 + extended + body > kLargestSmallSize;
}

} // namespace

QString ISOBMFFDocument::ParseError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const Truncated& c) {
                return QStringLiteral("A box at offset %1 runs past the end of its range.").arg(c.at);
            },
            [](const ZeroLengthBox& c) {
                return QStringLiteral("The box \"%1\" at offset %2 is shorter than its header.").arg(c.type).arg(c.at);
            },
            [](const Unsupported& c) { return c.message; },
            [](const NotBMFF&) { return QStringLiteral("The file holds no ISO base media boxes."); },
        },
        payload());
}

// The number of bytes before the first child. "meta" and "iinf" are missing because their prologue
// depends on their content. A type listed here is parsed strictly: outside a meta box, one
// malformed child makes the whole parse fail.
const QHash<QString, int>& ISOBMFFDocument::containerHeaderSkips() {
    static const QHash<QString, int> table = {
        {QStringLiteral("moov"), 0}, {QStringLiteral("trak"), 0}, {QStringLiteral("edts"), 0},
        {QStringLiteral("mdia"), 0}, {QStringLiteral("minf"), 0}, {QStringLiteral("dinf"), 0},
        {QStringLiteral("stbl"), 0}, {QStringLiteral("mvex"), 0}, {QStringLiteral("grpl"), 0},
        {QStringLiteral("moof"), 0}, {QStringLiteral("traf"), 0}, {QStringLiteral("mfra"), 0},
        {QStringLiteral("udta"), 0}, {QStringLiteral("tref"), 0}, {QStringLiteral("strk"), 0},
        {QStringLiteral("iprp"), 0}, {QStringLiteral("ipco"), 0}, {QStringLiteral("iref"), 4},
    };
    return table;
}

// Lets errors of the parser and of its reader through. Input of fewer than 8 bytes yields no box
// and ends as notBMFF.
ISOBMFFDocument::ISOBMFFDocument(const QByteArray& bytes) {
    BoxParser parser(bytes);
    boxes = parser.parseBoxes(0, bytes.size(), 0);
    if (boxes.isEmpty())
        throw ParseError::notBMFF();
}

// Names the top-level box in which the file ends, or nothing when the error has another cause. If
// a 1000-byte file has a 24-byte "ftyp" and then an "mdat" declaring 5000 bytes, the error points
// at 24, the walk arrives there, and 5000 exceeds the 976 bytes left, so the answer is "mdat".
std::optional<QString> ISOBMFFDocument::boxCutShort(const QByteArray& bytes, const Error& error) {
    const qint64 size = bytes.size();
    qint64 at = -1;
    if (const auto* parse = dynamic_cast<const ParseError*>(&error)) {
        if (const auto* truncated = std::get_if<ParseErrorCase::Truncated>(&parse->payload()))
            at = truncated->at;
    } else if (const auto* read = dynamic_cast<const ByteReader::Failure*>(&error)) {
        // The one read that fails at the end of the buffer: a 64-bit size, after the box's 8 bytes.
        if (const auto* outOfBounds = std::get_if<ByteReader::Failure::OutOfBounds>(&read->payload());
            outOfBounds && outOfBounds->at + outOfBounds->needed > size)
            at = outOfBounds->at - 8;
    }
    // Without an offset, or with fewer than 8 bytes behind it, there is no size and type to read.
    if (at < 0 || size - at < 8)
        return std::nullopt;
    // A file cut short ends inside a top-level box: the parse reads each box's size before its
    // children, so a box below one that fits is only longer than its parent.
    const auto declaredSize = [&](qint64 position) -> qint64 {
        // Needs 8 readable bytes at `position`. It follows the size rules of the parser and gives
        // -1 where a 64-bit size is cut off or too large.
        const quint32 sizeField = loadUInt32BE(bytes.constData() + position);
        if (sizeField != 1)
            return sizeField == 0 ? size - position : qint64(sizeField);
        if (size - position < 16)
            return -1;
        const quint64 large = (quint64(loadUInt32BE(bytes.constData() + position + 8)) << 32)
                              | loadUInt32BE(bytes.constData() + position + 12);
        return large >= (quint64(1) << 63) ? -1 : qint64(large);
    };
    qint64 top = 0;
    while (top < at && size - top >= 8) {
        const qint64 boxSize = declaredSize(top);
        // Covers the -1 as well, and keeps the walk from standing still on a size of 0 to 7.
        if (boxSize < 8)
            return std::nullopt;
        top += boxSize;
    }
    // The walk has stepped over the offset, so the error lies inside a top-level box that fits the
    // file.
    if (top != at)
        return std::nullopt;
    const QString type = boxType(QByteArrayView(bytes).sliced(at + 4, 4));
    const bool large = loadUInt32BE(bytes.constData() + at) == 1;
    if ((large ? 16 : 8) + (type == kUUIDType ? 16 : 0) > size - at)
        return type; // its header is cut
    const qint64 declared = declaredSize(at);
    if (declared > size - at)
        return type;
    return std::nullopt;
}

// Computed from the current content and not from the source range, so edits need no size
// bookkeeping.
qint64 ISOBMFFDocument::Box::encodedSize() const {
    const qint64 body = bodyLength(*this);
    const qint64 extended = type == kUUIDType ? 16 : 0;
    return (writesLargeSize(*this, body) ? 16 : 8) + extended + body;
}

qint64 ISOBMFFDocument::Box::headerLength() const { return encodedSize() - bodyLength(*this); }

// Writes the fields in the order parseBoxes reads them: size, type, 64-bit size, extended type. A
// box that was read with size 0 gets its real size, so other boxes may follow it.
void ISOBMFFDocument::Box::writeHeader(QByteArray& into) const {
    const qint64 body = bodyLength(*this);
    const bool large = writesLargeSize(*this, body);
    const bool uuid = type == kUUIDType;
    const qint64 size = (large ? 16 : 8) + (uuid ? 16 : 0) + body;
    appendUInt32BE(into, large ? 1 : quint32(size));
    if (!appendFourCC(into, type))
        into.append(4, '\0'); // keeps the size honest for a type that is not four Latin-1 characters
    if (large)
        appendBigEndian(into, quint64(size), 8);
    if (uuid) {
        // Always 16 bytes, because encodedSize counts them for every "uuid" box.
        QByteArray extended = extendedType.value_or(QByteArray());
        // Pads a short or absent value with zeros and cuts a longer one.
        extended.resize(16, '\0');
        into.append(extended);
    }
}

void ISOBMFFDocument::Box::write(QByteArray& into) const {
    writeHeader(into);
    into.append(prologue);
    if (children) {
        for (const auto& child : *children)
            child.write(into);
    } else {
        into.append(payload);
    }
}

// Works from the leaves upwards: `transform` sees a box whose children are already rewritten, and
// returning nothing drops it with its subtree. A container that loses all its children stays a
// container with an empty list.
std::optional<ISOBMFFDocument::Box> ISOBMFFDocument::Box::rewritten(const Transform& transform) const {
    Box box = *this;
    if (box.children) {
        QList<Box> kept;
        kept.reserve(box.children->size());
        for (const auto& child : *children) {
            if (auto result = child.rewritten(transform))
                kept.append(std::move(*result));
        }
        box.children = std::move(kept);
    }
    return transform(std::move(box));
}

// Looks at direct children and goes no deeper, unlike ISOBMFFDocument::firstBox.
const ISOBMFFDocument::Box* ISOBMFFDocument::Box::firstChild(QStringView childType) const {
    if (!children)
        return nullptr;
    for (const auto& child : *children) {
        if (child.type == childType)
            return &child;
    }
    return nullptr;
}

ISOBMFFDocument::Box* ISOBMFFDocument::Box::firstChild(QStringView childType) {
    // as_const selects the const overload; without it this function would call itself.
    return const_cast<Box*>(std::as_const(*this).firstChild(childType));
}

QByteArray ISOBMFFDocument::serialize() const {
    QByteArray out;
    out.reserve(encodedSize());
    for (const auto& box : boxes)
        box.write(out);
    return out;
}

// Produces the content of serialize(), but media payloads become ranges of `source`. `source` has
// to be the buffer the payloads point into; with another one they are written out as owned bytes.
SplicedBytes ISOBMFFDocument::serializeSpliced(const QByteArray& source) const {
    const auto isSourceMedia = [&](const Box& box) {
        if (box.children || !box.sourceRange || !box.sourcePayloadStart)
            return false;
        if (box.type != u"mdat" && box.type != u"free" && box.type != u"skip" && box.type != u"wide")
            return false;
        const qint64 start = *box.sourcePayloadStart;
        // Equal length and equal address show that the payload is still the source's own, without
        // comparing bytes. A replaced payload points elsewhere and is written out.
        return box.payload.size() == box.sourceRange->upper - start && box.sourceRange->upper <= source.size()
               && (box.payload.isEmpty() || box.payload.constData() == source.constData() + start);
    };
    SplicedBytes out = SplicedBytes::over(source);
    QByteArray header;
    for (const auto& box : boxes) {
        // Other boxes gather in `header` until the next media box, so a run of them becomes one
        // owned piece.
        if (!isSourceMedia(box)) {
            box.write(header);
            continue;
        }
        box.writeHeader(header);
        // Hands over what has gathered, including this box's own header, and leaves the buffer
        // empty for the boxes that follow.
        out.appendOwned(std::exchange(header, QByteArray()));
        out.appendSourceRange(*box.sourcePayloadStart, box.payload.size());
    }
    out.appendOwned(std::move(header));
    return out;
}

qint64 ISOBMFFDocument::encodedSize() const {
    qint64 total = 0;
    for (const auto& box : boxes)
        total += box.encodedSize();
    return total;
}

// Dropping a top-level box shifts the positions of those after it, which matters for an
// ExcisionTable, as its keys are positions in the list. Box pointers obtained earlier must not be
// used afterwards.
void ISOBMFFDocument::rewriteBoxes(const Box::Transform& transform) {
    QList<Box> kept;
    kept.reserve(boxes.size());
    for (const auto& box : std::as_const(boxes)) {
        if (auto result = box.rewritten(transform))
            kept.append(std::move(*result));
    }
    boxes = std::move(kept);
}

namespace {

// Depth first, so a match nested in an earlier box wins over a later one at the top level. The
// pointer refers into `list` and lasts no longer than its boxes.
const ISOBMFFDocument::Box* findFirst(const QList<ISOBMFFDocument::Box>& list, QStringView type) {
    for (const auto& box : list) {
        if (box.type == type)
            return &box;
        if (box.children) {
            if (const auto* found = findFirst(*box.children, type))
                return found;
        }
    }
    return nullptr;
}

} // namespace

const ISOBMFFDocument::Box* ISOBMFFDocument::firstBox(QStringView type) const { return findFirst(boxes, type); }

ISOBMFFDocument::Box* ISOBMFFDocument::firstBox(QStringView type) {
    return const_cast<Box*>(std::as_const(*this).firstBox(type));
}

// Sorts the ranges and joins those that overlap or touch: 10-20, 15-30, 30-40 and 50-60 become
// 10-40 and 50-60. OffsetRemap::map needs this form to add up removed lengths.
QList<ISOBMFFDocument::Range> ISOBMFFDocument::mergedExcisions(QList<Range> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.lower < b.lower; });
    QList<Range> merged;
    for (const auto& range : std::as_const(ranges)) {
        if (!merged.isEmpty() && merged.last().upper >= range.lower)
            merged.last().upper = std::max(merged.last().upper, range.upper);
        else
            merged.append(range);
    }
    return merged;
}

// Adds up the new sizes to find where each payload will start. If "ftyp" takes 24 bytes and "moov"
// shrinks from 500 to 300, the payload of a plain "mdat" moves from 532 to 332.
ISOBMFFDocument::OffsetRemap ISOBMFFDocument::OffsetRemap::build(const ExcisionTable& table, const QList<Box>& boxes) {
    OffsetRemap remap;
    qint64 running = 0;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes.at(i);
        const qint64 size = box.encodedSize();
        // A box without a source position has no old offsets to translate, but its size still
        // pushes the later boxes along.
        if (box.sourceRange && box.sourcePayloadStart) {
            remap.segments.append(Segment{*box.sourcePayloadStart, box.sourceRange->upper,
                                          running + size - bodyLength(box), table.value(i)});
        }
        running += size;
    }
    return remap;
}

std::optional<qint64> ISOBMFFDocument::OffsetRemap::map(qint64 offset) const {
    // A hostile movie can hold a million top-level boxes and a million chunk offsets, so a scan per
    // lookup would never finish. Segments never overlap and come in file order, so a binary search
    // finds the one segment that holds the offset; the scan is left for a list out of order.
    const auto contains = [offset](const Segment& segment) {
        return segment.oldPayloadStart <= offset && offset < segment.oldPayloadEnd;
    };
    qsizetype low = 0;
    qsizetype high = segments.size();
    // Ends with `low` as the number of segments that start at or before the offset, so the
    // candidate is the one just before it.
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (segments.at(middle).oldPayloadStart <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    const Segment* segment = low > 0 && contains(segments.at(low - 1)) ? &segments.at(low - 1) : nullptr;
    if (!segment) {
        const auto scanned = std::find_if(segments.cbegin(), segments.cend(), contains);
        if (scanned == segments.cend())
            return std::nullopt;
        segment = &*scanned;
    }
    // Excisions count from the start of the payload. With the payload moved from 532 to 332 and
    // 50-100 removed, offset 700 is relative 168 and maps to 332 + 168 - 50 = 450, while offset
    // 592 is relative 60, lies in the removed part and maps to nothing.
    const qint64 relative = offset - segment->oldPayloadStart;
    qint64 removed = 0;
    for (const auto& excision : segment->excisions) {
        // The first excision that ends beyond the offset decides: either it holds the offset, or
        // it and the later ones lie behind it and do not shift it.
        if (relative < excision.upper) {
            if (relative >= excision.lower)
                return std::nullopt;
            break;
        }
        removed += excision.length();
    }
    return segment->newPayloadStart + relative - removed;
}

} // namespace moltra
