/*
 * Turns the bytes of a QuickTime movie into a MetadataSnapshot. The bytes are first parsed into
 * boxes, and a movie that cannot be parsed or has no movie header returns early with a damaged or
 * unreadable result, so the later steps can count on a box tree with a "moov" in it. Header times
 * are listed first, then one walk over the boxes gathers the other entries. Location entries also
 * go through the ISO 6709 reader, and XMP packets are expanded into their properties.
 */
#include "Moltra/Containers/QuickTimeSnapshot.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Localization.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>

namespace moltra {

namespace {

// Locale-independent: the decimal separator is always ".", whatever the user's locale says, and
// the leading "+" of ISO 6709 is accepted (std::from_chars refuses it).
std::optional<double> parseSignedDecimal(QStringView text) {
    if (text.startsWith(u'+'))
        text = text.sliced(1);
    // Just one plus sign is dropped, so "+5" gives 5 while "++5" and a lone "+" give nothing.
    if (text.isEmpty() || text.startsWith(u'+'))
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // The number must use up the whole text: "12x" stops at the x and is refused, as is a value
    // out of range for a double.
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

MetadataSnapshot unreadableMovie(qint64 byteCount) {
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::quickTime;
    snapshot.byteCount = byteCount;
    snapshot.capability = RemovalCapability::unsupported;
    snapshot.warnings.append(L10n::text(QStringLiteral("warning.movieUnreadable"),
                                        QStringLiteral("This movie's structure could not be read.")));
    return snapshot;
}

} // namespace

ISOBMFFDocument::BoxVisitor QuickTimeSnapshot::quickTimeEntryVisitor(QList<ISOBMFFDocument::QuickTimeEntry>& entries) {
    return [&entries](const ISOBMFFDocument::Box& box, const std::optional<QString>&) {
        ISOBMFFDocument::collectQuickTimeEntries(box, entries);
    };
}

std::optional<GeoCoordinate> QuickTimeSnapshot::iso6709Coordinate(const QString& text) {
    // With Unicode properties "\d" takes every decimal digit, so a number that runs on in another
    // script fails its conversion instead of being cut short and read.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]\\d+(?:\\.\\d+)?)([+-]\\d+(?:\\.\\d+)?)(?:([+-]\\d+(?:\\.\\d+)?))?"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // For "+37.3349-122.0090+010.000/" the groups are "+37.3349", "-122.0090" and "+010.000",
    // giving 37.3349, -122.009 and an altitude of 10. The signs are what separate the numbers, so
    // the pattern demands one on each.
    const std::optional<double> latitude = parseSignedDecimal(match.capturedView(1));
    const std::optional<double> longitude = parseSignedDecimal(match.capturedView(2));
    if (!latitude || !longitude)
        return std::nullopt;
    std::optional<double> altitude;
    // An altitude that is absent or fails its conversion is left out without costing the position.
    if (match.hasCaptured(3))
        altitude = parseSignedDecimal(match.capturedView(3));
    // The limits themselves pass, and a single zero is a real position on the equator or the prime
    // meridian; just the pair 0, 0 is refused.
    if (std::abs(*latitude) > 90 || std::abs(*longitude) > 180 || (*latitude == 0 && *longitude == 0))
        return std::nullopt;
    return GeoCoordinate{*latitude, *longitude, altitude};
}

MetadataSnapshot MetadataSnapshot::fromQuickTime(const QByteArray& bytes) {
    std::optional<ISOBMFFDocument> document;
    try {
        document.emplace(bytes);
    } catch (const Error& error) {
        // A movie cut short ends in its media data, or in its header when that comes last.
        if (const std::optional<QString> box = ISOBMFFDocument::boxCutShort(bytes, error)) {
            const qint64 size = bytes.size();
            const QString part = *box == QLatin1StringView("mdat")   ? file_damage::mediaData()
                                 : *box == QLatin1StringView("moov") ? file_damage::movieHeader()
                                                                     : file_damage::box(*box);
            return damaged(ContainerKind::quickTime, size, file_damage::endsInside(size, part));
        }
        return unreadableMovie(bytes.size());
    }
    // A file of whole boxes parses even without a "moov", so its absence needs its own check;
    // otherwise such a file would be listed as a lossless movie.
    const bool hasHeader = std::any_of(document->boxes.cbegin(), document->boxes.cend(),
                                       [](const auto& box) { return box.type == QLatin1StringView("moov"); });
    if (!hasHeader)
        return damaged(ContainerKind::quickTime, bytes.size(), file_damage::missing(file_damage::movieHeader()));

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::quickTime;
    snapshot.byteCount = bytes.size();
    snapshot.capability = RemovalCapability::lossless;
    // The first location entry that yields a valid position sets the coordinate; later ones are
    // tried only while none has been found. XMP properties are added to the fields directly and do
    // not pass through here.
    const auto append = [&](const ISOBMFFDocument::QuickTimeEntry& entry) {
        snapshot.fields.append(
            {entry.key, entry.label, entry.value, entry.category, entry.block, entry.byteSize, std::nullopt, false});
        if (!snapshot.coordinate && entry.category == MetadataCategory::location)
            snapshot.coordinate = QuickTimeSnapshot::iso6709Coordinate(entry.value);
    };
    // An XMP packet ("XMP_" atom, XMP "uuid" box) is listed property by property, as an image's is;
    // one without properties stays the single entry it was.
    const auto xmpFields = [](const QByteArray& payload) {
        return XMPPacket::parse(XMPPacket::decode(payload)).fields();
    };

    // The headers come before the metadata they describe, as the movie box lists them.
    if (auto times = ISOBMFFDocument::headerTimesEntry(document->boxes))
        append(*times);
    const QByteArray& xmpType = ISOBMFFDocument::xmpExtendedType();
    ISOBMFFDocument::walkBoxes(
        document->boxes, std::nullopt, [&](const ISOBMFFDocument::Box& box, const std::optional<QString>&) {
            // A fresh list for each box keeps index i counting that box's entries alone, which the
            // pairing with its children depends on.
            QList<ISOBMFFDocument::QuickTimeEntry> entries;
            ISOBMFFDocument::collectQuickTimeEntries(box, entries);
            const bool userData = box.type == QLatin1String("udta") && box.children;
            for (qsizetype i = 0; i < entries.size(); ++i) {
                // Entry i of a "udta" box is taken to come from child i, so this relies on
                // collectQuickTimeEntries giving one entry per child, in order. Entries past the
                // last child get no atom and are listed as they are.
                const ISOBMFFDocument::Box* atom =
                    userData && i < box.children->size() ? &box.children->at(i) : nullptr;
                if (atom && atom->type == QLatin1String("XMP_") && !atom->children) {
                    if (const QList<MetadataField> listed = xmpFields(atom->payload); !listed.isEmpty()) {
                        snapshot.fields.append(listed);
                        continue;
                    }
                }
                append(entries[i]);
            }
            // Different kinds of "uuid" box share that type, so the extended type has to match as
            // well.
            if (box.type == QLatin1String("uuid") && box.extendedType && QByteArrayView(*box.extendedType) == xmpType
                && !box.children)
                snapshot.fields.append(xmpFields(box.payload));
        });
    // The warning leaves the capability at lossless.
    if (document->firstBox(QStringLiteral("moof"))) {
        snapshot.warnings.append(L10n::text(
            QStringLiteral("warning.fragmentedMovie"),
            QStringLiteral("This is a fragmented movie. Moltra will fall back to a safer method if chunk offsets "
                           "cannot be recomputed exactly.")));
    }
    return snapshot;
}

} // namespace moltra
