#include "Moltra/Platform/MakerNoteIdentity.h"

#include "Moltra/Platform/Exiv2Initialization.h"
#include "Moltra/Platform/Limits.h"

#include <exiv2/exiv2.hpp>

#include <QtEndian>

#include <algorithm>
#include <array>

namespace moltra {

namespace {

using Kind = MakerNoteIdentity::Kind;

// A value longer than this is no name or serial number; it is cut for display.
constexpr qsizetype kLongestValue = 256;

// Tags exiv2 0.27 decodes under another name (Olympus 0x0404 it calls "Firmware") or under none,
// by the note's family and tag. `index` picks one number out of an array of them.
struct KnownTag {
    const char* group;
    quint16 tag;
    Kind kind;
    int index = -1;
};
// clang-format off
// One row per tag, aligned, so that a reader sees each maker's tags together.
constexpr std::array<KnownTag, 9> kKnownTags{{
    {"Olympus",   0x0404, Kind::serialNumber},
    {"Sony1",     0x2031, Kind::serialNumber},
    {"Sony2",     0x2031, Kind::serialNumber},
    {"Samsung2",  0xA002, Kind::serialNumber},
    {"Samsung2",  0xA005, Kind::lensSerialNumber},
    {"Ricoh",     0x0005, Kind::serialNumber},
    {"Pentax",    0x0215, Kind::internalSerialNumber, 4}, // camera info: model, date, code, code, serial
    {"PentaxDng", 0x0215, Kind::internalSerialNumber, 4},
    {"Canon",     0x4019, Kind::lensSerialNumber},        // lens info, the serial first
}};
// clang-format on

// Notes exiv2 does not decode that are a directory in the stream's byte order behind a header of
// eight bytes, their offsets counted from the note's start, and the tags in them that name a device.
struct PlainNote {
    QByteArrayView signature;
    const char* family;
    quint16 tag;
    Kind kind;
};
const std::array<PlainNote, 1> kPlainNotes{{
    {QByteArrayView("MOT\0", 4), "Motorola", 0x5501, Kind::serialNumber},
}};
constexpr qsizetype kPlainNoteHeader = 8;

// Blocks of notes exiv2 decodes that it leaves as bytes although they name the camera: Sony's
// enciphered 0x9050 block holds the body's internal serial number.
struct UndecodedBlock {
    const char* group;
    quint16 tag;
};
constexpr std::array<UndecodedBlock, 2> kUndecodedBlocks{{{"Sony1", 0x9050}, {"Sony2", 0x9050}}};

// Bytes that are only NULs and blanks hold nothing, whatever their layout.
bool holdsNothing(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0 || c == ' '; });
}

std::optional<Kind> kindByName(const std::string& tagName) {
    QString name = QString::fromStdString(tagName).toLower();
    if (name.contains(QLatin1StringView("owner")))
        return Kind::ownerName;
    // "SerialNumberFormat" says how the number is written, not which camera it is.
    if (!name.contains(QLatin1StringView("serial")) || name.endsWith(QLatin1StringView("format")))
        return std::nullopt;
    if (name.contains(QLatin1StringView("lens")))
        return Kind::lensSerialNumber;
    if (name.contains(QLatin1StringView("internal")))
        return Kind::internalSerialNumber;
    if (name.contains(QLatin1StringView("flash")) || name.contains(QLatin1StringView("extender"))
        || name.contains(QLatin1StringView("accessory")))
        return Kind::accessorySerialNumber;
    return Kind::serialNumber;
}

