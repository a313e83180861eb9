/*
 * Turns a TIFF/EXIF byte stream into a TIFFStructure, filters its entries and lays the result out
 * as a new stream. Parsing reads the header, then the directories through readDirectory, with one
 * set of visited offsets and one byte budget shared by the whole parse. Pointer entries are kept
 * apart from the others and lead to the further directories. Removal matches entries against
 * textual identifiers and returns a new structure. Serializing takes two passes: it first computes
 * where each directory and the thumbnail go, then writes them in that order, and both passes have
 * to reach the same value positions.
 */
#include "Moltra/Model/TIFFStructure.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>
#include <array>
#include <utility>

namespace moltra {
namespace {

using FieldType = TIFFStructure::FieldType;
using DirectoryKind = TIFFStructure::DirectoryKind;
using Entry = TIFFStructure::Entry;

using FieldTypes = EnumValues<FieldType::byte, FieldType::ascii, FieldType::short_, FieldType::long_,
                              FieldType::rational, FieldType::sbyte, FieldType::undefined, FieldType::sshort,
                              FieldType::slong, FieldType::srational, FieldType::float_, FieldType::double_,
                              FieldType::ifd, FieldType::long8, FieldType::slong8, FieldType::ifd8>;

// Names stand in enumerator order. They are also the middle part of every field identifier, so
// renaming one changes which entries an identifier set matches in filterEntries.
constexpr EnumNames<DirectoryKind::ifd1> kDirectoryKinds{{"ifd0", "exif", "gps", "interoperability", "ifd1"}};

constexpr qint64 kMaximumStreamLength = 0xFFFFFFFF;
constexpr qint64 kMaximumWrittenEntries = 0xFFFF;

void appendUInt32(QByteArray& output, quint32 value, bool isBigEndian) {
    char b[4];
    if (isBigEndian) {
        b[0] = char(value >> 24);
        b[1] = char(value >> 16);
        b[2] = char(value >> 8);
        b[3] = char(value);
    } else {
        b[0] = char(value);
        b[1] = char(value >> 8);
        b[2] = char(value >> 16);
        b[3] = char(value >> 24);
    }
    output.append(b, 4);
}

// Two bytes for the entry count, 12 for each entry and four for the next-directory offset: three
// entries take 2 + 36 + 4 = 42 bytes.
qint64 tableSize(qint64 entryCount) { return 2 + 12 * entryCount + 4; }

// Where each value of `sorted` (entries sorted by tag) longer than 4 bytes starts when its block
// starts at `at`, then where the block ends: one after the other, each of even length, but the
// first maker note at `makerNoteAt` when the values before it end there or earlier.
QList<qint64> valuePositions(const QList<Entry>& sorted, qint64 at, std::optional<qint64> makerNoteAt) {
    QList<qint64> positions;
    for (const Entry& entry : sorted) {
        const qsizetype size = entry.value.size();
        if (size <= 4)
            continue;
        // A note whose old place is already taken by earlier values is not pinned; it follows them
        // like any other value.
        const bool pinned = makerNoteAt && entry.tag == TIFFStructure::makerNoteTag && *makerNoteAt >= at;
        // Taking the offset out of the optional clears it, so a second maker note in the same
        // directory cannot be sent to the same place.
        if (pinned)
            at = *std::exchange(makerNoteAt, std::nullopt);
        positions.append(at);
        // An odd size gets one padding byte: values of 5 and 10 bytes starting at 50 stand at 50
        // and 56 and end at 66. A 7-byte note pinned at 101 ends at 109 with its padding, and the
        // step below moves the next value to 110.
        at += size + (size & 1);
        // A note that stood at an odd offset leaves the values after it even still.
        if (pinned)
            at += at & 1;
    }
    // The end position is appended even when no value is out of line, so the list is never empty
    // and callers may use last().
    positions.append(at);
    return positions;
}

// Counts each value in full, even where several entries share the same stream bytes, because a
// rewrite would store each of them separately.
qint64 valueBytes(const QList<Entry>& entries) {
    qint64 total = 0;
    for (const Entry& entry : entries)
        total += entry.value.size();
    return total;
}

} // namespace

// MARK: - Enumerations

int unitSize(TIFFStructure::FieldType type) {
    switch (type) {
    case FieldType::byte:
    case FieldType::ascii:
    case FieldType::sbyte:
    case FieldType::undefined:
        return 1;
    case FieldType::short_:
    case FieldType::sshort:
        return 2;
    case FieldType::long_:
    case FieldType::slong:
    case FieldType::float_:
    case FieldType::ifd:
        return 4;
    case FieldType::rational:
    case FieldType::srational:
    case FieldType::double_:
    case FieldType::long8:
    case FieldType::slong8:
    case FieldType::ifd8:
        return 8;
    }
    // Reached only by a number cast to FieldType that matches no enumerator.
    return 1;
}

template <>
std::optional<TIFFStructure::FieldType> fromRawValue<TIFFStructure::FieldType>(int raw) {
    // Codes without an enumerator, such as 14 and 15, have no known unit size; readDirectory skips
    // their entries when this gives nothing.
    return FieldTypes::fromRawValue(raw);
}

template <>
QList<TIFFStructure::FieldType> allCases<TIFFStructure::FieldType>() {
    return FieldTypes::all();
}

QString rawValue(TIFFStructure::DirectoryKind kind) { return kDirectoryKinds.rawValue(kind); }

template <>
std::optional<TIFFStructure::DirectoryKind> fromRawValue<TIFFStructure::DirectoryKind>(const QString& raw) {
    return kDirectoryKinds.fromRawValue(raw);
}

template <>
QList<TIFFStructure::DirectoryKind> allCases<TIFFStructure::DirectoryKind>() {
    return kDirectoryKinds.all();
}

size_t qHash(const TIFFStructure::Entry& entry, size_t seed) {
    // Covers the same four members that the defaulted equality compares, so equal entries hash
    // alike.
    return qHashMulti(seed, entry.tag, quint16(entry.type), entry.count, entry.value);
}

size_t qHash(const TIFFStructure::Directory& directory, size_t seed) {
    return qHashRange(directory.entries.begin(), directory.entries.end(), seed);
}

size_t qHash(const TIFFStructure::Thumbnail& thumbnail, size_t seed) {
    seed = qHashRange(thumbnail.entries.begin(), thumbnail.entries.end(), seed);
    // The 0 or 1 mixed in keeps an absent JPEG distinct from one that is present but empty, as
    // equality does.
    if (!thumbnail.jpegData)
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, *thumbnail.jpegData);
}

