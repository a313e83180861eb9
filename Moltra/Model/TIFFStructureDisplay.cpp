// Display texts of EXIF entries. Work is bounded by what is shown: a list shows its first
// twelve values and a count, so no more than twelve values are ever turned into text.
#include "Moltra/Model/TIFFStructure.h"

#include "Moltra/Model/ExifText.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace moltra {
namespace {

using FieldType = TIFFStructure::FieldType;

// Takes the bytes most significant first whatever their order in the file: 01 02 read as little
// endian picks 02, then 01, and gives 0x0201. The caller must make sure that `size` bytes exist
// from `at` on.
quint64 loadUnsigned(QByteArrayView bytes, qsizetype at, int size, bool isBigEndian) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[at + (isBigEndian ? i : size - 1 - i)]);
    return value;
}

// Keeps proper fractions as written, as exposure times are usually read: 1/200 stays "1/200",
// while 10/4 becomes 2.5. A zero denominator is shown rather than divided by, so 5/0 gives "5/0".
QString rationalText(double numerator, double denominator) {
    if (denominator == 0)
        return TIFFStructure::formatNumber(numerator) + QStringLiteral("/0");
    if (numerator != 0 && numerator < denominator && std::fabs(numerator / denominator) < 1)
        return TIFFStructure::formatNumber(numerator) + u'/' + TIFFStructure::formatNumber(denominator);
    return TIFFStructure::formatNumber(numerator / denominator);
}

QString emptyText() { return L10n::text(QStringLiteral("field.empty"), QStringLiteral("(empty)")); }

// Latitude and longitude of the position, then of the destination. The numbers mean this only in
// the GPS directory, so formatValue checks the directory first.
bool isGPSCoordinateTag(quint16 tag) { return tag == 0x0002 || tag == 0x0004 || tag == 0x0014 || tag == 0x0016; }

} // namespace

// The bits arrive zero-extended, so a signed type must first be narrowed to its own width: 0xFFFF
// is -1 as sshort but 65535 as an unsigned short.
QStringList TIFFStructure::Entry::integerStrings(bool bigEndian, qsizetype limit) const {
    const int unit = unitSize(type);
    const qsizetype shown = std::min(valueCount(unit), limit);
    QStringList texts;
    texts.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const quint64 bits = loadUnsigned(value, i * unit, unit, bigEndian);
        switch (type) {
        case FieldType::sshort:
            texts.append(QString::number(qint16(quint16(bits))));
            break;
        case FieldType::slong:
            texts.append(QString::number(qint32(quint32(bits))));
            break;
        case FieldType::slong8:
            texts.append(QString::number(qint64(bits)));
            break;
        default:
            texts.append(QString::number(bits));
            break;
        }
    }
    return texts;
}

// Cuts the value into pairs of 8 bytes whatever the type; only srational is read as signed. Zero
// denominators are passed on, so the caller has to handle them. A double holds each 32-bit integer
// exactly.
QList<std::pair<double, double>> TIFFStructure::Entry::rationalValues(bool bigEndian, qsizetype limit) const {
    const qsizetype shown = std::min(valueCount(8), limit);
    QList<std::pair<double, double>> pairs;
    pairs.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const quint32 numerator = quint32(loadUnsigned(value, 8 * i, 4, bigEndian));
        const quint32 denominator = quint32(loadUnsigned(value, 8 * i + 4, 4, bigEndian));
        if (type == FieldType::srational)
            pairs.append({double(qint32(numerator)), double(qint32(denominator))});
        else
            pairs.append({double(numerator), double(denominator)});
    }
    return pairs;
}

QList<double> TIFFStructure::Entry::floatValues(bool bigEndian, qsizetype limit) const {
    QList<double> values;
    // Other types give an empty list, since their bits are not floating-point numbers.
    if (type != FieldType::float_ && type != FieldType::double_)
        return values;
    const int unit = type == FieldType::float_ ? 4 : 8;
    const qsizetype shown = std::min(valueCount(unit), limit);
    values.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const quint64 bits = loadUnsigned(value, i * unit, unit, bigEndian);
        // The bits are reinterpreted, not converted. A 4-byte value must be cut to 32 bits first
        // so that its size matches float.
        values.append(unit == 4 ? double(std::bit_cast<float>(quint32(bits))) : std::bit_cast<double>(bits));
    }
    return values;
}