// The value as a person would read it: text up to its first NUL without blanks around it, numbers
// in decimal. Empty when the value names nothing.
QString valueText(const Exiv2::Exifdatum& datum, int index) {
    const Exiv2::TypeId type = datum.typeId();
    if (index >= 0) {
        if (long(index) >= datum.count())
            return {};
        return QString::number(qint64(datum.toLong(long(index))));
    }
    if (type == Exiv2::asciiString || type == Exiv2::undefined || type == Exiv2::unsignedByte) {
        QByteArray bytes(int(datum.size()), '\0');
        if (!bytes.isEmpty())
            datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
        if (type == Exiv2::asciiString
            || std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0 || (c >= 0x20 && c < 0x7F); })) {
            const qsizetype nul = bytes.indexOf('\0');
            return QString::fromLatin1(nul < 0 ? bytes : bytes.first(nul)).trimmed().left(kLongestValue);
        }
        // Bytes that are no text: a serial written as binary digits, shown in hex.
        if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; }))
            return {};
        return QString::fromLatin1(bytes.toHex()).left(kLongestValue);
    }
    return QString::fromStdString(datum.toString()).trimmed().left(kLongestValue);
}

QString hexTag(quint16 tag) { return QStringLiteral("%1").arg(tag, 4, 16, QChar(u'0')).toUpper(); }

void append(QList<MakerNoteIdentity>& out, const QString& family, quint16 tag, Kind kind, QString value,
            qint64 byteSize) {
    if (value.isEmpty())
        return;
    const QString identifier = QStringLiteral("makernote.") + family + u'.' + hexTag(tag);
    if (std::any_of(out.cbegin(), out.cend(), [&](const auto& f) { return f.identifier == identifier; }))
        return;
    out.append({identifier, kind, std::move(value), byteSize});
}

bool decode(Exiv2::ExifData& data, const QByteArray& tiff) {
    try {
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiff.constData()), uint32_t(tiff.size()));
        return true;
    } catch (...) {
        // exiv2 throws its own errors and the standard library's on damaged blocks.
        return false;
    }
}

// A note behind a known header read as a TIFF stream of its own: its header, as long as a TIFF
// header, becomes one pointing at the directory right after it, so its offsets keep their origin.
// False when the note is no such directory.
bool readPlainNote(const QByteArray& tiff, const QByteArray& makerNote, QList<MakerNoteIdentity>& out) {
    const auto note = std::find_if(kPlainNotes.cbegin(), kPlainNotes.cend(),
                                   [&](const PlainNote& plain) { return makerNote.startsWith(plain.signature); });
    if (note == kPlainNotes.cend() || makerNote.size() <= kPlainNoteHeader || tiff.size() < 8)
        return false;
    QByteArray stream = makerNote;
    stream.replace(0, 4, tiff.first(4));
    if (tiff.startsWith("MM"))
        qToBigEndian(quint32(kPlainNoteHeader), stream.data() + 4);
    else
        qToLittleEndian(quint32(kPlainNoteHeader), stream.data() + 4);
    Exiv2::ExifData data;
    if (!decode(data, stream) || data.empty())
        return false;
    for (const PlainNote& plain : kPlainNotes) {
        if (plain.family != note->family)
            continue;
        try {
            const auto datum = data.findKey(Exiv2::ExifKey(plain.tag, "Image"));
            if (datum != data.end())
                append(out, QLatin1StringView(plain.family), plain.tag, plain.kind, valueText(*datum, -1),
                       qint64(datum->size()));
        } catch (...) {
            // A tag exiv2 cannot name in that group adds nothing.
        }
    }
    return true;
}

bool holdsUndecodedBlock(const Exiv2::ExifData& data) {
    return std::any_of(data.begin(), data.end(), [](const Exiv2::Exifdatum& datum) {
        const std::string group = datum.groupName();
        const quint16 tag = datum.tag();
        const bool listed =
            std::any_of(kUndecodedBlocks.cbegin(), kUndecodedBlocks.cend(),
                        [&](const UndecodedBlock& block) { return group == block.group && tag == block.tag; });
        if (!listed || datum.size() == 0)
            return false;
        QByteArray bytes(int(datum.size()), '\0');
        datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
        return !holdsNothing(bytes);
    });
}

} // namespace

