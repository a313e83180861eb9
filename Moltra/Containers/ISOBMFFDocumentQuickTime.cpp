// Movie metadata: reading user-data atoms and metadata items, and removing them with the chunk and
// fragment offsets carried over to the new layout.

#include "Moltra/Containers/ISOBMFFDocument.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <algorithm>
#include <limits>

namespace moltra {

namespace {

QString byteCountText(qint64 count) { return QString::number(count) + QStringLiteral(" bytes"); }

// An absolute offset held by a fragment table: the start of a surviving top-level box, or a byte
// inside a surviving payload.
std::optional<qint64> mapFragmentOffset(quint64 offset, const ISOBMFFDocument::OffsetRemap& remap,
                                        const QHash<qint64, qint64>& boxStarts) {
    if (offset > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    const auto start = boxStarts.constFind(qint64(offset));
    if (start != boxStarts.constEnd())
        return start.value();
    return remap.map(qint64(offset));
}

// Offsets that a fragmented movie counts from one of its own boxes rather than from the start of
// the file: a track run's data offset from its movie fragment's first byte, a segment index's
// references from the index's end, and the random-access offset box's size of its parent. These
// stay right only when nothing between such a box and what it points at moves: from a movie
// fragment to the media data box after it, from a segment index to the end of the file, and inside
// a movie fragment or the random-access box.
bool relativeFragmentOffsetsHold(const QList<ISOBMFFDocument::Box>& boxes) {
    bool inFragment = false;  // until the next media data box
    bool afterIndex = false;  // to the end
    qint64 fragmentShift = 0;
    qint64 indexShift = 0;
    qint64 running = 0;
    for (const ISOBMFFDocument::Box& box : boxes) {
        const qint64 size = box.encodedSize();
        if (box.sourceRange) {
            const qint64 shift = running - box.sourceRange->lower;
            if ((inFragment && shift != fragmentShift) || (afterIndex && shift != indexShift))
                return false;
            const bool fragment = box.type == QLatin1String("moof");
            if ((fragment || box.type == QLatin1String("mfra")) && size != box.sourceRange->length())
                return false;
            if (fragment) {
                inFragment = true;
                fragmentShift = shift;
            } else if (box.type == QLatin1String("mdat")) {
                inFragment = false;
            } else if (box.type == QLatin1String("sidx")) {
                afterIndex = true;
                indexShift = shift;
            }
        }
        running += size;
    }
    return true;
}

} // namespace

// Reading

QString ISOBMFFDocument::QuickTimeError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const UnmappableChunkOffset&) {
                return L10n::text(QStringLiteral("error.quickTime.unmappableChunkOffset"),
                                  QStringLiteral("The movie's chunk offsets could not be carried over exactly."));
            },
            [](const NoMovieBox&) {
                return L10n::text(QStringLiteral("error.quickTime.noMovieBox"), QStringLiteral("The movie has no movie box."));
            },
        },
        payload());
}

const QHash<QString, ISOBMFFDocument::QuickTimeAtomInfo>& ISOBMFFDocument::quickTimeAtomTable() {
    static const QHash<QString, QuickTimeAtomInfo> table = [] {
        struct Row {
            const char* type;  // Latin-1: 0xA9 is the copyright sign
            const char* english;
            MetadataCategory category;
        };
        static const Row rows[] = {
            {"\xA9xyz", "Location", MetadataCategory::location},
            {"\xA9" "day", "Creation Date", MetadataCategory::timestamps},
            {"\xA9mak", "Camera Make", MetadataCategory::device},
            {"\xA9mod", "Camera Model", MetadataCategory::device},
            {"\xA9swr", "Software", MetadataCategory::software},
            {"\xA9too", "Encoder", MetadataCategory::software},
            {"\xA9nam", "Title", MetadataCategory::identity},
            {"\xA9" "cmt", "Comment", MetadataCategory::identity},
            {"\xA9" "aut", "Author", MetadataCategory::identity},
            {"\xA9" "ART", "Artist", MetadataCategory::identity},
            {"\xA9" "alb", "Album", MetadataCategory::identity},
            {"\xA9" "cpy", "Copyright", MetadataCategory::identity},
            {"\xA9" "des", "Description", MetadataCategory::identity},
            {"\xA9" "enc", "Encoded By", MetadataCategory::software},
            {"\xA9gen", "Genre", MetadataCategory::other},
            {"\xA9grp", "Grouping", MetadataCategory::other},
            {"\xA9inf", "Information", MetadataCategory::identity},
            {"\xA9key", "Keywords", MetadataCategory::identity},
            {"\xA9wrt", "Composer", MetadataCategory::identity},
            {"name", "Name", MetadataCategory::identity},
            {"auth", "Author", MetadataCategory::identity},
            {"titl", "Title", MetadataCategory::identity},
            {"dscp", "Description", MetadataCategory::identity},
            {"cprt", "Copyright", MetadataCategory::identity},
            {"loci", "Location", MetadataCategory::location},
            {"gpsc", "GPS Coordinates", MetadataCategory::location},
            {"manu", "Manufacturer", MetadataCategory::device},
            {"modl", "Model", MetadataCategory::device},
            {"yrrc", "Year Recorded", MetadataCategory::timestamps},
        };
        QHash<QString, QuickTimeAtomInfo> built;
        for (const Row& row : rows) {
            const QString type = QString::fromLatin1(row.type);
            const QString key = QStringLiteral("qt.") + (type.startsWith(QChar(0xA9)) ? type.mid(1) : type);
            built.insert(type, {L10n::text(key, QString::fromLatin1(row.english)), row.category});
        }
        return built;
    }();
    return table;
}

