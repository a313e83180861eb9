/*
 * Turns the metadata of an image held in memory into nested maps: general keys at the top level,
 * and one inner map per block under keys such as {TIFF} or {GPS}. metadataProperties opens the
 * bytes with exiv2 and passes the Exif and IPTC sets to readExif and readIptc, which convert the
 * values and rename tags through the lookup tables. addQtProperties adds to a map of the caller's
 * what the Qt reader and the raw PNG or GIF bytes tell. Entry counts, value sizes and inflated
 * text are held to the constants in `limits`, and damaged input yields fewer entries rather than
 * an error.
 */
#include "Moltra/Platform/ImageBackends.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // exiv2 0.27 still uses std::auto_ptr
#include <exiv2/exiv2.hpp>

#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Exiv2Initialization.h"
#include "Moltra/Platform/Limits.h"

#include <QColorSpace>
#include <QHash>
#include <QImageReader>
#include <QtEndian>

#include <cmath>

namespace moltra::backends {
namespace {

// exiv2 tag names that the dictionaries know under another key. Every other tag keeps its
// exiv2 name inside its dictionary.
const QHash<QString, QString>& exifKeyNames() {
    // Built on the first call and shared from then on. readExif looks names up with the name
    // itself as the default, so an entry that maps to itself has the same effect as no entry.
    static const QHash<QString, QString> names{
        {QStringLiteral("SubSecTime"), QStringLiteral("SubsecTime")},
        {QStringLiteral("SubSecTimeOriginal"), QStringLiteral("SubsecTimeOriginal")},
        {QStringLiteral("SubSecTimeDigitized"), QStringLiteral("SubsecTimeDigitized")},
        {QStringLiteral("FocalLengthIn35mmFilm"), QStringLiteral("FocalLenIn35mmFilm")},
        {QStringLiteral("ExifVersion"), QStringLiteral("ExifVersion")},
    };
    return names;
}

// Cutting off the GPS prefix would not do in place of this table: GPSDestLatitude becomes DestLat
// and GPSVersionID becomes GPSVersion. A tag not listed keeps its full exiv2 name, prefix
// included.
const QHash<QString, QString>& gpsKeyNames() {
    static const QHash<QString, QString> names{
        {QStringLiteral("GPSVersionID"), QStringLiteral("GPSVersion")},
        {QStringLiteral("GPSLatitudeRef"), QStringLiteral("LatitudeRef")},
        {QStringLiteral("GPSLatitude"), QStringLiteral("Latitude")},
        {QStringLiteral("GPSLongitudeRef"), QStringLiteral("LongitudeRef")},
        {QStringLiteral("GPSLongitude"), QStringLiteral("Longitude")},
        {QStringLiteral("GPSAltitudeRef"), QStringLiteral("AltitudeRef")},
        {QStringLiteral("GPSAltitude"), QStringLiteral("Altitude")},
        {QStringLiteral("GPSTimeStamp"), QStringLiteral("TimeStamp")},
        {QStringLiteral("GPSSatellites"), QStringLiteral("Satellites")},
        {QStringLiteral("GPSStatus"), QStringLiteral("Status")},
        {QStringLiteral("GPSMeasureMode"), QStringLiteral("MeasureMode")},
        {QStringLiteral("GPSDOP"), QStringLiteral("DOP")},
        {QStringLiteral("GPSSpeedRef"), QStringLiteral("SpeedRef")},
        {QStringLiteral("GPSSpeed"), QStringLiteral("Speed")},
        {QStringLiteral("GPSTrackRef"), QStringLiteral("TrackRef")},
        {QStringLiteral("GPSTrack"), QStringLiteral("Track")},
        {QStringLiteral("GPSImgDirectionRef"), QStringLiteral("ImgDirectionRef")},
        {QStringLiteral("GPSImgDirection"), QStringLiteral("ImgDirection")},
        {QStringLiteral("GPSMapDatum"), QStringLiteral("MapDatum")},
        {QStringLiteral("GPSDestLatitudeRef"), QStringLiteral("DestLatRef")},
        {QStringLiteral("GPSDestLatitude"), QStringLiteral("DestLat")},
        {QStringLiteral("GPSDestLongitudeRef"), QStringLiteral("DestLongRef")},
        {QStringLiteral("GPSDestLongitude"), QStringLiteral("DestLong")},
        {QStringLiteral("GPSDestBearingRef"), QStringLiteral("DestBearingRef")},
        {QStringLiteral("GPSDestBearing"), QStringLiteral("DestBearing")},
        {QStringLiteral("GPSDestDistanceRef"), QStringLiteral("DestDistanceRef")},
        {QStringLiteral("GPSDestDistance"), QStringLiteral("DestDistance")},
        {QStringLiteral("GPSProcessingMethod"), QStringLiteral("ProcessingMethod")},
        {QStringLiteral("GPSAreaInformation"), QStringLiteral("AreaInformation")},
        {QStringLiteral("GPSDateStamp"), QStringLiteral("DateStamp")},
        {QStringLiteral("GPSDifferential"), QStringLiteral("Differental")},
        {QStringLiteral("GPSHPositioningError"), QStringLiteral("HPositioningError")},
    };
    return names;
}

// Used by readIptc in the same way, with the exiv2 name as the default. Two datasets mapped to one
// key would be merged into one list there, so the keys on the right need to stay distinct.
const QHash<QString, QString>& iptcKeyNames() {
    static const QHash<QString, QString> names{
        {QStringLiteral("ObjectName"), QStringLiteral("ObjectName")},
        {QStringLiteral("Urgency"), QStringLiteral("Urgency")},
        {QStringLiteral("Category"), QStringLiteral("Category")},
        {QStringLiteral("SuppCategory"), QStringLiteral("SupplementalCategory")},
        {QStringLiteral("Keywords"), QStringLiteral("Keywords")},
        {QStringLiteral("SpecialInstructions"), QStringLiteral("SpecialInstructions")},
        {QStringLiteral("DateCreated"), QStringLiteral("DateCreated")},
        {QStringLiteral("TimeCreated"), QStringLiteral("TimeCreated")},
        {QStringLiteral("DigitizationDate"), QStringLiteral("DigitalCreationDate")},
        {QStringLiteral("DigitizationTime"), QStringLiteral("DigitalCreationTime")},
        {QStringLiteral("Program"), QStringLiteral("OriginatingProgram")},
        {QStringLiteral("ProgramVersion"), QStringLiteral("ProgramVersion")},
        {QStringLiteral("Byline"), QStringLiteral("By-line")},
        {QStringLiteral("BylineTitle"), QStringLiteral("By-lineTitle")},
        {QStringLiteral("City"), QStringLiteral("City")},
        {QStringLiteral("SubLocation"), QStringLiteral("Sub-location")},
        {QStringLiteral("ProvinceState"), QStringLiteral("Province/State")},
        {QStringLiteral("CountryCode"), QStringLiteral("Country/PrimaryLocationCode")},
        {QStringLiteral("CountryName"), QStringLiteral("Country/PrimaryLocationName")},
        {QStringLiteral("TransmissionReference"), QStringLiteral("OriginalTransmissionReference")},
        {QStringLiteral("Headline"), QStringLiteral("Headline")},
        {QStringLiteral("Credit"), QStringLiteral("Credit")},
        {QStringLiteral("Source"), QStringLiteral("Source")},
        {QStringLiteral("Copyright"), QStringLiteral("CopyrightNotice")},
        {QStringLiteral("Contact"), QStringLiteral("Contact")},
        {QStringLiteral("Caption"), QStringLiteral("Caption/Abstract")},
        {QStringLiteral("Writer"), QStringLiteral("Writer/Editor")},
        {QStringLiteral("ImageType"), QStringLiteral("ImageType")},
        {QStringLiteral("ImageOrientation"), QStringLiteral("ImageOrientation")},
        {QStringLiteral("LanguageIdentifier"), QStringLiteral("LanguageIdentifier")},
        {QStringLiteral("StarRating"), QStringLiteral("StarRating")},
    };
    return names;
}

// Maker-note entries that the auxiliary dictionary carries, by exiv2 tag name.
const QHash<QString, QString>& auxiliaryKeyNames() {
    // Here a missing name means that the entry stays out of the dictionary, unlike in the tables
    // above. Two exiv2 names lead to SerialNumber; since put keeps the first value stored, the one
    // exiv2 lists earlier wins.
    static const QHash<QString, QString> names{
        {QStringLiteral("SerialNumber"), QStringLiteral("SerialNumber")},
        {QStringLiteral("InternalSerialNumber"), QStringLiteral("SerialNumber")},
        {QStringLiteral("OwnerName"), QStringLiteral("OwnerName")},
        {QStringLiteral("FirmwareVersion"), QStringLiteral("Firmware")},
        {QStringLiteral("ImageNumber"), QStringLiteral("ImageNumber")},
        {QStringLiteral("LensModel"), QStringLiteral("LensModel")},
        {QStringLiteral("LensSerialNumber"), QStringLiteral("LensSerialNumber")},
    };
    return names;
}

// IFD0 tags that describe the file's layout, or that carry other blocks reported elsewhere.
bool isLayoutTag(uint16_t tag) {
    // The tags read as a table.
    // clang-format off
    switch (tag) {
    // Orientation (0x0112), the resolutions (0x011A, 0x011B) and their unit (0x0128) are left out
    // of this list on purpose of use: readExif takes them from the {TIFF} dictionary for its
    // top-level keys, so adding them here would lose those keys too.
    case 0x00FE: case 0x00FF: case 0x0100: case 0x0101: case 0x0102: case 0x0111: case 0x0115:
    case 0x0116: case 0x0117: case 0x011C: case 0x013D: case 0x0140: case 0x0144: case 0x0145:
    case 0x014A: case 0x0152: case 0x0153: case 0x015B: case 0x0201: case 0x0202: case 0x0211:
    case 0x0212: case 0x0213: case 0x0214: case 0x02BC: case 0x83BB: case 0x8649: case 0x8769:
    case 0x8773: case 0x8825: case 0x927C: case 0xA005:
        return true;
    default:
        return false;
    }
    // clang-format on
}

// exiv2 splits a vendor's note into several groups whose names share a prefix, and matching on it
// gathers them in one dictionary: CanonCs and CanonSi both give {MakerCanon}. Fujifilm is
// shortened to Fuji, and a group with no listed prefix uses its whole name.
QString vendorDictionary(const QString& group) {
    static const char* const vendors[] = {"Canon", "Nikon",   "Olympus",   "Fujifilm", "Minolta", "Pentax",
                                          "Sony",  "Samsung", "Panasonic", "Sigma",    "Casio",   "Apple"};
    for (const char* vendor : vendors)
        if (group.startsWith(QLatin1StringView(vendor)))
            return QStringLiteral("{Maker%1}")
                .arg(QLatin1StringView(vendor) == QLatin1StringView("Fujifilm") ? QStringLiteral("Fuji")
                                                                                : QString::fromLatin1(vendor));
    return QStringLiteral("{Maker%1}").arg(group);
}

// Exif strings usually carry their terminator in the stored length, so trailing NULs are cut; NULs
// in the middle stay.
QString text(const std::string& s) {
    QString out = QString::fromUtf8(s.data(), qsizetype(s.size()));
    while (out.endsWith(QChar(0)))
        out.chop(1);
    return out;
}

// Component `i` as a double, or nothing when the value has too few components or the denominator
// is zero. `i` must not be negative, as only the upper end is checked.
std::optional<double> rationalAt(const Exiv2::Value& value, long i) {
    if (i >= value.count())
        return std::nullopt;
    // Both rational types are divided here as doubles, since toFloat returns a float with about
    // seven significant digits.
    if (auto* u = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        const auto& r = u->value_.at(size_t(i));
        if (r.second == 0)
            return std::nullopt;
        return double(r.first) / double(r.second);
    }
    if (auto* s = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        const auto& r = s->value_.at(size_t(i));
        if (r.second == 0)
            return std::nullopt;
        return double(r.first) / double(r.second);
    }
    return double(value.toFloat(i));
}

// The byte order matters only for components wider than a byte, which always come out
// little-endian whatever order the file uses.
QByteArray rawBytes(const Exiv2::Value& value) {
    QByteArray out(value.size(), Qt::Uninitialized);
    value.copy(reinterpret_cast<Exiv2::byte*>(out.data()), Exiv2::littleEndian);
    return out;
}

// One exiv2 value as the dictionaries hold it: a single component as a scalar, several as a list.
QVariant convert(const Exiv2::Value& value) {
    const long count = value.count();
    // An invalid QVariant is the sign for "leave this out": put ignores it, so an oversized value
    // gives no entry.
    if (value.size() > limits::maxImagePropertyValueBytes)
        return {};
    // Has to come before the switch: a comment value reports the type `undefined` and would
    // otherwise be listed byte by byte. comment() also strips the character set prefix.
    if (auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value))
        return text(comment->comment());
    switch (value.typeId()) {
    case Exiv2::asciiString:
    case Exiv2::string:
    case Exiv2::date:
    case Exiv2::time:
        return text(value.toString());
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble: {
        // Past the component limit the value stays as packed bytes, which avoids a QVariant for
        // each number.
        if (count > limits::maxImagePropertyComponents)
            return rawBytes(value);
        QVariantList list;
        for (long i = 0; i < count; ++i) {
            const auto r = rationalAt(value, i);
            // A ratio without a value becomes an integer 0, so that the components after it keep
            // their positions. The different type is also what lets readExif tell such a
            // resolution from a real one.
            list.append(r ? QVariant(*r) : QVariant(qlonglong(0)));
        }
        // Only a single component is unwrapped; a value with none stays an empty list.
        return list.size() == 1 ? list.first() : QVariant(list);
    }
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::unsignedShort:
    case Exiv2::signedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedLong:
    case Exiv2::tiffIfd:
    case Exiv2::undefined: {
        if (count > limits::maxImagePropertyComponents)
            return rawBytes(value);
        QVariantList list;
        for (long i = 0; i < count; ++i)
            list.append(qlonglong(value.toLong(i)));
        return list.size() == 1 ? list.first() : QVariant(list);
    }
    default:
        return text(value.toString());
    }
}

// Degrees, minutes and seconds as unsigned decimal degrees; the reference letter stays separate.
QVariant degrees(const Exiv2::Value& value) {
    // For example 48, 51 and 30 give 48 + 0.85 + 0.00833, about 48.85833. Missing minutes or
    // seconds count as zero, while missing degrees give an invalid value, which put drops.
    const auto d = rationalAt(value, 0);
    if (!d)
        return {};
    return *d + rationalAt(value, 1).value_or(0) / 60.0 + rationalAt(value, 2).value_or(0) / 3600.0;
}

// Hours, minutes and seconds as zero-padded text: 9, 5 and 7.5 give 09:05:07.50. All three parts
// are required, and fractions of an hour or a minute are cut off.
QVariant gpsTime(const Exiv2::Value& value) {
    const auto h = rationalAt(value, 0);
    const auto m = rationalAt(value, 1);
    const auto s = rationalAt(value, 2);
    if (!h || !m || !s)
        return {};
    // A rational reaches 2^32, past what an int holds.
    return QStringLiteral("%1:%2:%3")
        .arg(qint64(*h), 2, 10, QChar(u'0'))
        .arg(qint64(*m), 2, 10, QChar(u'0'))
        .arg(*s, 5, 'f', 2, QChar(u'0'));
}

// "0232" as the list 2, 3, 2.
QVariant versionList(const Exiv2::Value& value) {
    // The first two digits form the major number and the other two stand alone. A value that is
    // not four bytes long goes through the ordinary conversion.
    const QByteArray bytes = rawBytes(value);
    if (bytes.size() != 4)
        return convert(value);
    QVariantList list{qlonglong(bytes.left(2).toInt()), qlonglong(bytes.at(2) - '0')};
    list.append(qlonglong(bytes.at(3) - '0'));
    return list;
}

// The Windows title, comment, author, keyword and subject tags hold UTF-16LE text in bytes.
QVariant windowsText(const Exiv2::Value& value) {
    // Halving the size turns bytes into UTF-16 units and leaves out an odd last byte.
    const QByteArray bytes = rawBytes(value);
    QString out = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    while (out.endsWith(QChar(0)))
        out.chop(1);
    return out;
}

// Stores a value unless it is invalid, the dictionary is full or the key is taken. The first value
// for a key therefore stays, and the order in which callers offer entries matters.
void put(QVariantMap& dictionary, const QString& key, const QVariant& value) {
    if (!value.isValid() || dictionary.size() >= limits::maxImagePropertyEntries || dictionary.contains(key))
        return;
    dictionary.insert(key, value);
}

void readExif(const Exiv2::ExifData& exif, QVariantMap& properties) {
    // Filled by dictionary key rather than by exiv2 group, because several groups can feed one
    // dictionary, as Image and PanasonicRaw do.
    QHash<QString, QVariantMap> dictionaries;
    for (const Exiv2::Exifdatum& datum : exif) {
        const QString group = QString::fromStdString(datum.groupName());
        const QString name = QString::fromStdString(datum.tagName());
        const uint16_t tag = datum.tag();
        const Exiv2::Value& value = datum.value();
        if (group == u"Image" || group == u"PanasonicRaw") {
            if (isLayoutTag(tag))
                continue;
            const bool dng = tag >= 0xC612 && tag <= 0xC7FF;
            // Tags 0x9C9B to 0x9C9F are the Windows text tags; as plain byte values they would
            // otherwise come out as lists of numbers.
            QVariant converted = tag >= 0x9C9B && tag <= 0x9C9F ? windowsText(value) : convert(value);
            put(dictionaries[dng ? QStringLiteral("{DNG}") : QStringLiteral("{TIFF}")], name, converted);
        } else if (group == u"Photo") {
            // Neither the raw maker note nor the interoperability pointer is shown; the note's
            // decoded entries arrive through the vendor groups below.
            if (tag == 0x927C || tag == 0xA005)
                continue;
            // The Exif and FlashPix versions are stored as four ASCII digits of type `undefined`,
            // which convert would report as character codes.
            const QVariant converted = tag == 0x9000 || tag == 0xA000 ? versionList(value) : convert(value);
            put(dictionaries[QStringLiteral("{Exif}")], exifKeyNames().value(name, name), converted);
        } else if (group == u"GPSInfo") {
            QVariant converted;
            // Latitude and longitude of the position and of the destination, each held as degrees,
            // minutes and seconds.
            if (tag == 0x0002 || tag == 0x0004 || tag == 0x0014 || tag == 0x0016)
                converted = degrees(value);
            else if (tag == 0x0007)
                converted = gpsTime(value);
            else if (tag == 0x0000)
                converted = [&] {
                    // The version is a list even when it has one component, which convert would
                    // unwrap. Eight components at most are taken.
                    QVariantList list;
                    for (long i = 0; i < std::min<long>(value.count(), 8); ++i)
                        list.append(qlonglong(value.toLong(i)));
                    return QVariant(list);
                }();
            else
                converted = convert(value);
            put(dictionaries[QStringLiteral("{GPS}")], gpsKeyNames().value(name, name), converted);
        } else if (Exiv2::ExifTags::isMakerGroup(datum.groupName()) && group != u"MakerNote"
                   && !name.startsWith(u"0x")) {
            // Maker-note tags exiv2 has no name for are left out, as is the note's own bookkeeping.
            const QVariant converted = convert(value);
            // A listed entry goes into both dictionaries: the auxiliary one under its mapped key
            // and the vendor's under its exiv2 name.
            if (auxiliaryKeyNames().contains(name))
                put(dictionaries[QStringLiteral("{ExifAux}")], auxiliaryKeyNames().value(name), converted);
            put(dictionaries[vendorDictionary(group)], name, converted);
        }
    }
    // Looking up a dictionary with `[]` creates it even if put then refuses the value, so empty
    // ones are passed over here.
    for (auto it = dictionaries.cbegin(); it != dictionaries.cend(); ++it)
        if (!it.value().isEmpty())
            properties.insert(it.key(), it.value());

    // The top-level keys are derived from the finished {TIFF} dictionary; without one, toMap gives
    // an empty map and none of them is set.
    const QVariantMap tiff = properties.value(QStringLiteral("{TIFF}")).toMap();
    if (const QVariant orientation = tiff.value(QStringLiteral("Orientation")); orientation.isValid())
        properties.insert(QStringLiteral("Orientation"), orientation.toLongLong());
    const QVariant x = tiff.value(QStringLiteral("XResolution"));
    const QVariant y = tiff.value(QStringLiteral("YResolution"));
    // The type test rejects lists and the integer 0 that convert stores for a zero denominator, so
    // both densities have to be real positive numbers.
    if (x.typeId() == QMetaType::Double && y.typeId() == QMetaType::Double && x.toDouble() > 0 && y.toDouble() > 0) {
        // Unit 2 is the inch, which TIFF also assumes when the tag is missing, and 3 is the
        // centimetre: 100 dots per centimetre become 254 per inch.
        const int unit = tiff.value(QStringLiteral("ResolutionUnit"), 2).toInt();
        if (unit == 2 || unit == 3) { // 1 means no absolute unit: a ratio, not a density
            const double factor = unit == 3 ? 2.54 : 1.0;
            properties.insert(QStringLiteral("DPIWidth"), x.toDouble() * factor);
            properties.insert(QStringLiteral("DPIHeight"), y.toDouble() * factor);
        }
    }
}

void readIptc(const Exiv2::IptcData& iptc, QVariantMap& properties) {
    QVariantMap dictionary;
    for (const Exiv2::Iptcdatum& datum : iptc) {
        if (datum.record() != Exiv2::IptcDataSets::application2 || datum.tag() == 0)
            continue; // the envelope and the record version describe the encoding, not the photo
        const QString name = QString::fromStdString(datum.tagName());
        const QString key = iptcKeyNames().value(name, name);
        const QVariant value = text(datum.value().toString());
        if (dictionary.contains(key)) {
            QVariant& existing = dictionary[key];
            // The second occurrence turns a single value into a list and later ones extend it:
            // bylines A and B become the list A, B. A full list ignores further values.
            QVariantList list =
                existing.typeId() == QMetaType::QVariantList ? existing.toList() : QVariantList{existing};
            if (list.size() < limits::maxImagePropertyEntries)
                list.append(value);
            existing = list;
        } else if (dictionary.size() < limits::maxImagePropertyEntries) {
            // Dataset 25 is a list from its first value on, so readers find the same type for one
            // keyword as for many.
            dictionary.insert(key, datum.tag() == 25 ? QVariant(QVariantList{value}) : value); // keywords are a list
        }
    }
    if (!dictionary.isEmpty())
        properties.insert(QStringLiteral("{IPTC}"), dictionary);
}

} // namespace