// MARK: - Errors

QString TIFFStructure::ParseError::localizedDescription() const {
    return std::visit(Overloaded{
                          [](const UnsupportedLayout& c) {
                              return L10n::format(QStringLiteral("error.tiff.unsupportedLayout"),
                                                  QStringLiteral("The TIFF layout is not supported: %@."), {c.text});
                          },
                          [](const TooManyEntries& c) {
                              return L10n::format(QStringLiteral("error.tiff.tooManyEntries"),
                                                  QStringLiteral("A TIFF directory declares %lld entries."), {c.count});
                          },
                          [](const NotTIFF&) {
                              return L10n::text(QStringLiteral("error.tiff.notTIFF"),
                                                QStringLiteral("The data is not a TIFF stream."));
                          },
                          [](const Truncated&) {
                              return L10n::text(QStringLiteral("error.tiff.truncated"),
                                                QStringLiteral("The TIFF stream is truncated."));
                          },
                          [](const CyclicDirectory&) {
                              return L10n::text(QStringLiteral("error.tiff.cyclicDirectory"),
                                                QStringLiteral("A TIFF directory is referenced more than once."));
                          },
                      },
                      payload());
}

QString TIFFStructure::SerializeError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const TooManyEntries& c) {
                // Only the count reaches the text; the directory kind in the payload is for
                // callers that inspect the error.
                return L10n::format(QStringLiteral("error.tiff.serialize.tooManyEntries"),
                                    QStringLiteral("A TIFF directory cannot hold %lld entries."), {c.count});
            },
            [](const TooLarge& c) {
                return L10n::format(QStringLiteral("error.tiff.serialize.tooLarge"),
                                    QStringLiteral("A TIFF stream cannot be %lld bytes long."), {c.length});
            },
            [](const ImageData&) {
                return L10n::text(QStringLiteral("error.tiff.serialize.imageData"),
                                  QStringLiteral("A whole TIFF file cannot be written as an EXIF block."));
            },
        },
        payload());
}