// Special tags are settled before the type is looked at. Each list is decoded only up to the
// display limit, while the full count is passed along so that formatList can state it.
QString TIFFStructure::formatValue(const Entry& entry, DirectoryKind directory) const {
    // A coordinate with fewer than three pairs falls through and is shown by its type.
    if (directory == DirectoryKind::gps && isGPSCoordinateTag(entry.tag)) {
        if (std::optional<QString> text = formatGPSCoordinateValue(entry))
            return *text;
    }
    // Maker notes are described by size alone and never decoded, whatever type the entry claims.
    if (entry.tag == 0x927C) {
        return L10n::plural(QStringLiteral("field.makerNote.value"), QStringLiteral("%lld byte of vendor-private data"),
                            QStringLiteral("%lld bytes of vendor-private data"), entry.value.size(),
                            {qint64(entry.value.size())});
    }

    switch (entry.type) {
    case FieldType::byte:
    case FieldType::sbyte:
    case FieldType::undefined: {
        const qsizetype size = entry.value.size();
        // One to four bytes are most useful as numbers, such as a version or a flag. Longer values
        // are tried as text first and otherwise reduced to a byte count.
        if (size >= 1 && size <= 4)
            return formatList(byteValueStrings(entry));
        return decodeCommentText(entry.value).value_or(opaqueBytesText(size));
    }
    case FieldType::ascii: {
        const ExifText::Decoded text = ExifText::decodeTrimmed(entry.value, Unicode::TrimSet::whitespacesAndNewlines);
        if (text.text.isEmpty())
            return emptyText();
        return text.truncated ? ExifText::withTruncationMark(text.text) : text.text;
    }
    case FieldType::rational:
    case FieldType::srational: {
        QStringList texts;
        for (const auto& [numerator, denominator] : entry.rationalValues(isBigEndian, limits::maxEXIFListedValues))
            texts.append(rationalText(numerator, denominator));
        return formatList(texts, entry.valueCount(8));
    }
    case FieldType::float_:
    case FieldType::double_: {
        QStringList texts;
        for (double x : entry.floatValues(isBigEndian, limits::maxEXIFListedValues))
            texts.append(formatNumber(x));
        return formatList(texts, entry.valueCount(unitSize(entry.type)));
    }
    case FieldType::short_:
    case FieldType::long_:
    case FieldType::sshort:
    case FieldType::slong:
    case FieldType::ifd:
    case FieldType::long8:
    case FieldType::slong8:
    case FieldType::ifd8:
        return formatList(entry.integerStrings(isBigEndian, limits::maxEXIFListedValues),
                          entry.valueCount(unitSize(entry.type)));
    }
    // Reached when the type matches none of the cases above.
    return opaqueBytesText(entry.value.size());
}

// Shows the three parts and their decimal sum: 52/1, 30/1, 36/1 gives 52, 30, 36 and the decimal
// 52.51. A part with a zero denominator counts as 0. The hemisphere is in another entry, so no
// sign appears here.
std::optional<QString> TIFFStructure::formatGPSCoordinateValue(const Entry& entry) const {
    const QList<std::pair<double, double>> pairs = entry.rationalValues(isBigEndian, 3);
    if (pairs.size() < 3)
        return std::nullopt;
    auto quotient = [](const std::pair<double, double>& pair) {
        return pair.second == 0 ? 0.0 : pair.first / pair.second;
    };
    const double degrees = quotient(pairs[0]);
    const double minutes = quotient(pairs[1]);
    const double seconds = quotient(pairs[2]);
    const double decimal = degrees + minutes / 60 + seconds / 3600;
    return L10n::format(QStringLiteral("coordinate.dms"), QStringLiteral("%@° %@′ %@″  (%@)"),
                        {Formatting::fixedFraction(degrees, 0), Formatting::fixedFraction(minutes, 0),
                         Formatting::fixedFraction(seconds, 2), Formatting::fixedFraction(decimal, 6)});
}