// The Exif, IPTC and colour profile entries of an image, or an empty map if exiv2 cannot read it.
// `type` only decides whether the HEIF fallback is tried.
QVariantMap metadataProperties(const QByteArray& bytes, ImageType type) {
    initializeExiv2();
    QVariantMap properties;
    if (!exiv2ReadsAsImage(bytes))
        return properties;
    try {
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get())
            return properties;
        image->readMetadata();
        if (image->exifData().empty() && (type == ImageType::heic || type == ImageType::avif)) {
            // exiv2 misses the EXIF item of some HEIF layouts that libheif finds.
            const QByteArray tiff = heifExif(bytes);
            // The decoder fills the same Exif set that readMetadata left empty, so readExif below
            // needs no second path.
            if (!tiff.isEmpty())
                Exiv2::ExifParser::decode(image->exifData(), reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                          uint32_t(tiff.size()));
        }
        readExif(image->exifData(), properties);
        readIptc(image->iptcData(), properties);
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            const QByteArray profile(reinterpret_cast<const char*>(icc->pData_), qsizetype(icc->size_));
            // A profile Qt cannot interpret has an empty description and then adds no name.
            const QString name = QColorSpace::fromIccProfile(profile).description();
            if (!name.isEmpty())
                properties.insert(QStringLiteral("ProfileName"), name);
        }
    } catch (...) {
        // exiv2 throws for damaged and unsupported files alike; whatever was read before stays.
    }
    return properties;
}