// MARK: - Values

quint32 TIFFStructure::readUInt32(QByteArrayView bytes, bool isBigEndian) {
    if (bytes.size() < 4)
        return 0;
    // Unsigned access matters: where char is signed, a byte from 0x80 up would be sign-extended
    // and spill into the higher bits.
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    if (isBigEndian)
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
}

quint16 TIFFStructure::readUInt16(QByteArrayView bytes, bool isBigEndian) {
    if (bytes.size() < 2)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    return isBigEndian ? quint16((p[0] << 8) | p[1]) : quint16((p[1] << 8) | p[0]);
}

std::optional<quint32> TIFFStructure::Entry::integerValue(bool bigEndian) const {
    switch (type) {
    case FieldType::short_:
    case FieldType::sshort:
        if (value.size() < 2)
            return std::nullopt;
        // Only the leading two bytes are read, so an entry with several values gives its first. An
        // sshort holding FF FF gives 65535, not -1.
        return readUInt16(value, bigEndian);
    case FieldType::long_:
    case FieldType::slong:
    case FieldType::ifd:
        return readUInt32(value, bigEndian);
    default:
        return std::nullopt;
    }
}

std::optional<TIFFStructure::Entry> TIFFStructure::Directory::entry(quint16 tag) const {
    for (const Entry& e : entries)
        if (e.tag == tag)
            return e;
    return std::nullopt;
}

QString TIFFStructure::fieldIdentifier(DirectoryKind kind, quint16 tag) {
    // Built in place: every field of every EXIF block needs one.
    static constexpr char16_t hexDigits[] = u"0123456789ABCDEF";
    const QLatin1StringView directory(kDirectoryKinds.name(kind));
    QString identifier;
    // Five characters for "exif.", then the name, then five for the second dot and the four
    // digits.
    identifier.reserve(5 + directory.size() + 5);
    identifier.append(QLatin1StringView("exif.")).append(directory).append(QLatin1Char('.'));
    // Takes four bits at a time from the top: 0x0112 gives 0, 1, 1, 2 for the shifts 12, 8, 4 and
    // 0, leading zero included.
    for (int shift = 12; shift >= 0; shift -= 4)
        identifier.append(QChar(hexDigits[(tag >> shift) & 0xF]));
    return identifier;
}

// MARK: - Parsing

