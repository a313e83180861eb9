// Movie metadata: reading user-data atoms and metadata items, and removing them with the chunk and
// fragment offsets carried over to the new layout.

#include "Moltra/Containers/ISOBMFFDocument.h"

#include "Moltra/Containers/VendorBlocks.h"
#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <QDateTime>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <algorithm>
#include <limits>

namespace moltra {

namespace {

QString byteCountText(qint64 count) { return QString::number(count) + QStringLiteral(" bytes"); }

// The field identifier of a metadata item, as metadataItemEntries names it: by the key table's name
// when its type is an index into it, else by its type bytes.
QString metadataItemKey(QByteArrayView typeBytes, const QStringList& names) {
    const quint32 index = loadUInt32BE(typeBytes.data());
    if (index >= 1 && index <= quint32(names.size()))
        return QStringLiteral("qt.ilst.") + names.at(qsizetype(index) - 1);
    if (quint8(typeBytes[0]) == 0xA9)
        return QStringLiteral("qt.ilst.") + QString::fromLatin1(typeBytes);
    return QStringLiteral("qt.ilst.") + utf8StringRepairing(typeBytes);
}

// Atom and item codes outside the table that name a person (the album artist, the producer, the
// sort forms of names), a file (the clip's file name) or one camera or lens (serial numbers, GoPro's
// camera identifier): identity, whatever their label.
bool namesPersonFileOrDevice(const QString& type) {
    static const QSet<QString> codes = {
        QStringLiteral("\u00A9prd"), QStringLiteral("\u00A9dir"), QStringLiteral("\u00A9pub"),
        QStringLiteral("\u00A9ard"), QStringLiteral("\u00A9arg"), QStringLiteral("\u00A9con"),
        QStringLiteral("\u00A9ope"), QStringLiteral("\u00A9xpd"), QStringLiteral("\u00A9com"),
        QStringLiteral("aART"),      QStringLiteral("soaa"),      QStringLiteral("soar"),
        QStringLiteral("soco"),      QStringLiteral("perf"),      QStringLiteral("clfn"),
        QStringLiteral("SNum"),      QStringLiteral("slno"),      QStringLiteral("CAME"),
        QStringLiteral("LENS"),
    };
    return codes.contains(type);
}

// The label and category of a user-data atom type.
ISOBMFFDocument::QuickTimeAtomInfo atomInfo(const QString& type) {
    const auto& table = ISOBMFFDocument::quickTimeAtomTable();
    const auto known = table.constFind(type);
    if (known != table.constEnd())
        return *known;
    return {L10n::format(QStringLiteral("qt.unknownAtom"), QStringLiteral("Atom \u2018%@\u2019"), {type}),
            namesPersonFileOrDevice(type) ? MetadataCategory::identity : MetadataCategory::other};
}

// A 3GPP string: UTF-16 when it opens with a byte-order mark, else UTF-8, up to its terminator or
// the end of the bytes. `consumed` counts the terminator too.
QString threeGPPString(QByteArrayView bytes, qint64& consumed) {
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0xFE && quint8(bytes[1]) == 0xFF) {
        qint64 end = 2;
        while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0))
            end += 2;
        const qint64 units = std::min<qint64>(end, bytes.size() & ~qint64(1));
        consumed = std::min<qint64>(end + 2, bytes.size());
        QStringDecoder decoder(QStringConverter::Utf16BE);
        return decoder(bytes.sliced(2, units - 2));
    }
    const qint64 nul = bytes.indexOf('\0');
    consumed = nul < 0 ? bytes.size() : nul + 1;
    return utf8StringRepairing(bytes.first(nul < 0 ? bytes.size() : nul));
}

// 16.16 fixed point, signed.
double fixedPoint16(const char* p) { return qint32(loadUInt32BE(p)) / 65536.0; }

