// When and where a photo was taken, read from a parsed TIFF/EXIF structure.
#include "Moltra/Model/TIFFStructure.h"

#include "Moltra/Model/ExifText.h"
#include "Moltra/Platform/FixedDateParser.h"

#include <cmath>

namespace moltra {

// The index is checked by dividing the size, so 8 * index cannot overflow and only whole pairs
// count: 20 bytes hold pairs 0 and 1, and index 2 gives nothing. Both halves are read as unsigned.
std::optional<double> TIFFStructure::Entry::rational(qsizetype index, bool bigEndian) const {
    if (index < 0 || index >= value.size() / 8)
        return std::nullopt;
    const QByteArrayView pair = QByteArrayView(value).sliced(8 * index, 8);
    const quint32 numerator = readUInt32(pair, bigEndian);
    const quint32 denominator = readUInt32(pair.sliced(4), bigEndian);
    if (denominator == 0)
        return std::nullopt;
    return double(numerator) / double(denominator);
}

// Text that is blank after trimming counts as absent, which is what lets referenceBeginsWith use
// its fallback letter.
std::optional<QString> TIFFStructure::Entry::asciiString() const {
    QString text = ExifText::decodeTrimmed(value, Unicode::TrimSet::whitespaces).text;
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

const FixedDateParser& TIFFStructure::exifDateFormatter() {
    // Built on the first call and shared afterwards. The pattern has colons in the date part too,
    // as EXIF writes it.
    static const FixedDateParser parser(QStringLiteral("yyyy:MM:dd HH:mm:ss"), "en_US_POSIX");
    return parser;
}

// Tries the candidates in order and returns the first date that parses, so an unreadable "taken"
// date falls through to "digitised" and then to "file changed".
std::optional<QDateTime> TIFFStructure::captureDate() const {
    struct Candidate {
        const Directory* directory;
        quint16 tag;
    };
    const Candidate candidates[] = {
        {exif ? &*exif : nullptr, 0x9003}, // taken
        {exif ? &*exif : nullptr, 0x9004}, // digitised
        {&ifd0, 0x0132},                   // file changed
    };
    for (const Candidate& candidate : candidates) {
        if (!candidate.directory)
            continue;
        const std::optional<Entry> entry = candidate.directory->entry(candidate.tag);
        if (!entry)
            continue;
        const ExifText::Decoded text = ExifText::decodeTrimmed(entry->value, Unicode::TrimSet::whitespaces);
        if (text.truncated)
            continue; // far longer than any date
        if (std::optional<QDateTime> date = exifDateFormatter().parse(text.text))
            return date;
    }
    return std::nullopt;
}

namespace {

// Only the degrees are required; minutes or seconds that are missing or have a zero denominator
// count as 0. The pairs 52/1, 30/1 and 36/1 give 52 + 0.5 + 0.01 = 52.51.
std::optional<double> degrees(const TIFFStructure::Entry& entry, bool isBigEndian) {
    const std::optional<double> whole = entry.rational(0, isBigEndian);
    if (!whole)
        return std::nullopt;
    return *whole + entry.rational(1, isBigEndian).value_or(0) / 60 + entry.rational(2, isBigEndian).value_or(0) / 3600;
}

// A missing or blank reference is read as the fallback, so gpsCoordinate assumes north and east.
bool referenceBeginsWith(const std::optional<TIFFStructure::Entry>& entry, QChar letter, QChar fallback) {
    const std::optional<QString> text = entry ? entry->asciiString() : std::nullopt;
    const QString reference = text.value_or(QString(fallback)).toUpper();
    return reference.startsWith(letter);
}

} // namespace

std::optional<GeoCoordinate> TIFFStructure::gpsCoordinate(const Directory& gps, bool isBigEndian) {
    const std::optional<Entry> latitudeEntry = gps.entry(2);
    const std::optional<Entry> longitudeEntry = gps.entry(4);
    if (!latitudeEntry || !longitudeEntry)
        return std::nullopt;
    std::optional<double> latitude = degrees(*latitudeEntry, isBigEndian);
    std::optional<double> longitude = degrees(*longitudeEntry, isBigEndian);
    if (!latitude || !longitude)
        return std::nullopt;
    // The stored angles carry no sign; the hemisphere letter in the neighbouring entry supplies
    // it.
    if (referenceBeginsWith(gps.entry(1), u'S', u'N'))
        latitude = -*latitude;
    if (referenceBeginsWith(gps.entry(3), u'W', u'E'))
        longitude = -*longitude;

    std::optional<double> altitude;
    if (const std::optional<Entry> altitudeEntry = gps.entry(6)) {
        altitude = altitudeEntry->rational(0, isBigEndian);
        const std::optional<Entry> reference = gps.entry(5);
        // The reference is a single byte, where 1 means below sea level. Without it the altitude
        // stays positive.
        if (altitude && reference && !reference->value.isEmpty() && quint8(reference->value.at(0)) == 1)
            altitude = -*altitude;
    }

    // Exactly 0, 0 is taken as no position at all, so it is dropped like a coordinate outside the
    // globe.
    if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180 || (*latitude == 0 && *longitude == 0))
        return std::nullopt;
    return GeoCoordinate{*latitude, *longitude, altitude};
}

} // namespace moltra