void ISOBMFFDocument::walkBoxes(const QList<Box>& boxes, const std::optional<QString>& parent,
                                const BoxVisitor& visitor) {
    for (const Box& box : boxes) {
        visitor(box, parent);
        if (box.children)
            walkBoxes(*box.children, box.type, visitor);
    }
}

void ISOBMFFDocument::collectQuickTimeEntries(const Box& box, QList<QuickTimeEntry>& entries) {
    if (box.type == QLatin1String("udta")) {
        if (!box.children)
            return;
        for (const Box& atom : *box.children) {
            QString label;
            MetadataCategory category = MetadataCategory::other;
            const auto known = quickTimeAtomTable().constFind(atom.type);
            if (known != quickTimeAtomTable().constEnd()) {
                label = known->label;
                category = known->category;
            } else {
                label = L10n::format(QStringLiteral("qt.unknownAtom"), QStringLiteral("Atom \u2018%@\u2019"), {atom.type});
            }
            entries.append({QStringLiteral("qt.udta.") + atom.type, label, userDataText(atom.payload), category,
                            qint64(atom.payload.size()), MetadataBlockKind::quickTimeUserData});
        }
    } else if (box.type == QLatin1String("meta")) {
        const Box* itemList = box.firstChild(u"ilst");
        if (!itemList)
            return;
        const Box* keys = box.firstChild(u"keys");
        entries.append(metadataItemEntries(*itemList, keys ? metadataKeys(*keys) : QStringList()));
    }
}

QString ISOBMFFDocument::userDataText(QByteArrayView payload) {
    const qint64 n = payload.size();
    if (n < 5)
        return byteCountText(n);
    const qint64 length = loadUInt16BE(payload.data());
    if (length != 0 && 4 + length <= n) {
        const QString text = utf8StringRepairing(payload.sliced(4, length));
        if (!text.isEmpty())
            return text;
    }
    const QString whole = Unicode::trimmed(utf8StringRepairing(payload), Unicode::TrimSet::whitespacesAndNewlines, true);
    if (!whole.isEmpty())
        return whole;
    return byteCountText(n);
}

QStringList ISOBMFFDocument::metadataKeys(const Box& keysBox) {
    QStringList names;
    ByteReader reader(keysBox.payload);
    quint32 count = 0;
    try {
        reader.skip(4);
        count = reader.readUInt32();
    } catch (const ByteReader::Failure&) {
        return names;
    }
    if (count > limits::maxMetadataKeys)
        return names;
    try {
        for (quint32 i = 0; i < count; ++i) {
            const quint32 size = reader.readUInt32();
            if (size < 8)
                break;
            (void)reader.readFourCC();
            names.append(utf8StringRepairing(reader.readView(qint64(size) - 8)));
        }
    } catch (const ByteReader::Failure&) {
        // A truncated table keeps the names read so far.
    }
    return names;
}