// The 3GPP user-data atoms are full boxes: version 0 and flags 0, then (but for the year) a
// packed language code, then the value. Their bytes shown as QuickTime text read as
// "U\uFFFDFLIR One", so they are decoded by their own layout; anything else is left to
// userDataText.
std::optional<QString> threeGPPAtomText(const QString& type, QByteArrayView payload) {
    if (payload.size() < 6 || loadUInt32BE(payload.data()) != 0)
        return std::nullopt;
    if (type == QLatin1String("yrrc"))
        return QString::number(loadUInt16BE(payload.data() + 4));
    const QByteArrayView body = payload.sliced(6);
    qint64 consumed = 0;
    if (type == QLatin1String("kywd")) {
        // A count, then that many keywords, each a size byte and a string of that size.
        QStringList keywords;
        const int count = body.isEmpty() ? 0 : quint8(body[0]);
        qint64 at = 1;
        for (int i = 0; i < count && at < body.size(); ++i) {
            const qint64 size = std::min<qint64>(quint8(body[at]), body.size() - at - 1);
            const QString keyword = threeGPPString(body.sliced(at + 1, size), consumed);
            if (!keyword.isEmpty())
                keywords.append(keyword);
            at += 1 + size;
        }
        return keywords.isEmpty() ? std::nullopt : std::optional(keywords.join(QStringLiteral(", ")));
    }
    if (type == QLatin1String("loci")) {
        // The place name, a role byte, then longitude, latitude and altitude.
        const QString name = threeGPPString(body, consumed);
        if (body.size() - consumed < 1 + 12)
            return std::nullopt;
        const char* numbers = body.data() + consumed + 1;
        const double longitude = fixedPoint16(numbers);
        const double latitude = fixedPoint16(numbers + 4);
        const double altitude = fixedPoint16(numbers + 8);
        // ISO 6709, as the location atoms hold it, so the position is read the same way.
        QString text = QString::asprintf("%+08.4f%+09.4f%+.3f/", latitude, longitude, altitude);
        if (!name.isEmpty())
            text += u' ' + name;
        return text;
    }
    static const QStringList texts{"titl", "dscp", "auth", "perf", "gnre", "cprt", "albm"};
    if (!texts.contains(type))
        return std::nullopt;
    const QString text = threeGPPString(body, consumed);
    return text.isEmpty() ? byteCountText(payload.size()) : text;
}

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

// Where the creation and modification times of a movie, track or media header lie in its payload:
// right after the version and flags, both 32-bit in version 0 and 64-bit in version 1. Other
// versions have no known layout.
struct HeaderTimes {
    qint64 at = 4;
    int width = 0;
};

std::optional<HeaderTimes> headerTimesSpan(const ISOBMFFDocument::Box& box) {
    if (box.children || box.payload.isEmpty()
        || (box.type != QLatin1String("mvhd") && box.type != QLatin1String("tkhd")
            && box.type != QLatin1String("mdhd")))
        return std::nullopt;
    const quint8 version = quint8(box.payload.at(0));
    const int width = version == 0 ? 4 : version == 1 ? 8 : 0;
    if (width == 0 || box.payload.size() < 4 + 2 * width)
        return std::nullopt;
    return HeaderTimes{4, width};
}

// Seconds since 1904-01-01 in UTC, the epoch of these headers.
QString headerTimeText(quint64 seconds) {
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), QTimeZone::utc());
    static const qint64 latest = epoch.secsTo(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc()));
    if (seconds > quint64(latest))
        return QString::number(seconds);
    return Formatting::mediumDateMediumTime(epoch.addSecs(qint64(seconds)));
}

// Offsets that a fragmented movie counts from one of its own boxes rather than from the start of
// the file: a track run's data offset from its movie fragment's first byte, a segment index's
// references from the index's end, and the random-access offset box's size of its parent. These
// stay right only when nothing between such a box and what it points at moves: from a movie
// fragment to the media data box after it, from a segment index to the end of the file, and inside
// a movie fragment or the random-access box.
bool relativeFragmentOffsetsHold(const QList<ISOBMFFDocument::Box>& boxes) {
    bool inFragment = false; // until the next media data box
    bool afterIndex = false; // to the end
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
    return std::visit(Overloaded{
                          [](const UnmappableChunkOffset&) {
                              return L10n::text(
                                  QStringLiteral("error.quickTime.unmappableChunkOffset"),
                                  QStringLiteral("The movie's chunk offsets could not be carried over exactly."));
                          },
                          [](const NoMovieBox&) {
                              return L10n::text(QStringLiteral("error.quickTime.noMovieBox"),
                                                QStringLiteral("The movie has no movie box."));
                          },
                      },
                      payload());
}