TIFFStructure TIFFStructure::parse(const QByteArray& input, Skipped* skipped) {
    // The header takes 8 bytes: byte order mark, magic number and IFD0 offset. The at() and
    // sliced() calls below need all of them to be present.
    if (input.size() < 8)
        throw ParseError::truncated();
    // Entries share the stream's allocation; raw data has none, so it is copied once here.
    QByteArray stream = input;
    if (!stream.data_ptr().d_ptr())
        stream = QByteArray(input.constData(), input.size());

    const char b0 = stream.at(0);
    const char b1 = stream.at(1);
    if (b0 != b1 || (b0 != 'I' && b0 != 'M'))
        throw ParseError::notTIFF();
    TIFFStructure structure;
    structure.isBigEndian = b0 == 'M';
    const bool be = structure.isBigEndian;

    const quint16 magic = readUInt16(QByteArrayView(stream).sliced(2, 2), be);
    if (magic == 43)
        throw ParseError::unsupportedLayout(QStringLiteral("BigTIFF"));
    if (magic != 42)
        throw ParseError::unsupportedLayout(QStringLiteral("TIFF magic %1").arg(magic));
    const quint32 ifd0Offset = readUInt32(QByteArrayView(stream).sliced(4, 4), be);

    // Shared values cost nothing to hold, but a rewrite lays each out anew: bound their sum.
    const qint64 budget = limits::maxTIFFValueBytesPerStreamByte * stream.size();
    qint64 spent = 0;
    auto charge = [&](qint64 bytes) {
        spent += bytes;
        if (spent > budget)
            throw ParseError::truncated();
    };

    Skipped passedOver;
    // Shared by all reads below and seeded by IFD0, so a later pointer that leads back to IFD0 is
    // refused as well.
    QSet<qint64> visited;
    // Read outside any try block: without IFD0 there is nothing to build on, so its errors go to
    // the caller.
    const DirectoryRead ifd0 = readDirectory(stream, ifd0Offset, be, visited);
    passedOver.entries += ifd0.skippedEntries;
    charge(valueBytes(ifd0.entries));
    structure.ifd0.entries = ifd0.entries;

    // Beyond IFD0 a directory that cannot be read, or that was read already, is passed over and
    // the rest is read, as other readers do: a shared pointer must not hide the GPS directory.
    const auto readOther = [&](qint64 at) -> std::optional<DirectoryRead> {
        std::optional<DirectoryRead> read;
        try {
            read = readDirectory(stream, at, be, visited);
        } catch (const ParseError&) {
        } catch (const ByteReader::Failure&) {
        }
        // A directory that throws partway is lost as a whole: the entries it had already read, and
        // the number it had skipped, are dropped with it and only the directory is counted.
        if (!read) {
            ++passedOver.directories;
            return std::nullopt;
        }
        passedOver.entries += read->skippedEntries;
        // Stands after the try block on purpose of effect: an exceeded budget ends the whole parse
        // instead of counting as one more skipped directory.
        charge(valueBytes(read->entries));
        return read;
    };

    // An offset of 0 means the same as no pointer and is not counted as skipped. Directories are
    // read in the order Exif, Interoperability, GPS, IFD1, and the first to claim an offset keeps
    // it: if the Exif and GPS pointers hold the same number, the directory becomes Exif and GPS is
    // counted as passed over.
    if (const qint64 at = ifd0.pointers.value(exifPointerTag, 0); at != 0) {
        if (const std::optional<DirectoryRead> exif = readOther(at)) {
            structure.exif = Directory{exif->entries};
            structure.makerNoteOffset = exif->makerNoteOffset;
            // Interoperability is followed only from the Exif directory; the same pointer in IFD0
            // is taken out of the entries but leads nowhere.
            if (const qint64 interop = exif->pointers.value(interoperabilityPointerTag, 0); interop != 0) {
                if (const std::optional<DirectoryRead> read = readOther(interop))
                    structure.interoperability = Directory{read->entries};
            }
        }
    }
    if (const qint64 at = ifd0.pointers.value(gpsPointerTag, 0); at != 0) {
        if (const std::optional<DirectoryRead> gps = readOther(at))
            structure.gps = Directory{gps->entries};
    }
    // Only IFD0's link is followed. The next offset that IFD1 itself holds is ignored, so a longer
    // chain of directories ends here.
    if (ifd0.nextOffset != 0) {
        if (const std::optional<DirectoryRead> ifd1 = readOther(ifd0.nextOffset)) {
            Thumbnail thumbnail{ifd1->entries, std::nullopt};
            const Directory directory{ifd1->entries};
            const std::optional<Entry> offsetEntry = directory.entry(thumbnailOffsetTag);
            const std::optional<Entry> lengthEntry = directory.entry(thumbnailLengthTag);
            if (offsetEntry && lengthEntry) {
                const std::optional<quint32> offset = offsetEntry->integerValue(be);
                const std::optional<quint32> length = lengthEntry->integerValue(be);
                // The sum is taken in 64 bits because two 32-bit numbers could wrap: 4294967295 +
                // 2 would become 1 and pass the check.
                if (offset && length && *length > 0 && qint64(*offset) + qint64(*length) <= stream.size()) {
                    charge(*length);
                    thumbnail.jpegData = sharedSlice(stream, *offset, *length);
                }
            }
            // Kept even when no JPEG could be taken, so the IFD1 entries remain readable; removing
            // drops such a thumbnail later.
            structure.thumbnail = thumbnail;
        }
    }
    // Written only once the parse has succeeded; after an exception the caller's object is
    // unchanged.
    if (skipped)
        *skipped = passedOver;
    return structure;
}