MetadataCategory ISOBMFFDocument::metadataKeyCategory(const QString& name) {
    struct Group {
        std::initializer_list<const char*> keywords;
        MetadataCategory category;
    };
    static const Group groups[] = {
        {{"location", "gps", "coordinate"}, MetadataCategory::location},
        {{"make", "model", "camera", "lens", "device"}, MetadataCategory::device},
        {{"date", "time", "year"}, MetadataCategory::timestamps},
        {{"software", "encoder", "version"}, MetadataCategory::software},
        {{"author", "artist", "owner", "copyright", "title", "comment", "description", "name"},
         MetadataCategory::identity},
    };
    const QString lower = name.toLower();
    for (const Group& group : groups) {
        for (const char* keyword : group.keywords) {
            if (lower.contains(QLatin1String(keyword)))
                return group.category;
        }
    }
    return MetadataCategory::other;
}

QList<ISOBMFFDocument::QuickTimeEntry> ISOBMFFDocument::metadataItemEntries(const Box& itemList,
                                                                             const QStringList& names) {
    QList<QuickTimeEntry> entries;
    // Many items may name the same long key; building its identifier and category once per key
    // keeps memory and time proportional to the file.
    struct NamedKey {
        QString key;
        MetadataCategory category;
    };
    QList<std::optional<NamedKey>> namedKeys(names.size());
    ByteReader reader(itemList.payload);
    while (reader.remaining() >= 8) {
        QByteArrayView typeBytes;
        QByteArrayView body;
        qint64 bodyStart = 0;
        quint32 size = 0;
        try {
            size = reader.readUInt32();
            if (size < 8)
                break;
            typeBytes = reader.readView(4);
            bodyStart = reader.offset();
            body = reader.readView(qint64(size) - 8);
        } catch (const ByteReader::Failure&) {
            break;
        }
        const quint32 index = loadUInt32BE(typeBytes.data());
        const bool named = index >= 1 && index <= quint32(names.size());
        const QString name = named ? names.at(qsizetype(index) - 1) : utf8StringRepairing(typeBytes);
        std::optional<NamedKey> unnamedKey;
        std::optional<NamedKey>& keyed = named ? namedKeys[qsizetype(index) - 1] : unnamedKey;
        if (!keyed)
            keyed = NamedKey{QStringLiteral("qt.ilst.") + name, metadataKeyCategory(name)};
        QString value = byteCountText(body.size());
        try {
            ByteReader atom(itemList.payload, bodyStart, body.size());
            const quint32 atomSize = atom.readUInt32();
            if (atom.readFourCC() == QLatin1String("data") && atomSize >= 16) {
                atom.skip(8);
                const qint64 count = std::min<qint64>(qint64(atomSize) - 16, atom.remaining());
                const QString text = Unicode::trimmed(utf8StringRepairing(atom.readView(count)),
                                                      Unicode::TrimSet::whitespacesAndNewlines);
                if (!text.isEmpty() && !hasControlCharacters(text))
                    value = text;
            }
        } catch (const ByteReader::Failure&) {
            // Keeps the byte count.
        }
        entries.append({keyed->key, name, value, keyed->category, qint64(size), MetadataBlockKind::quickTimeMetadata});
    }
    return entries;
}

bool ISOBMFFDocument::hasControlCharacters(const QString& text) {
    const QList<char32_t> scalars = Unicode::scalars(text);
    return std::any_of(scalars.cbegin(), scalars.cend(), [](char32_t c) { return c < 0x20 && c != 0x0A; });
}

// Removal

const QByteArray& ISOBMFFDocument::xmpExtendedType() {
    static const QByteArray type = QByteArray::fromHex("be7acfcb97a942e89c71999491e3afac");
    return type;
}