const QHash<QString, ISOBMFFDocument::QuickTimeAtomInfo>& ISOBMFFDocument::quickTimeAtomTable() {
    static const QHash<QString, QuickTimeAtomInfo> table = [] {
        struct Row {
            const char* type; // Latin-1: 0xA9 is the copyright sign
            const char* english;
            MetadataCategory category;
        };
        // "\xA9" stands apart from the name so that the escape ends there.
        // clang-format off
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
        // clang-format on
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
            QuickTimeAtomInfo info = atomInfo(atom.type);
            // GoPro's metadata stream and Nikon's tags name the camera by its serial number.
            if ((atom.type == QLatin1String("GPMF") && vendor_blocks::gpmfHoldsSerialNumber(atom.payload))
                || (atom.type == QLatin1String("NCDT") && vendor_blocks::nikonTagsNameSerialOrOwner(atom.payload)))
                info.category = MetadataCategory::identity;
            const std::optional<QString> text = threeGPPAtomText(atom.type, atom.payload);
            entries.append({QStringLiteral("qt.udta.") + atom.type, info.label,
                            text ? *text : userDataText(atom.payload), info.category, qint64(atom.payload.size()),
                            MetadataBlockKind::quickTimeUserData});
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
    const QString whole =
        Unicode::trimmed(utf8StringRepairing(payload), Unicode::TrimSet::whitespacesAndNewlines, true);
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
        {{"author", "artist", "owner", "copyright", "title", "comment", "description", "name", "director", "producer",
          "publisher", "performer", "composer", "conductor", "arranger", "creator"},
         MetadataCategory::identity},
    };
    // Item codes that name a person, a file or one device, and keys naming a serial number or an
    // owner ("camera.serialNumber"), are identity before any other group but location.
    if (namesPersonFileOrDevice(name))
        return MetadataCategory::identity;
    // Reverse-DNS keys begin with their vendor's domain, and "com.apple.quicktime." holds "time":
    // matched whole, every such key would be a timestamp. So the keywords look at the last
    // component only, except those of location, which phones put in a component of its own
    // ("location.ISO6709", "location.name") whose last part names no group.
    const QString lower = name.toLower();
    const QStringView last = QStringView(lower).sliced(lower.lastIndexOf(u'.') + 1);
    for (const Group& group : groups) {
        if (group.category == MetadataCategory::device
            && (last.contains(QLatin1String("serial")) || last.contains(QLatin1String("owner"))))
            return MetadataCategory::identity;
        const QStringView scope = group.category == MetadataCategory::location ? QStringView(lower) : last;
        for (const char* keyword : group.keywords) {
            if (scope.contains(QLatin1String(keyword)))
                return group.category;
        }
    }
    return MetadataCategory::other;
}

QList<ISOBMFFDocument::QuickTimeEntry> ISOBMFFDocument::metadataItemEntries(const Box& itemList,
                                                                            const QStringList& names) {
    QList<QuickTimeEntry> entries;
    // Many items may name the same long key; building its identifier, label and category once per
    // key keeps memory and time proportional to the file.
    struct NamedKey {
        QString key;
        QString label;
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
        std::optional<NamedKey> unnamedKey;
        std::optional<NamedKey>& keyed = named ? namedKeys[qsizetype(index) - 1] : unnamedKey;
        if (named) {
            if (!keyed) {
                const QString& name = names.at(qsizetype(index) - 1);
                keyed = NamedKey{QStringLiteral("qt.ilst.") + name, name, metadataKeyCategory(name)};
            }
        } else if (quint8(typeBytes[0]) == 0xA9) {
            // Item codes such as "\xA9nam" are the user-data atom codes: one character per byte,
            // with the atom's label and category.
            const QString name = QString::fromLatin1(typeBytes);
            const QuickTimeAtomInfo info = atomInfo(name);
            keyed = NamedKey{QStringLiteral("qt.ilst.") + name, info.label, info.category};
        } else {
            const QString name = utf8StringRepairing(typeBytes);
            keyed = NamedKey{QStringLiteral("qt.ilst.") + name, name, metadataKeyCategory(name)};
        }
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
        entries.append(
            {keyed->key, keyed->label, value, keyed->category, qint64(size), MetadataBlockKind::quickTimeMetadata});
    }
    return entries;
}