TIFFStructure::DirectoryRead TIFFStructure::readDirectory(const QByteArray& stream, qint64 offset, bool isBigEndian,
                                                          QSet<qint64>& visited) {
    // At least the two count bytes have to lie inside the stream. The offset is a qint64 holding
    // an unsigned 32-bit number, so adding 2 cannot overflow.
    if (offset < 0 || offset + 2 > stream.size())
        throw ParseError::truncated();
    if (visited.contains(offset))
        throw ParseError::cyclicDirectory();
    // Marked before the entries are read, so a directory that fails below is not tried again
    // through another pointer. Only start offsets are compared; directories that overlap at
    // different offsets are not detected.
    visited.insert(offset);

    ByteReader reader(stream, offset);
    auto u16 = [&] { return readUInt16(reader.readView(2), isBigEndian); };
    auto u32 = [&] { return readUInt32(reader.readView(4), isBigEndian); };

    const quint16 count = u16();
    if (count > limits::maxTIFFEntriesPerDirectory)
        throw ParseError::tooManyEntries(count);

    DirectoryRead result;
    // The declared count is bounded by what can still be there: a count of 500 with 120 bytes left
    // reserves room for 10 entries.
    result.entries.reserve(std::min<qint64>(count, reader.remaining() / 12));
    for (int i = 0; i < count; ++i) {
        const quint16 tag = u16();
        const quint16 code = u16();
        const quint32 valueCount = u32();
        const qint64 fieldAt = reader.offset();
        // All 12 bytes of the entry are consumed before any test can skip it, so each continue
        // below leaves the reader at the start of the next entry.
        const QByteArrayView field = reader.readView(4);

        // Readers skip an entry of a type they do not know (nothing tells its size) and one whose
        // value they cannot hold; the entries around it still read.
        const std::optional<FieldType> type = fromRawValue<FieldType>(code);
        // Computed in 64 bits: the largest count times 8 is 34359738360, which a 32-bit product
        // would wrap to a small size.
        const qint64 size = type ? qint64(valueCount) * unitSize(*type) : 0;
        if (!type || size > limits::maxTIFFValueBytes) {
            ++result.skippedEntries;
            continue;
        }

        QByteArray value;
        if (size > 4) {
            // With more than four bytes the field holds the value's offset from the start of the
            // stream, not the value itself.
            const qint64 at = readUInt32(field, isBigEndian);
            if (at + size > stream.size()) {
                ++result.skippedEntries;
                continue;
            }
            value = sharedSlice(stream, at, size);
            // Recorded for whichever directory is being read, but parse takes over only the one
            // from Exif.
            if (tag == makerNoteTag && !result.makerNoteOffset)
                result.makerNoteOffset = at;
        } else {
            // Inline values fill the field from its first byte in both byte orders: one short
            // takes the first two bytes, and a count of 0 gives an empty value.
            value = sharedSlice(stream, fieldAt, size);
        }

        // In IFD0 this ends the parse; in another directory readOther catches it and passes that
        // directory over. An entry already skipped above for its type, size or range does not get
        // this far.
        if (tag == subIFDsTag)
            throw ParseError::unsupportedLayout(QStringLiteral("SubIFDs"));
        if (tag == exifPointerTag || tag == gpsPointerTag || tag == interoperabilityPointerTag) {
            result.pointers.insert(tag, readUInt32(field, isBigEndian));
            continue;
        }
        result.entries.append(Entry{tag, *type, valueCount, std::move(value)});
    }
    // The link stands directly after the last entry, where the loop has left the reader.
    result.nextOffset = u32();
    return result;
}

// MARK: - Writing

QByteArray TIFFStructure::encodeUInt32(quint32 value, bool isBigEndian) {
    QByteArray out;
    appendUInt32(out, value, isBigEndian);
    return out;
}