QList<std::pair<QString, QString>> pngTexts(const QByteArray& bytes) {
    // Compressed text is bounded as the PNG document bounds it, so that both readers show the same
    // text of a file: per chunk, and for the whole file, where a stream the rest of the budget
    // cannot hold is not shown and spends the budget.
    qint64 budget = limits::maxPNGTextInflatedBytesPerFile;
    // Inflates one stream within the smaller of the chunk limit and what is left for the file. If
    // the stream overruns a limit that the budget had lowered, it is dropped and the budget is set
    // to zero. If it overruns the full chunk limit, the part already inflated is returned and
    // charged.
    const auto inflate = [&budget](QByteArrayView stream) -> std::optional<QByteArray> {
        const qint64 limit = std::min(limits::maxPNGTextInflatedBytesPerChunk, budget);
        Compression::InflateResult inflated = Compression::inflate(stream, Compression::Format::zlib, limit);
        if (inflated.status == Compression::InflateResult::Status::limitReached
            && limit < limits::maxPNGTextInflatedBytesPerChunk) {
            budget = 0;
            return std::nullopt;
        }
        budget -= inflated.data.size();
        return std::move(inflated.data);
    };
    QList<std::pair<QString, QString>> texts;
    // The chunks begin after the 8-byte PNG signature.
    qsizetype at = 8;
    while (texts.size() < limits::maxImagePropertyEntries) {
        const std::optional<PNGChunk> chunk = pngChunkAt(bytes, at);
        if (!chunk || !chunk->complete)
            break;
        // Advanced before any `continue` below, as a skipped chunk would otherwise be read again
        // without end.
        at += chunk->whole.size();
        const QByteArrayView type = chunk->type;
        const QByteArrayView data = chunk->data;
        if (type == "IEND")
            break;
        // Text chunks start with a keyword and a NUL; an empty keyword or a missing NUL skips the
        // chunk. Other chunk types may get past this test but match none of the types below.
        const qsizetype nul = data.indexOf('\0');
        if (nul <= 0)
            continue;
        const QString keyword = QString::fromLatin1(data.first(nul));
        QByteArrayView rest = data.sliced(nul + 1);
        if (type == "tEXt") {
            texts.append({keyword, QString::fromLatin1(rest)});
        } else if (type == "zTXt" && !rest.isEmpty()) {
            // The byte left out names the compression method and is not part of the stream.
            if (const auto text = inflate(rest.sliced(1)))
                texts.append({keyword, QString::fromLatin1(*text)});
        } else if (type == "iTXt" && rest.size() >= 2) {
            // After the keyword come a compression flag, a method byte, then the language and the
            // translated keyword, each ended by a NUL. With "en" and "Titel" the two NULs are at 2
            // and 8 once the first two bytes are cut, so the text starts at 9.
            const bool compressed = rest.at(0) != 0;
            rest = rest.sliced(2);
            const qsizetype languageEnd = rest.indexOf('\0');
            const qsizetype translatedEnd = languageEnd < 0 ? -1 : rest.indexOf('\0', languageEnd + 1);
            if (translatedEnd < 0 || keyword == u"XML:com.adobe.xmp")
                continue;
            rest = rest.sliced(translatedEnd + 1);
            // Only compressed text spends the budget; plain text is already bounded by the size of
            // the file.
            const std::optional<QByteArray> text = compressed ? inflate(rest) : rest.toByteArray();
            if (text)
                texts.append({keyword, QString::fromUtf8(*text)});
        }
    }
    return texts;
}