QStringList TIFFStructure::byteValueStrings(const Entry& entry) {
    QStringList texts;
    texts.reserve(entry.value.size());
    // Whether char is signed depends on the platform, so each byte is cast explicitly: 0xFF is -1
    // as sbyte and 255 otherwise.
    for (char byte : entry.value)
        texts.append(entry.type == FieldType::sbyte ? QString::number(qint8(byte)) : QString::number(quint8(byte)));
    return texts;
}

std::optional<QString> TIFFStructure::decodeCommentText(QByteArrayView value) {
    // EXIF comments may begin with an 8-byte character code. It is cut off only when something
    // follows it, and only when it names a known code.
    if (value.size() > 8) {
        const QString prefix = Unicode::decodeUTF8Repairing(value.first(8));
        if (prefix.startsWith(QLatin1StringView("ASCII")) || prefix.startsWith(QLatin1StringView("UNICODE"))
            || prefix.startsWith(QLatin1StringView("JIS")))
            value = value.sliced(8);
    }
    const ExifText::Decoded decoded = ExifText::decodeTrimmed(value, Unicode::TrimSet::whitespacesAndNewlines);
    if (decoded.text.isEmpty())
        return std::nullopt;
    const qsizetype total = Unicode::scalars(decoded.text).size();
    const qsizetype kept = Unicode::scalars(removingIgnorableScalars(decoded.text)).size();
    // Binary data can decode to text that is mostly invisible. More than 80 percent of the scalars
    // must be visible: with 10 scalars, 9 kept passes and 8 kept is rejected.
    if (double(kept) / double(std::max<qsizetype>(total, 1)) <= 0.8)
        return std::nullopt;
    return decoded.truncated ? ExifText::withTruncationMark(decoded.text) : decoded.text;
}

QString TIFFStructure::removingIgnorableScalars(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    // Walks whole scalars, so a surrogate pair is kept or dropped as one.
    for (char32_t scalar : Unicode::scalars(text))
        if (!Unicode::isDefaultIgnorable(scalar))
            kept.append(QString::fromUcs4(&scalar, 1));
    return kept;
}

QString TIFFStructure::opaqueBytesText(qint64 count) {
    return L10n::plural(QStringLiteral("field.opaqueBytes"), QStringLiteral("%lld byte"), QStringLiteral("%lld bytes"),
                        count, {count});
}

QString TIFFStructure::formatList(const QStringList& texts) { return formatList(texts, texts.size()); }

// `total` is the number of values in the entry and may exceed the texts given. With a limit of
// twelve, 50 values show the first twelve and the count 50.
QString TIFFStructure::formatList(const QStringList& leadingTexts, qint64 total) {
    if (total <= 0 || leadingTexts.isEmpty())
        return emptyText();
    const QString separator = L10n::text(QStringLiteral("list.separator"), QStringLiteral(", "));
    if (total <= limits::maxEXIFListedValues)
        return leadingTexts.join(separator);
    // The minimum keeps first() within the list when fewer texts than the limit were passed.
    return L10n::format(
        QStringLiteral("field.truncatedList"), QStringLiteral("%@, … (%lld values)"),
        {leadingTexts.first(std::min(limits::maxEXIFListedValues, leadingTexts.size())).join(separator), total});
}

// Whole numbers print without decimals. The bound of 1e15 is tested before the cast, so the value
// fits qint64 exactly; infinity fails the bound and NaN fails the comparison, and both go to the
// line below.
QString TIFFStructure::formatNumber(double x) {
    // std::round rounds halves away from zero.
    if (std::round(x) == x && std::fabs(x) < 1e15)
        return Formatting::integer(qint64(x), false);
    return Formatting::significantDigits(x, 1, 6);
}

} // namespace moltra