void TIFFStructure::appendUInt16(QByteArray& output, quint16 value, bool isBigEndian) {
    // The narrowing to char keeps the low byte, so 42 becomes 00 2A in big-endian order and 2A 00
    // in little-endian order.
    const char b[2] = {char(isBigEndian ? value >> 8 : value), char(isBigEndian ? value : value >> 8)};
    output.append(b, 2);
}

void TIFFStructure::sortEntriesByTag(QList<Entry>& entries) {
    // Stability matters beyond appearance: serialize and writeDirectory sort separately, and
    // entries with equal tags must land in the same order in both for the value positions to
    // agree.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
}

qint64 TIFFStructure::outOfLineSize(const QList<Entry>& entries) {
    qint64 total = 0;
    for (const Entry& entry : entries)
        if (entry.value.size() > 4)
            total += entry.value.size() + (entry.value.size() & 1);
    return total;
}

void TIFFStructure::padData(QByteArray& output, qint64 length) {
    // Output that is already long enough is left as it is; nothing is ever cut off.
    if (output.size() < length)
        output.append(qsizetype(length - output.size()), '\0');
}

void TIFFStructure::writeDirectory(const QList<Entry>& entries, QByteArray& output, qint64 offset,
                                   qint64 outOfLineOffset, const QHash<quint16, qint64>& pointers, quint32 nextOffset,
                                   bool isBigEndian, std::optional<qint64> makerNoteAt) {
    padData(output, offset);
    QList<Entry> all = entries;
    // Pointers are 4-byte values and so stay inline: they lengthen the table but not the value
    // area, which lets serialize compute value positions without them. The hash yields them in no
    // fixed order, which the sort below settles.
    for (auto it = pointers.cbegin(); it != pointers.cend(); ++it)
        all.append(Entry{it.key(), FieldType::long_, 1, encodeUInt32(quint32(it.value()), isBigEndian)});
    sortEntriesByTag(all);

    // The cast would wrap above 65535 entries. serialize refuses such a directory beforehand; any
    // other caller has to keep within the limit, pointers included.
    appendUInt16(output, quint16(all.size()), isBigEndian);
    const QList<qint64> positions = valuePositions(all, outOfLineOffset, makerNoteAt);
    // Indexes only the out-of-line values, so it advances under the same size test that
    // valuePositions uses. It starts again at 0 for the second loop, which writes the values
    // themselves.
    qsizetype position = 0;
    for (const Entry& entry : all) {
        appendUInt16(output, entry.tag, isBigEndian);
        appendUInt16(output, rawValue(entry.type), isBigEndian);
        appendUInt32(output, entry.count, isBigEndian);
        const qsizetype size = entry.value.size();
        if (size <= 4) {
            output.append(entry.value);
            // Fills the unused part of the field with zeros: a 2-byte value is followed by two.
            output.append(4 - size, '\0');
        } else {
            appendUInt32(output, quint32(positions[position++]), isBigEndian);
        }
    }
    appendUInt32(output, nextOffset, isBigEndian);

    position = 0;
    for (const Entry& entry : all) {
        if (entry.value.size() <= 4)
            continue;
        // Fills the gap in front of a pinned maker note; otherwise the output normally stands at
        // this position already.
        padData(output, positions[position++]);
        output.append(entry.value);
        if (entry.value.size() & 1)
            output.append('\0');
    }
    // Adds the extra byte that a final note at an odd offset calls for, so the next directory
    // begins exactly where serialize placed it.
    padData(output, positions.last());
}