void addQtProperties(QVariantMap& properties, QImageReader& reader, ImageType type, const QByteArray& bytes) {
    const QImage::Format format = reader.imageFormat();
    // With an invalid format the depth, colour model and alpha keys are left out, but the format's
    // own dictionary below is still tried.
    if (format != QImage::Format_Invalid) {
        // These are the 16-bit-per-channel layouts recognized here; every other format is reported
        // with a depth of 8.
        const bool wide = format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64
                          || format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_Grayscale16;
        const bool gray = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16
                          || format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
        properties.insert(QStringLiteral("Depth"), qlonglong(wide ? 16 : 8));
        properties.insert(QStringLiteral("ColorModel"), gray ? QStringLiteral("Gray") : QStringLiteral("RGB"));
        properties.insert(QStringLiteral("HasAlpha"),
                          QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha);
    }
    if (type == ImageType::png) {
        QVariantMap png;
        for (const auto& [keyword, value] : pngTexts(bytes)) {
            if (keyword.startsWith(QLatin1StringView("Raw profile type")))
                continue; // EXIF and IPTC carried as text are reported in their own dictionaries
            // When a keyword repeats, put keeps the first text.
            put(png, keyword, value);
        }
        if (!png.isEmpty())
            properties.insert(QStringLiteral("{PNG}"), png);
    } else if (type == ImageType::gif && bytes.size() >= 13) {
        // The 13 bytes asked for above are the 6-byte signature and the 7-byte screen descriptor.
        // Width and height follow the signature as little-endian 16-bit numbers, and the top bit
        // of byte 10 tells whether a global colour table exists.
        QVariantMap gif;
        gif.insert(QStringLiteral("CanvasPixelWidth"), qlonglong(qFromLittleEndian<quint16>(bytes.constData() + 6)));
        gif.insert(QStringLiteral("CanvasPixelHeight"), qlonglong(qFromLittleEndian<quint16>(bytes.constData() + 8)));
        gif.insert(QStringLiteral("HasGlobalColorMap"), (quint8(bytes.at(10)) & 0x80) != 0);
        const int loops = reader.loopCount();
        // Qt returns -1 for an endless loop and also for an error, so the key is left out in both
        // cases.
        if (loops >= 0)
            gif.insert(QStringLiteral("LoopCount"), qlonglong(loops));
        properties.insert(QStringLiteral("{GIF}"), gif);
    }
}

} // namespace moltra::backends

#pragma GCC diagnostic pop
