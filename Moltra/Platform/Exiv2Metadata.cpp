/*
 * Copies an image's metadata out of exiv2 into plain Qt values and translates between exiv2's keys
 * and the program's dotted identifiers. read() first passes the bytes to exiv2ReadsAsImage(),
 * which also runs the one-time exiv2 setup, and then collects keys, comment, maker-note entries
 * and namespaces. keyFor() and identifierFor() use the same kExifGroups table in opposite
 * directions, and both turn an exception from exiv2 into an absent result.
 */
#include "Moltra/Platform/Exiv2Metadata.h"

#include "Moltra/Platform/Exiv2Initialization.h"

#include <exiv2/exiv2.hpp>

#include <array>

namespace moltra {

namespace {

// Repeated entries stay: an IPTC dataset present three times gives its key three times.
// listedKeys() folds them into a set.
template <typename Container>
QStringList keysOf(const Container& data) {
    QStringList keys;
    keys.reserve(qsizetype(data.count()));
    for (const auto& datum : data)
        keys.append(QString::fromStdString(datum.key()));
    return keys;
}

// Our directory names beside exiv2's group names.
constexpr std::array<std::pair<const char*, const char*>, 5> kExifGroups{{
    {"ifd0", "Image"},
    {"exif", "Photo"},
    {"gps", "GPSInfo"},
    {"interoperability", "Iop"},
    {"ifd1", "Thumbnail"},
}};

// The tag must be four characters of hexadecimal, so its value fits the uint16_t that ExifKey
// takes. "ifd0" with "013B" looks up tag 0x013B in group "Image" and gives "Exif.Image.Artist".
std::optional<QString> exifKey(QStringView directory, QStringView tagText) {
    if (tagText.size() != 4)
        return std::nullopt;
    bool ok = false;
    const uint tag = tagText.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    for (const auto& [ours, group] : kExifGroups) {
        if (directory != QLatin1StringView(ours))
            continue;
        try {
            return QString::fromStdString(Exiv2::ExifKey(uint16_t(tag), group).key());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QString> iptcKey(QStringView recordText, QStringView datasetText) {
    bool recordOk = false;
    bool datasetOk = false;
    const uint record = recordText.toUInt(&recordOk);
    const uint dataset = datasetText.toUInt(&datasetOk);
    // IPTC record and dataset numbers are one byte each. Without the limit the casts below would
    // wrap, and record 65538 would pass as record 2.
    if (!recordOk || !datasetOk || record > 255 || dataset > 255)
        return std::nullopt;
    try {
        // IptcKey takes the dataset before the record, the reverse of the identifier's order:
        // "iptc.2.90" is record 2, dataset 90.
        return QString::fromStdString(Exiv2::IptcKey(uint16_t(dataset), uint16_t(record)).key());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> Exiv2Metadata::keyFor(const QString& identifier) {
    const qsizetype first = identifier.indexOf(u'.');
    const qsizetype second = first < 0 ? -1 : identifier.indexOf(u'.', first + 1);
    // Both dots must exist, with text between them and after the second. For "exif.ifd0.013B" the
    // dots are at 4 and 9, which gives "exif", "ifd0" and "013B"; any later dot stays in the last
    // part.
    if (second < 0 || second == first + 1 || second + 1 == identifier.size())
        return std::nullopt;
    const QStringView family = QStringView(identifier).first(first);
    const QStringView middle = QStringView(identifier).sliced(first + 1, second - first - 1);
    const QStringView last = QStringView(identifier).sliced(second + 1);
    if (family == u"exif")
        return exifKey(middle, last);
    if (family == u"iptc")
        return iptcKey(middle, last);
    // Built as text without asking exiv2, so a prefix it does not know still gives a key. The
    // two-argument arg() substitutes in one pass, so a "%2" inside the prefix is not expanded.
    if (family == u"xmp")
        return QStringLiteral("Xmp.%1.%2").arg(middle, last);
    if (family == u"makernote") {
        bool ok = false;
        const uint tag = last.toUInt(&ok, 16);
        // Four digits, as in exifKey(), keep the cast to uint16_t from cutting the tag.
        if (!ok || last.size() != 4)
            return std::nullopt;
        try {
            return QString::fromStdString(Exiv2::ExifKey(uint16_t(tag), middle.toString().toStdString()).key());
        } catch (const std::exception&) {
            return std::nullopt; // a family exiv2 does not know
        }
    }
    return std::nullopt;
}

std::optional<QString> Exiv2Metadata::identifierFor(const QString& key) {
    try {
        if (key.startsWith(u"Exif.")) {
            const Exiv2::ExifKey exif(key.toStdString());
            // The tag is padded to the four digits that exifKey() demands: tag 271 in group
            // "Image" gives "exif.ifd0.010F". A group outside the table falls through to the
            // absent result.
            for (const auto& [ours, group] : kExifGroups) {
                if (exif.groupName() == group)
                    return QStringLiteral("exif.") + QLatin1StringView(ours) + u'.'
                           + QStringLiteral("%1").arg(exif.tag(), 4, 16, QChar(u'0')).toUpper();
            }
            return std::nullopt;
        }
        if (key.startsWith(u"Iptc.")) {
            const Exiv2::IptcKey iptc(key.toStdString());
            return QStringLiteral("iptc.%1.%2").arg(iptc.record()).arg(iptc.tag());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (key.startsWith(u"Xmp.")) {
        // The search starts at 4 to skip the dot of "Xmp." itself. In "Xmp.dc.creator[1]" it finds
        // 6, the scan below stops at the "[" at 14, and the slices are "dc" and "creator".
        const qsizetype nameStart = key.indexOf(u'.', 4);
        if (nameStart < 0)
            return std::nullopt;
        qsizetype end = nameStart + 1;
        while (end < key.size() && key.at(end) != u'[' && key.at(end) != u'/')
            ++end;
        if (end == nameStart + 1)
            return std::nullopt;
        return QStringLiteral("xmp.") + key.sliced(4, nameStart - 4) + u'.'
               + key.sliced(nameStart + 1, end - nameStart - 1);
    }
    return std::nullopt;
}

QSet<QString> Exiv2Metadata::listedKeys() const {
    QSet<QString> keys(exifKeys.cbegin(), exifKeys.cend());
    keys.unite(QSet<QString>(iptcKeys.cbegin(), iptcKeys.cend()));
    for (const QString& key : xmpKeys) {
        keys.insert(key);
        // "Xmp." + prefix + "." + name, then "[n]" or "/member" for what lies inside the property.
        const qsizetype nameStart = key.indexOf(u'.', 4);
        if (nameStart < 0)
            continue;
        // Stops at the first "[" or "/", so a deeply nested member adds only its outermost
        // property. A key with neither adds nothing beyond itself.
        for (qsizetype i = nameStart + 1; i < key.size(); ++i) {
            if (key.at(i) == u'[' || key.at(i) == u'/') {
                keys.insert(key.first(i));
                break;
            }
        }
    }
    return keys;
}

std::optional<Exiv2Metadata> Exiv2Metadata::read(const QByteArray& bytes) {
    // This has to come before open(): it sets exiv2 up and keeps movie files away from its
    // readers.
    if (!backends::exiv2ReadsAsImage(bytes))
        return std::nullopt;
    try {
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get())
            return std::nullopt;
        // The containers are filled by this call, so the copies below must follow it.
        image->readMetadata();
        Exiv2Metadata out;
        out.exifKeys = keysOf(image->exifData());
        out.iptcKeys = keysOf(image->iptcData());
        out.xmpKeys = keysOf(image->xmpData());
        out.comment = QString::fromStdString(image->comment());
        out.makerNoteIdentity = backends::makerNoteIdentity(image->exifData());
        for (const Exiv2::Xmpdatum& datum : image->xmpData()) {
            const QString prefix = QString::fromStdString(datum.groupName());
            // Many keys share a prefix; each prefix is looked up once, including one already
            // stored with an empty namespace.
            if (out.xmpNamespaces.contains(prefix))
                continue;
            // A separate try limits a failed lookup to its own prefix. Left to the outer catch, it
            // would discard everything read so far.
            try {
                out.xmpNamespaces.insert(prefix, QString::fromStdString(Exiv2::XmpProperties::ns(datum.groupName())));
            } catch (const std::exception&) {
                out.xmpNamespaces.insert(prefix, QString()); // a prefix exiv2 has no namespace for
            }
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace moltra