QByteArray TIFFStructure::serialize(const TIFFStructure& structure) {
    const bool be = structure.isBigEndian;
    for (const Entry& entry : structure.ifd0.entries)
        if (entry.tag == stripOffsetsTag || entry.tag == tileOffsetsTag)
            throw SerializeError::imageData();

    // IFD1 gets fresh 513 and 514 entries when a JPEG is written, and none otherwise.
    QList<Entry> ifd1;
    // Stays 0 for a JPEG that is present but empty, which is then treated as absent: no 513 and
    // 514 entries and no data.
    qint64 jpegLength = 0;
    if (structure.thumbnail) {
        for (const Entry& entry : structure.thumbnail->entries)
            if (entry.tag != thumbnailOffsetTag && entry.tag != thumbnailLengthTag)
                ifd1.append(entry);
        if (structure.thumbnail->jpegData)
            jpegLength = structure.thumbnail->jpegData->size();
    }

    // Holds a pointer to the entry list rather than a copy, so entries appended to ifd1 after the
    // layout still reach the writer. entryCount includes in advance the pointers and thumbnail
    // entries that the list does not hold yet.
    struct Part {
        DirectoryKind kind;
        const QList<Entry>* entries;
        qint64 entryCount;
        qint64 offset = 0;
        qint64 valuesOffset = 0;
    };
    QList<Part> parts;
    parts.append({DirectoryKind::ifd0, &structure.ifd0.entries,
                  structure.ifd0.entries.size() + (structure.exif ? 1 : 0) + (structure.gps ? 1 : 0)});
    if (structure.exif)
        parts.append({DirectoryKind::exif, &structure.exif->entries,
                      structure.exif->entries.size() + (structure.interoperability ? 1 : 0)});
    if (structure.gps)
        parts.append({DirectoryKind::gps, &structure.gps->entries, structure.gps->entries.size()});
    if (structure.interoperability)
        parts.append({DirectoryKind::interoperability, &structure.interoperability->entries,
                      structure.interoperability->entries.size()});
    if (structure.thumbnail)
        parts.append({DirectoryKind::ifd1, &ifd1, ifd1.size() + (jpegLength > 0 ? 2 : 0)});

    // The whole layout is known before anything is written; refuse what 16-bit counts and
    // 32-bit offsets cannot express instead of writing wrapped numbers.
    qint64 end = 8;
    for (Part& part : parts) {
        if (part.entryCount > kMaximumWrittenEntries)
            throw SerializeError::tooManyEntries(part.kind, part.entryCount);
        part.offset = end;
        part.valuesOffset = end + tableSize(part.entryCount);
        if (part.kind == DirectoryKind::exif && structure.makerNoteOffset) {
            // Positions depend on the order of the values, so a sorted copy is used, as in
            // writeDirectory; a plain sum would miss the gap before a pinned note.
            QList<Entry> sorted = *part.entries;
            sortEntriesByTag(sorted);
            end = valuePositions(sorted, part.valuesOffset, structure.makerNoteOffset).last();
        } else {
            end = part.valuesOffset + outOfLineSize(*part.entries);
        }
    }
    const qint64 jpegOffset = end;
    const qint64 total = jpegOffset + jpegLength;
    // Checked before any offset is narrowed to 32 bits below.
    if (total > kMaximumStreamLength)
        throw SerializeError::tooLarge(total);

    // The JPEG offset is known only now. Adding the entries moves nothing, since both were counted
    // in the table size and their values are inline.
    if (jpegLength > 0) {
        ifd1.append(Entry{thumbnailOffsetTag, FieldType::long_, 1, encodeUInt32(quint32(jpegOffset), be)});
        ifd1.append(Entry{thumbnailLengthTag, FieldType::long_, 1, encodeUInt32(quint32(jpegLength), be)});
    }

    auto offsetOf = [&](DirectoryKind kind) -> qint64 {
        for (const Part& part : parts)
            if (part.kind == kind)
                return part.offset;
        // For the IFD1 link, 0 is the format's mark for no further directory.
        return 0;
    };

    QByteArray output;
    output.reserve(total);
    output.append(be ? "MM" : "II", 2);
    appendUInt16(output, 42, be);
    appendUInt32(output, 8, be);

    for (const Part& part : parts) {
        QHash<quint16, qint64> pointers;
        quint32 next = 0;
        switch (part.kind) {
        case DirectoryKind::ifd0:
            if (structure.exif)
                pointers.insert(exifPointerTag, offsetOf(DirectoryKind::exif));
            if (structure.gps)
                pointers.insert(gpsPointerTag, offsetOf(DirectoryKind::gps));
            next = quint32(offsetOf(DirectoryKind::ifd1));
            break;
        case DirectoryKind::exif:
            if (structure.interoperability)
                pointers.insert(interoperabilityPointerTag, offsetOf(DirectoryKind::interoperability));
            break;
        default:
            break;
        }
        // The note's offset is passed for Exif alone, the same condition as in the layout pass; a
        // difference would shift everything that follows.
        writeDirectory(*part.entries, output, part.offset, part.valuesOffset, pointers, next, be,
                       part.kind == DirectoryKind::exif ? structure.makerNoteOffset : std::nullopt);
    }
    if (jpegLength > 0) {
        padData(output, jpegOffset);
        output.append(*structure.thumbnail->jpegData);
    }
    // Checks that the writing pass produced exactly the length planned by the layout pass; release
    // builds normally leave the check out.
    Q_ASSERT(output.size() == total);
    return output;
}