namespace backends {

QList<MakerNoteIdentity> makerNoteIdentity(const Exiv2::ExifData& data) {
    QList<MakerNoteIdentity> out;
    for (const Exiv2::Exifdatum& datum : data) {
        try {
            const std::string group = datum.groupName();
            if (!Exiv2::ExifTags::isMakerGroup(group))
                continue;
            const quint16 tag = datum.tag();
            const auto known = std::find_if(kKnownTags.cbegin(), kKnownTags.cend(),
                                            [&](const KnownTag& k) { return group == k.group && tag == k.tag; });
            const std::optional<Kind> kind = known != kKnownTags.cend() ? known->kind : kindByName(datum.tagName());
            if (!kind)
                continue;
            append(out, QString::fromStdString(group), tag, *kind,
                   valueText(datum, known != kKnownTags.cend() ? known->index : -1), qint64(datum.size()));
        } catch (...) {
            // A value exiv2 cannot convert names no one we can show.
        }
    }
    return out;
}

} // namespace backends

MakerNoteIdentity::Reading MakerNoteIdentity::read(const QByteArray& tiff, const QByteArray& makerNote) {
    backends::initializeExiv2();
    // A note that holds nothing names no one, however it is laid out.
    if (!makerNote.isNull() && holdsNothing(makerNote))
        return {};
    const Reading unread{{}, Coverage::unread};
    QByteArray stream = tiff;
    if (stream.size() > limits::maxMakerNoteStreamBytes) {
        // Only what comes before the note's end can hold the note and the make that says how to read it.
        const auto start = reinterpret_cast<quintptr>(tiff.constData());
        const auto note = reinterpret_cast<quintptr>(makerNote.constData());
        if (makerNote.isEmpty() || note < start || note - start > quintptr(tiff.size() - makerNote.size()))
            return unread;
        const qsizetype end = qsizetype(note - start) + makerNote.size();
        if (end > limits::maxMakerNoteStreamBytes)
            return unread;
        stream = tiff.first(end);
    }
    Exiv2::ExifData data;
    if (!decode(data, stream))
        return unread;
    Reading reading{backends::makerNoteIdentity(data), Coverage::whole};
    // exiv2 files where a decoded note stood under "MakerNote" too; only a maker's own group says
    // that the note itself was decoded.
    const bool decoded = std::any_of(data.begin(), data.end(), [](const Exiv2::Exifdatum& datum) {
        const std::string group = datum.groupName();
        return group != "MakerNote" && Exiv2::ExifTags::isMakerGroup(group);
    });
    if (decoded) {
        if (holdsUndecodedBlock(data))
            reading.coverage = Coverage::undecodedBlocks;
    } else if (!makerNote.isEmpty() && !readPlainNote(stream, makerNote, reading.fields)) {
        reading.coverage = Coverage::undecoded;
    }
    return reading;
}

std::optional<MakerNoteIdentity::Kind> MakerNoteIdentity::kindOf(const QString& identifier) {
    const QStringList parts = identifier.split(u'.');
    bool ok = false;
    const uint tag = parts.size() == 3 ? parts[2].toUInt(&ok, 16) : 0;
    if (!ok || parts[0] != u"makernote" || parts[2].size() != 4)
        return std::nullopt;
    const std::string family = parts[1].toStdString();
    for (const KnownTag& known : kKnownTags) {
        if (family == known.group && tag == known.tag)
            return known.kind;
    }
    for (const PlainNote& plain : kPlainNotes) {
        if (family == plain.family && tag == plain.tag)
            return plain.kind;
    }
    backends::initializeExiv2();
    try {
        if (!Exiv2::ExifTags::isMakerGroup(family))
            return std::nullopt;
        return kindByName(Exiv2::ExifKey(quint16(tag), family).tagName());
    } catch (...) {
        return std::nullopt;
    }
}

size_t qHash(const MakerNoteIdentity& field, size_t seed) {
    return qHashMulti(seed, field.identifier, int(field.kind), field.value, field.byteSize);
}

} // namespace moltra