bool ISOBMFFDocument::hasControlCharacters(const QString& text) {
    const QList<char32_t> scalars = Unicode::scalars(text);
    return std::any_of(scalars.cbegin(), scalars.cend(), [](char32_t c) { return c < 0x20 && c != 0x0A; });
}

std::optional<ISOBMFFDocument::QuickTimeEntry> ISOBMFFDocument::headerTimesEntry(const QList<Box>& boxes) {
    std::optional<quint64> creation;
    std::optional<quint64> modification;
    qint64 byteSize = 0;
    walkBoxes(boxes, std::nullopt, [&](const Box& box, const std::optional<QString>&) {
        const auto times = headerTimesSpan(box);
        if (!times)
            return;
        const char* at = box.payload.constData() + times->at;
        const auto read = [&](const char* p) {
            return times->width == 4 ? quint64(loadUInt32BE(p))
                                     : (quint64(loadUInt32BE(p)) << 32) | loadUInt32BE(p + 4);
        };
        const auto earliest = [](std::optional<quint64>& slot, quint64 value) {
            if (value != 0 && (!slot || value < *slot))
                slot = value;
        };
        earliest(creation, read(at));
        earliest(modification, read(at + times->width));
        byteSize += 2 * times->width;
    });
    const std::optional<quint64> shown = creation ? creation : modification;
    if (!shown)
        return std::nullopt;
    return QuickTimeEntry{QStringLiteral("qt.headerTimes"),
                          L10n::text(QStringLiteral("qt.headerTimes"), QStringLiteral("Recording Time")),
                          headerTimeText(*shown),
                          MetadataCategory::timestamps,
                          byteSize,
                          MetadataBlockKind::containerOther};
}

// Removal

const QByteArray& ISOBMFFDocument::xmpExtendedType() {
    static const QByteArray type = QByteArray::fromHex("be7acfcb97a942e89c71999491e3afac");
    return type;
}