// MARK: - Removal

QList<TIFFStructure::Entry> TIFFStructure::filterEntries(const QList<Entry>& entries, DirectoryKind kind,
                                                         const QSet<QString>& identifiers) {
    QList<Entry> kept;
    kept.reserve(entries.size());
    for (const Entry& entry : entries) {
        // Protection is tested first and wins over the set. The directory is part of the
        // identifier: "exif.ifd0.010F" removes tag 0x010F from IFD0 but leaves the same tag in
        // IFD1. An empty set keeps everything without building identifiers.
        if (ExifTagCatalog::isProtected(entry.tag) || identifiers.isEmpty()
            || !identifiers.contains(fieldIdentifier(kind, entry.tag)))
            kept.append(entry);
    }
    return kept;
}

TIFFStructure TIFFStructure::removing(const TIFFStructure& structure, const QSet<QString>& identifiers) {
    TIFFStructure result;
    result.isBigEndian = structure.isBigEndian;
    // Kept even if the note itself is removed, where it has no effect as there is no such entry to
    // pin. If only values before the note go, the writer fills their room with zeros and the note
    // stays put.
    result.makerNoteOffset = structure.makerNoteOffset;
    result.ifd0.entries = filterEntries(structure.ifd0.entries, DirectoryKind::ifd0, identifiers);

    auto filtered = [&](const std::optional<Directory>& directory, DirectoryKind kind) -> std::optional<Directory> {
        if (!directory)
            return std::nullopt;
        Directory kept{filterEntries(directory->entries, kind, identifiers)};
        if (kept.entries.isEmpty())
            return std::nullopt;
        return kept;
    };
    // Filtered before Exif, whose own fate depends on whether Interoperability survives.
    result.interoperability = filtered(structure.interoperability, DirectoryKind::interoperability);
    if (structure.exif) {
        Directory kept{filterEntries(structure.exif->entries, DirectoryKind::exif, identifiers)};
        // An emptied Exif directory still carries the Interoperability pointer.
        if (!kept.entries.isEmpty() || result.interoperability)
            result.exif = kept;
    }
    result.gps = filtered(structure.gps, DirectoryKind::gps);

    if (structure.thumbnail && structure.thumbnail->jpegData && !identifiers.contains(thumbnailPayloadIdentifier()))
        result.thumbnail = Thumbnail{filterEntries(structure.thumbnail->entries, DirectoryKind::ifd1, identifiers),
                                     structure.thumbnail->jpegData};
    return result;
}

bool TIFFStructure::hasOnlyStructuralTags(const TIFFStructure& structure) {
    // Presence alone decides here, even for a directory without entries.
    if (structure.gps || structure.interoperability || structure.thumbnail)
        return false;
    auto onlyProtected = [](const QList<Entry>& entries) {
        // True for an empty list, so a structure with no entries at all also counts as having only
        // structural tags.
        return std::all_of(entries.begin(), entries.end(),
                           [](const Entry& entry) { return ExifTagCatalog::isProtected(entry.tag); });
    };
    return onlyProtected(structure.ifd0.entries) && (!structure.exif || onlyProtected(structure.exif->entries));
}

} // namespace moltra
