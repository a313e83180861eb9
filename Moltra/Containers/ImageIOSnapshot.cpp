/*
 * Turns the nested property map that ImageSource yields for an image into a snapshot: a list of
 * labelled, categorised fields plus an optional coordinate and capture date. Control starts in
 * fromImageIO, which hands the map to a recursive flattening pass; that pass asks the helpers for
 * the label, display text and category of each leaf value. The coordinate and date are read
 * separately from their own submaps, so their source values are still listed as fields. The only
 * shared state is constant tables, so no call depends on an earlier one.
 */
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/FixedDateParser.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/Unicode.h"

#include <QDateTime>
#include <QSet>

#include <cmath>

namespace moltra {
namespace {

// Keys that describe the picture's geometry rather than what it reveals; never fields.
const QSet<QString>& skippedPropertyKeys() {
    static const QSet<QString> keys{
        QStringLiteral("PixelWidth"),  QStringLiteral("PixelHeight"), QStringLiteral("Depth"),
        QStringLiteral("ColorModel"),  QStringLiteral("Orientation"), QStringLiteral("HasAlpha"),
        QStringLiteral("ProfileName"), QStringLiteral("DPIWidth"),    QStringLiteral("DPIHeight"),
    };
    return keys;
}

// Bool and numeric-looking strings are not numbers here, so neither can be taken for a coordinate.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A missing key yields an invalid QVariant, which fails the type test too, so absent and wrongly
// typed values both give nullopt rather than 0.
std::optional<double> numberValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    if (!isNumber(value))
        return std::nullopt;
    return value.toDouble();
}

// Takes one grapheme cluster. The second test covers clusters of several scalars; its toLower half
// rejects digits and punctuation, which equal their own upper case but have no case.
bool isUpperCase(const QString& character) {
    const QList<char32_t> scalars = Unicode::scalars(character);
    if (scalars.size() == 1 && Unicode::isUppercase(scalars.first()))
        return true;
    return character.toUpper() == character && character.toLower() != character;
}

// Needs both numbers, in range; a pair of exact zeros counts as no position.
std::optional<GeoCoordinate> coordinateFrom(const QVariantMap& properties) {
    const QVariant gpsValue = properties.value(QStringLiteral("{GPS}"));
    if (gpsValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap gps = gpsValue.toMap();
    auto latitude = numberValue(gps, QStringLiteral("Latitude"));
    auto longitude = numberValue(gps, QStringLiteral("Longitude"));
    if (!latitude || !longitude)
        return std::nullopt;
    // The hemisphere letter supplies the sign: 33.9 with "S" becomes -33.9. Without a string
    // reference the number keeps the sign it has.
    const QVariant latitudeRef = gps.value(QStringLiteral("LatitudeRef"));
    if (latitudeRef.typeId() == QMetaType::QString && latitudeRef.toString().toUpper() == u"S")
        *latitude = -*latitude;
    const QVariant longitudeRef = gps.value(QStringLiteral("LongitudeRef"));
    if (longitudeRef.typeId() == QMetaType::QString && longitudeRef.toString().toUpper() == u"W")
        *longitude = -*longitude;
    // Written so that a not-a-number value fails the range test.
    if (!(std::abs(*latitude) <= 90) || !(std::abs(*longitude) <= 180) || (*latitude == 0 && *longitude == 0))
        return std::nullopt;
    // Altitude may be absent without invalidating the position.
    return GeoCoordinate{*latitude, *longitude, numberValue(gps, QStringLiteral("Altitude"))};
}

std::optional<QDateTime> captureDateFrom(const QVariantMap& properties) {
    const QVariant exifValue = properties.value(QStringLiteral("{Exif}"));
    if (exifValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // No other date key stands in when this one is missing or is not a string.
    const QVariant original = exifValue.toMap().value(QStringLiteral("DateTimeOriginal"));
    if (original.typeId() != QMetaType::QString)
        return std::nullopt;
    return TIFFStructure::exifDateFormatter().parse(original.toString());
}

} // namespace

MetadataSnapshot MetadataSnapshot::fromImageIO(const QByteArray& bytes, ContainerKind kind,
                                               RemovalCapability capability, const std::optional<QString>& warning) {
    MetadataSnapshot snapshot;
    snapshot.kind = kind;
    snapshot.byteCount = bytes.size();
    snapshot.capability = capability;
    const ImageSource source(bytes);
    // Without properties the snapshot still carries kind, size, capability and warnings, with
    // nothing read from the image.
    if (const auto properties = source.properties()) {
        snapshot.fields = flattenImageProperties(*properties, QStringLiteral("imageio"));
        snapshot.coordinate = coordinateFrom(*properties);
        snapshot.captureDate = captureDateFrom(*properties);
    }
    if (warning)
        snapshot.warnings.append(*warning);
    if (capability == RemovalCapability::protectedFormat)
        snapshot.warnings.append(explanation(RemovalCapability::protectedFormat));
    return snapshot;
}

QList<MetadataField> MetadataSnapshot::flattenImageProperties(const QVariantMap& dictionary, const QString& prefix) {
    QList<MetadataField> fields;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // Tested at every depth, so a skipped name is also dropped inside a nested map such as
        // {TIFF}.
        if (skippedPropertyKeys().contains(it.key()))
            continue;
        // The path grows with each level, for example "imageio.{GPS}.Latitude".
        const QString identifier = prefix + u'.' + it.key();
        if (it.value().typeId() == QMetaType::QVariantMap) {
            fields.append(flattenImageProperties(it.value().toMap(), identifier));
            continue;
        }
        MetadataField field;
        field.identifier = identifier;
        field.label = humanizedLabel(it.key());
        field.displayValue = describePropertyValue(it.value());
        // The whole path is classified, not just the key, so Latitude becomes a location through
        // its {GPS} parent.
        field.category = categoryForKey(identifier);
        field.block = MetadataBlockKind::containerOther;
        fields.append(field);
    }
    // Nested fields are already merged in, so the outermost call settles the order of the full
    // list.
    sortFieldsByLabel(fields);
    return fields;
}

QString MetadataSnapshot::describePropertyValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts.append(describePropertyValue(element));
        return parts.join(QStringLiteral(", "));
    }
    case QMetaType::Bool:
        // QVariant's own text for a bool would be "true" or "false".
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray: {
        // Bytes show as hex in angle brackets, in groups of four, the first 32 bytes at most.
        const QByteArray bytes = value.toByteArray();
        QString hex = QString::fromLatin1(bytes.left(32).toHex());
        // The step is 9 because each group is 8 digits plus the space just inserted. Six bytes
        // give 12 digits and one space, as in <00010203 0405>; exactly four bytes get none.
        for (qsizetype at = 8; at < hex.size(); at += 9)
            hex.insert(at, u' ');
        return u'<' + hex + (bytes.size() > 32 ? QStringLiteral(" …>") : QStringLiteral(">"));
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(Qt::ISODate);
    // Flattening splits maps itself, so from there this case is reached only for maps inside
    // lists. Two entries read "{ A = 1; B = 2; }", in key order.
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts.append(it.key() + QStringLiteral(" = ") + describePropertyValue(it.value()) + u';');
        return QStringLiteral("{ ") + parts.join(u' ') + QStringLiteral(" }");
    }
    default:
        return value.toString();
    }
}