QByteArray ISOBMFFDocument::removingMovieMetadata(bool userData, bool metadata, bool xmp, const QByteArray& bytes) {
    ISOBMFFDocument document(bytes);
    const QByteArray& xmpType = xmpExtendedType();
    document.rewriteBoxes([&](Box box) { return movieMetadataFilter(std::move(box), userData, metadata, xmp, xmpType); });

    const OffsetRemap remap = OffsetRemap::build({}, document.boxes);
    const QHash<qint64, qint64> boxStarts = movedBoxStarts(document.boxes);
    std::optional<OffsetFailure> slot;
    // Chunk-offset and fragment tables keep their sizes, so the layout the remap describes holds.
    document.rewriteBoxes([&](Box box) -> std::optional<Box> {
        box = remapFragmentOffsetBox(remapChunkOffsetBox(std::move(box), slot, remap), slot, remap, boxStarts);
        // Auxiliary information offsets are absolute in a sample table only; inside a track
        // fragment they count from the fragment's base.
        if (box.type == QLatin1String("stbl") && box.children && !slot) {
            for (Box& child : *box.children) {
                if (child.type != QLatin1String("saio"))
                    continue;
                try {
                    child.payload = remapAuxiliaryInfoOffsets(child.payload, remap);
                } catch (const ByteReader::Failure& failure) {
                    slot = failure;
                } catch (const QuickTimeError& failure) {
                    slot = failure;
                }
                if (slot)
                    break;
            }
        }
        return box;
    });
    if (slot) {
        std::visit([](const auto& failure) { throw failure; }, *slot);
    }
    if (!relativeFragmentOffsetsHold(document.boxes))
        throw QuickTimeError::unmappableChunkOffset();
    return document.serialize();
}

std::optional<ISOBMFFDocument::Box> ISOBMFFDocument::movieMetadataFilter(Box box, bool userData, bool metadata,
                                                                         bool xmp, QByteArrayView xmpType) {
    if (userData && box.type == QLatin1String("udta"))
        return std::nullopt;
    if (metadata && box.type == QLatin1String("meta"))
        return std::nullopt;
    if (xmp && box.type == QLatin1String("uuid") && box.extendedType && QByteArrayView(*box.extendedType) == xmpType)
        return std::nullopt;
    return box;
}

ISOBMFFDocument::Box ISOBMFFDocument::remapChunkOffsetBox(Box box, std::optional<OffsetFailure>& slot,
                                                          const OffsetRemap& remap) {
    if (slot)
        return box;
    const bool is64 = box.type == QLatin1String("co64");
    if (!is64 && box.type != QLatin1String("stco"))
        return box;
    try {
        box.payload = remapChunkOffsets(box.payload, is64, remap);
    } catch (const ByteReader::Failure& failure) {
        slot = failure;
    } catch (const QuickTimeError& failure) {
        slot = failure;
    }
    return box;
}

QByteArray ISOBMFFDocument::remapChunkOffsets(const QByteArray& payload, bool is64, const OffsetRemap& remap) {
    ByteReader reader(payload);
    const QByteArrayView versionAndFlags = reader.readView(4);
    const quint32 count = reader.readUInt32();
    if (count > limits::maxChunkOffsetEntries)
        throw QuickTimeError::unmappableChunkOffset();
    QByteArray out;
    out.reserve(payload.size());
    out.append(versionAndFlags);
    appendUInt32BE(out, count);
    for (quint32 i = 0; i < count; ++i) {
        if (is64) {
            const quint64 offset = reader.readUInt64();
            const std::optional<qint64> mapped = offset < (quint64(1) << 63) ? remap.map(qint64(offset)) : std::nullopt;
            if (!mapped)
                throw QuickTimeError::unmappableChunkOffset();
            appendBigEndian(out, quint64(*mapped), 8);
        } else {
            const std::optional<qint64> mapped = remap.map(reader.readUInt32());
            if (!mapped || *mapped < 0 || *mapped > 0xFFFFFFFFLL)
                throw QuickTimeError::unmappableChunkOffset();
            appendUInt32BE(out, quint32(*mapped));
        }
    }
    out.append(reader.readView(reader.remaining()));
    return out;
}

QHash<qint64, qint64> ISOBMFFDocument::movedBoxStarts(const QList<Box>& boxes) {
    QHash<qint64, qint64> starts;
    qint64 running = 0;
    for (const Box& box : boxes) {
        if (box.sourceRange && box.sourcePayloadStart)
            starts.insert(box.sourceRange->lower, running);
        running += box.encodedSize();
    }
    return starts;
}