namespace {

using Box = ISOBMFFDocument::Box;
using OffsetRemap = ISOBMFFDocument::OffsetRemap;
using OffsetFailure = ISOBMFFDocument::OffsetFailure;
using QuickTimeError = ISOBMFFDocument::QuickTimeError;

// Where each surviving top-level box with a source starts in the output, by its source start.
QHash<qint64, qint64> movedBoxStarts(const QList<Box>& boxes) {
    QHash<qint64, qint64> starts;
    qint64 running = 0;
    for (const Box& box : boxes) {
        if (box.sourceRange && box.sourcePayloadStart)
            starts.insert(box.sourceRange->lower, running);
        running += box.encodedSize();
    }
    return starts;
}

// A "tfhd" payload: the base data offset, when its flag is set.
QByteArray remapTrackFragmentHeader(const QByteArray& payload, const OffsetRemap& remap,
                                    const QHash<qint64, qint64>& boxStarts) {
    ByteReader reader(payload);
    const quint32 versionAndFlags = reader.readUInt32();
    constexpr quint32 baseDataOffsetPresent = 0x000001;
    if (!(versionAndFlags & baseDataOffsetPresent))
        return payload;
    (void)reader.readUInt32(); // track identifier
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

// A "tfra" payload: every entry's fragment offset.
QByteArray remapFragmentRandomAccess(const QByteArray& payload, const OffsetRemap& remap,
                                     const QHash<qint64, qint64>& boxStarts) {
    ByteReader reader(payload);
    const quint8 version = reader.readUInt8();
    // Later versions may lay their entries out differently; guessing could move the wrong bytes.
    if (version > 1)
        throw QuickTimeError::unmappableChunkOffset();
    reader.skip(3 + 4); // flags, track identifier
    const quint32 sizes = reader.readUInt32();
    const qint64 numberBytes = ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
    const quint32 count = reader.readUInt32();
    const int width = version == 1 ? 8 : 4;
    QByteArray out;
    out.reserve(payload.size());
    out.append(QByteArrayView(payload).first(reader.offset()));
    // Each entry consumes bytes, so a hostile count ends at the first short read.
    for (quint32 i = 0; i < count; ++i) {
        out.append(reader.readView(width)); // time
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

// Fragment tables hold absolute offsets too, most often the first byte of a movie fragment box, so
// `boxStarts` (source start to output start of each surviving top-level box) maps those; other
// offsets go through the remap.
Box remapFragmentOffsetBox(Box box, std::optional<OffsetFailure>& slot, const OffsetRemap& remap,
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

// An "saio" payload of a sample table, where the offsets of auxiliary sample information
// (encryption data, for instance) count from the start of the file. Throws ByteReader::Failure or
// QuickTimeError.
QByteArray remapAuxiliaryInfoOffsets(const QByteArray& payload, const OffsetRemap& remap) {
    ByteReader reader(payload);
    const quint32 versionAndFlags = reader.readUInt32();
    const quint32 version = versionAndFlags >> 24;
    // Later versions may lay their entries out differently; guessing could move the wrong bytes.
    if (version > 1)
        throw QuickTimeError::unmappableChunkOffset();
    if (versionAndFlags & 0x000001)
        reader.skip(8); // auxiliary information type and its parameter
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

// Zero is the format's "unknown": the header keeps its size, so nothing moves.
void zeroHeaderTimes(Box& box) {
    if (const auto times = headerTimesSpan(box))
        std::fill_n(box.payload.begin() + times->at, 2 * times->width, '\0');
}

// An XMP packet without the properties named; nothing when none is left.
std::optional<QByteArray> packetWithout(const QByteArray& bytes, const QSet<QString>& identifiers) {
    const XMPPacket packet = XMPPacket::parse(XMPPacket::decode(bytes));
    if (packet.properties.isEmpty())
        return bytes; // listed, if at all, as the box it is
    const std::optional<QString> text = packet.removing(identifiers);
    if (!text)
        return bytes;
    if (XMPPacket::parse(*text).properties.isEmpty())
        return std::nullopt;
    return XMPPacket::encode(*text, XMPPacket::encodingOf(bytes));
}

// An item list without the items whose key is named, every other byte as it was. Each step
// consumes an item header, so a hostile list costs no more than its length.
QByteArray itemListWithout(const QByteArray& payload, const QStringList& names, const QSet<QString>& keys) {
    if (keys.isEmpty())
        return payload;
    QByteArray out;
    qint64 at = 0;
    const qint64 n = payload.size();
    while (n - at >= 8) {
        const quint32 size = loadUInt32BE(payload.constData() + at);
        if (size < 8 || size > n - at)
            break;
        const QByteArrayView typeBytes = QByteArrayView(payload).sliced(at + 4, 4);
        if (!keys.contains(metadataItemKey(typeBytes, names)))
            out.append(QByteArrayView(payload).sliced(at, size));
        at += size;
    }
    out.append(QByteArrayView(payload).sliced(at));
    return out;
}

// The edited tree, with every offset that counts from the file's start moved to the new layout.
ISOBMFFDocument carriedOver(ISOBMFFDocument document, const QByteArray& bytes) {
    const OffsetRemap remap = OffsetRemap::build({}, document.boxes);
    const QHash<qint64, qint64> boxStarts = movedBoxStarts(document.boxes);
    std::optional<ISOBMFFDocument::OffsetFailure> slot;
    // Chunk-offset and fragment tables keep their sizes, so the layout the remap describes holds.
    document.rewriteBoxes([&](Box box) -> std::optional<Box> {
        box = remapFragmentOffsetBox(ISOBMFFDocument::remapChunkOffsetBox(std::move(box), slot, remap), slot, remap,
                                     boxStarts);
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
    // A kept top-level meta box may locate items in the file as HEIF does (a thumbnail, a still);
    // its offsets follow their bytes like the chunk offsets, or the removal is refused.
    const auto meta = std::find_if(document.boxes.cbegin(), document.boxes.cend(),
                                   [](const Box& box) { return box.type == QLatin1String("meta"); });
    if (meta != document.boxes.cend() && meta->firstChild(u"iloc")) {
        try {
            document.remapItemLocations(remap, {}, bytes.size());
        } catch (const ISOBMFFDocument::HEIFError&) {
            throw QuickTimeError::unmappableChunkOffset();
        } catch (const ByteReader::Failure&) {
            throw QuickTimeError::unmappableChunkOffset();
        }
    }
    return document;
}

} // namespace

QByteArray ISOBMFFDocument::removingMovieMetadata(bool userData, bool metadata, bool xmp, bool headerTimes,
                                                  const QByteArray& bytes) {
    ISOBMFFDocument document(bytes);
    const QByteArray& xmpType = xmpExtendedType();
    document.rewriteBoxes([&](Box box) -> std::optional<Box> {
        std::optional<Box> kept = movieMetadataFilter(std::move(box), userData, metadata, xmp, xmpType);
        if (kept && headerTimes)
            zeroHeaderTimes(*kept);
        return kept;
    });
    return carriedOver(std::move(document), bytes).serialize();
}

SplicedBytes ISOBMFFDocument::removingMovieEntries(const MovieEntryTargets& targets, const QByteArray& bytes) {
    ISOBMFFDocument document(bytes);
    const QByteArray& xmpType = xmpExtendedType();
    document.rewriteBoxes([&](Box box) -> std::optional<Box> {
        if (targets.headerTimes)
            zeroHeaderTimes(box);
        if (box.type == QLatin1String("udta") && box.children) {
            // Its children were edited first: one left empty by them held something before.
            if (box.children->isEmpty())
                return box.sourceRange && box.sourceRange->length() > box.headerLength() ? std::nullopt
                                                                                         : std::optional(box);
            QList<Box> kept;
            for (Box& atom : *box.children) {
                if (atom.type == QLatin1String("XMP_") && !atom.children) {
                    std::optional<QByteArray> packet = packetWithout(atom.payload, targets.xmpIdentifiers);
                    if (!packet)
                        continue;
                    atom.payload = std::move(*packet);
                }
                if (!targets.userDataAtoms.contains(atom.type))
                    kept.append(std::move(atom));
            }
            if (kept.isEmpty())
                return std::nullopt;
            box.children = std::move(kept);
        } else if (box.type == QLatin1String("meta") && box.children) {
            qsizetype at = 0;
            while (at < box.children->size() && box.children->at(at).type != QLatin1String("ilst"))
                ++at;
            if (at < box.children->size() && !box.children->at(at).children) {
                const Box* keys = box.firstChild(u"keys");
                Box& itemList = (*box.children)[at];
                itemList.payload =
                    itemListWithout(itemList.payload, keys ? metadataKeys(*keys) : QStringList(), targets.itemKeys);
                if (itemList.payload.isEmpty()) {
                    box.children->removeAt(at);
                    // What is left only served the items: their handler, names and padding.
                    const bool served = std::all_of(box.children->cbegin(), box.children->cend(), [](const Box& b) {
                        return b.type == QLatin1String("hdlr") || b.type == QLatin1String("keys")
                               || b.type == QLatin1String("free");
                    });
                    if (served)
                        return std::nullopt;
                }
            }
        } else if (box.type == QLatin1String("uuid") && box.extendedType && QByteArrayView(*box.extendedType) == xmpType
                   && !box.children) {
            // A packet the snapshot could not list goes unread, as it always did.
            if (XMPPacket::parse(XMPPacket::decode(box.payload)).properties.isEmpty())
                return std::nullopt;
            std::optional<QByteArray> packet = packetWithout(box.payload, targets.xmpIdentifiers);
            if (!packet)
                return std::nullopt;
            box.payload = std::move(*packet);
        }
        return box;
    });
    return carriedOver(std::move(document), bytes).serializeSpliced(bytes);
}

namespace {

constexpr qint64 manySamples = qint64(1) << 62;

// Counts are never negative; each is taken at most `manySamples`, so the sum cannot overflow.
qint64 saturatedSum(qint64 a, qint64 b) {
    a = std::min(a, manySamples);
    b = std::min(b, manySamples);
    return b > manySamples - a ? manySamples : a + b;
}

// The 32-bit count at `at` of a leaf's payload, or 0 when the payload is shorter.
qint64 countAt(const ISOBMFFDocument::Box& box, qsizetype at) {
    return box.payload.size() < at + 4 ? 0 : qint64(loadUInt32BE(box.payload.constData() + at));
}

// What one track's tables declare, each way a demuxer counts its samples.
struct DeclaredSamples {
    qint64 sizeTables = 0;       // "stsz", "stz2" sample counts
    qint64 fragments = 0;        // "trun" sample counts
    QList<QByteArray> chunkMaps; // "stsc" payloads: samples per chunk, run by run of chunks
    qint64 chunks = 0;           // the largest "stco" or "co64" count

    // Samples per chunk times the chunks of each run; a run ends where the next begins, and the
    // last (or one the next does not follow) at the last chunk, as the demuxer reads them.
    qint64 throughChunks() const {
        qint64 total = 0;
        for (const QByteArray& map : chunkMaps) {
            if (map.size() < 8)
                continue;
            const qint64 entries = std::min<qint64>(loadUInt32BE(map.constData() + 4), (map.size() - 8) / 12);
            for (qint64 i = 0; i < entries; ++i) {
                const char* entry = map.constData() + 8 + i * 12;
                const qint64 first = loadUInt32BE(entry);
                const qint64 perChunk = loadUInt32BE(entry + 4);
                const qint64 next = i + 1 < entries ? qint64(loadUInt32BE(entry + 12)) : 0;
                const qint64 covered = next > first ? next - first : std::max<qint64>(0, chunks - (first - 1));
                total = saturatedSum(total, covered > 0 && perChunk > manySamples / covered ? manySamples
                                                                                            : perChunk * covered);
            }
        }
        return total;
    }
    // A demuxer indexes a track by its size table or by its chunks, never both.
    qint64 total() const { return saturatedSum(std::max(sizeTables, throughChunks()), fragments); }
};

void collectDeclaredSamples(const QList<ISOBMFFDocument::Box>& boxes, DeclaredSamples& into, qint64& tracks) {
    for (const ISOBMFFDocument::Box& box : boxes) {
        if (box.children) {
            if (box.type == QLatin1String("trak")) {
                DeclaredSamples track;
                collectDeclaredSamples(*box.children, track, tracks);
                tracks = saturatedSum(tracks, track.total());
            } else {
                collectDeclaredSamples(*box.children, into, tracks);
            }
        } else if (box.type == QLatin1String("stsz") || box.type == QLatin1String("stz2")) {
            // The count follows the version and flags and the size field.
            into.sizeTables = saturatedSum(into.sizeTables, countAt(box, 8));
        } else if (box.type == QLatin1String("trun")) {
            into.fragments = saturatedSum(into.fragments, countAt(box, 4));
        } else if (box.type == QLatin1String("stsc")) {
            into.chunkMaps.append(box.payload);
        } else if (box.type == QLatin1String("stco") || box.type == QLatin1String("co64")) {
            into.chunks = std::max(into.chunks, countAt(box, 4));
        }
    }
}

} // namespace

qint64 ISOBMFFDocument::declaredSampleCount(const QList<Box>& boxes) {
    DeclaredSamples outsideTracks;
    qint64 total = 0;
    collectDeclaredSamples(boxes, outsideTracks, total);
    return saturatedSum(total, outsideTracks.total());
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

} // namespace moltra