// A space goes before an upper-case character only when the one before it is not upper case, which
// keeps runs together: "DateTimeOriginal" becomes "Date Time Original", "ISOSpeedRatings" becomes
// "ISOSpeed Ratings".
QString MetadataSnapshot::humanizedLabel(const QString& key) {
    if (key.isEmpty())
        return {};
    // Neighbouring bounds delimit one cluster, so a combining mark stays with its base letter.
    const QList<qsizetype> bounds = Unicode::graphemeClusterBoundaries(key);
    QString result;
    bool previousUpper = false;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const QString character = key.mid(bounds[i], bounds[i + 1] - bounds[i]);
        const bool upper = isUpperCase(character);
        if (i > 0 && upper && !previousUpper)
            result.append(u' ');
        result.append(character);
        previousUpper = upper;
    }
    return result;
}

MetadataCategory MetadataSnapshot::categoryForKey(const QString& identifier) {
    struct Rule {
        std::initializer_list<const char*> keywords;
        MetadataCategory category;
    };
    // The first matching rule wins, so order matters: "LensSerialNumber" is identity because
    // "serial" is tried before "lens", and a DateTimeOriginal under {Exif} is a timestamp because
    // "date" comes before "exif".
    static const Rule rules[] = {
        {{"gps"}, MetadataCategory::location},
        {{"thumbnail"}, MetadataCategory::thumbnail},
        {{"date", "time"}, MetadataCategory::timestamps},
        {{"serial", "owner", "artist", "copyright", "creator"}, MetadataCategory::identity},
        {{"software", "firmware"}, MetadataCategory::software},
        {{"exif", "tiff", "lens", "maker"}, MetadataCategory::device},
        {{"profile", "colorspace"}, MetadataCategory::colorProfile},
    };
    // Keywords must be written in lower case, or they can never match.
    const QString lower = identifier.toLower();
    for (const Rule& rule : rules)
        for (const char* keyword : rule.keywords)
            if (lower.contains(QLatin1StringView(keyword)))
                return rule.category;
    return MetadataCategory::other;
}

} // namespace moltra