ISOBMFFDocument::Box ISOBMFFDocument::remapFragmentOffsetBox(Box box, std::optional<OffsetFailure>& slot,
                                                             const OffsetRemap& remap,
                                                             const QHash<qint64, qint64>& boxStarts) {
    if (slot)
        return box;
    const bool header = box.type == QLatin1String("tfhd");
    if (!header && box.type != QLatin1String("tfra"))
        return box;
    try {
        box.payload = header ? remapTrackFragmentHeader(box.payload, remap, boxStarts)
                             : remapFragmentRandomAccess(box.payload, remap, boxStarts);
    } catch (const ByteReader::Failure& failure) {
        slot = failure;
    } catch (const QuickTimeError& failure) {
        slot = failure;
    }
    return box;
}

QByteArray ISOBMFFDocument::remapTrackFragmentHeader(const QByteArray& payload, const OffsetRemap& remap,
                                                     const QHash<qint64, qint64>& boxStarts) {
    ByteReader reader(payload);
    const quint32 versionAndFlags = reader.readUInt32();
    constexpr quint32 baseDataOffsetPresent = 0x000001;
    if (!(versionAndFlags & baseDataOffsetPresent))
        return payload;
    (void)reader.readUInt32();  // track identifier
    const qint64 at = reader.offset();
    const std::optional<qint64> mapped = mapFragmentOffset(reader.readUInt64(), remap, boxStarts);
    if (!mapped)
        throw QuickTimeError::unmappableChunkOffset();
    QByteArray out;
    out.reserve(payload.size());
    out.append(QByteArrayView(payload).first(at));
    appendBigEndian(out, quint64(*mapped), 8);
    out.append(reader.readView(reader.remaining()));
    return out;
}

QByteArray ISOBMFFDocument::remapFragmentRandomAccess(const QByteArray& payload, const OffsetRemap& remap,
                                                      const QHash<qint64, qint64>& boxStarts) {
    ByteReader reader(payload);
    const quint8 version = reader.readUInt8();
    // Later versions may lay their entries out differently; guessing could move the wrong bytes.
    if (version > 1)
        throw QuickTimeError::unmappableChunkOffset();
    reader.skip(3 + 4);  // flags, track identifier
    const quint32 sizes = reader.readUInt32();
    const qint64 numberBytes = ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
    const quint32 count = reader.readUInt32();
    const int width = version == 1 ? 8 : 4;
    QByteArray out;
    out.reserve(payload.size());
    out.append(QByteArrayView(payload).first(reader.offset()));
    // Each entry consumes bytes, so a hostile count ends at the first short read.
    for (quint32 i = 0; i < count; ++i) {
        out.append(reader.readView(width));  // time
        const quint64 offset = width == 8 ? reader.readUInt64() : reader.readUInt32();
        const std::optional<qint64> mapped = mapFragmentOffset(offset, remap, boxStarts);
        if (!mapped || (width == 4 && *mapped > 0xFFFFFFFFLL))
            throw QuickTimeError::unmappableChunkOffset();
        appendBigEndian(out, quint64(*mapped), width);
        out.append(reader.readView(numberBytes));
    }
    out.append(reader.readView(reader.remaining()));
    return out;
}

QByteArray ISOBMFFDocument::remapAuxiliaryInfoOffsets(const QByteArray& payload, const OffsetRemap& remap) {
    ByteReader reader(payload);
    const quint32 versionAndFlags = reader.readUInt32();
    const quint32 version = versionAndFlags >> 24;
    // Later versions may lay their entries out differently; guessing could move the wrong bytes.
    if (version > 1)
        throw QuickTimeError::unmappableChunkOffset();
    if (versionAndFlags & 0x000001)
        reader.skip(8);  // auxiliary information type and its parameter
    const quint32 count = reader.readUInt32();
    const int width = version == 1 ? 8 : 4;
    QByteArray out;
    out.reserve(payload.size());
    out.append(QByteArrayView(payload).first(reader.offset()));
    // Each entry consumes bytes, so a hostile count ends at the first short read.
    for (quint32 i = 0; i < count; ++i) {
        const quint64 offset = width == 8 ? reader.readUInt64() : reader.readUInt32();
        const std::optional<qint64> mapped =
            offset <= quint64(std::numeric_limits<qint64>::max()) ? remap.map(qint64(offset)) : std::nullopt;
        if (!mapped || (width == 4 && *mapped > 0xFFFFFFFFLL))
            throw QuickTimeError::unmappableChunkOffset();
        appendBigEndian(out, quint64(*mapped), width);
    }
    out.append(reader.readView(reader.remaining()));
    return out;
}

} // namespace moltra
