/*
 * Derives the summary facts of a file from its snapshot: which categories it holds, how risky they
 * are, how many bytes they take and one sentence for people. The methods compute from the
 * snapshot's current members on each call and cache nothing. The free function that rates one
 * category feeds the rating of the whole snapshot. A separate builder makes the snapshot of a file
 * that is damaged or empty.
 */
#include "Moltra/Model/MetadataSnapshot.h"

#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

PrivacyRisk risk(MetadataCategory category) {
    switch (category) {
    case MetadataCategory::location:
    case MetadataCategory::identity:
        return PrivacyRisk::high;
    case MetadataCategory::device:
    case MetadataCategory::timestamps:
    case MetadataCategory::thumbnail:
        return PrivacyRisk::medium;
    case MetadataCategory::software:
        return PrivacyRisk::low;
    case MetadataCategory::colorProfile:
    case MetadataCategory::other:
        return PrivacyRisk::none;
    }
    // Reached only by a value outside the enum. The switch has no default case, so compilers can
    // warn when a new category is not rated.
    return PrivacyRisk::none;
}

QList<MetadataCategory> MetadataSnapshot::presentCategories() const {
    QList<MetadataCategory> present;
    // Looping over the display order, not the fields, gives both the order and the uniqueness:
    // fields in software, location, software yield location, software.
    for (MetadataCategory category : metadataCategoryDisplayOrder()) {
        const bool found =
            std::any_of(fields.cbegin(), fields.cend(), [&](const MetadataField& f) { return f.category == category; });
        if (found)
            present.append(category);
    }
    return present;
}

PrivacyRisk MetadataSnapshot::risk() const {
    PrivacyRisk highest = PrivacyRisk::none;
    for (const MetadataField& f : fields)
        highest = std::max(highest, moltra::risk(f.category));
    return highest;
}

qint64 MetadataSnapshot::metadataByteCount() const {
    qint64 total = 0;
    for (const MetadataField& f : fields)
        total += f.byteSize.value_or(0);
    return total;
}

QString MetadataSnapshot::headline() const {
    if (fields.isEmpty())
        return L10n::text(QStringLiteral("headline.nothingFound"), QStringLiteral("No hidden metadata found."));

    auto has = [&](MetadataCategory category) {
        return std::any_of(fields.cbegin(), fields.cend(),
                           [&](const MetadataField& f) { return f.category == category; });
    };
    QStringList phrases;
    // At most one location phrase is used: a decoded coordinate wins over fields that merely
    // belong to the location category.
    if (coordinate)
        phrases.append(L10n::text(QStringLiteral("headline.reveals.where"), QStringLiteral("where it was taken")));
    else if (has(MetadataCategory::location))
        phrases.append(L10n::text(QStringLiteral("headline.reveals.location"), QStringLiteral("location data")));
    if (has(MetadataCategory::identity))
        phrases.append(L10n::text(QStringLiteral("headline.reveals.who"), QStringLiteral("who made it")));
    if (has(MetadataCategory::device))
        phrases.append(L10n::text(QStringLiteral("headline.reveals.device"), QStringLiteral("what device took it")));
    // Asks for the capture date itself; timestamp fields alone do not add this phrase.
    if (captureDate)
        phrases.append(L10n::text(QStringLiteral("headline.reveals.when"), QStringLiteral("exactly when")));
    if (!pdfRevisions.isEmpty())
        phrases.append(L10n::text(QStringLiteral("headline.reveals.earlierVersions"),
                                  QStringLiteral("earlier versions of itself")));

    // Software, thumbnail, colour profile and other fields have no phrase, so a file with just
    // three software fields gets the count sentence.
    if (phrases.isEmpty())
        return L10n::plural(QStringLiteral("headline.fieldCount"),
                            QStringLiteral("This file carries %lld metadata field."),
                            QStringLiteral("This file carries %lld metadata fields."), fields.size());
    return L10n::format(QStringLiteral("headline.reveals.sentence"), QStringLiteral("This file reveals %@."),
                        {Formatting::list(phrases)});
}

MetadataSnapshot MetadataSnapshot::damaged(ContainerKind kind, qint64 byteCount,
                                           const std::optional<QString>& missing) {
    MetadataSnapshot snapshot;
    snapshot.kind = kind;
    snapshot.byteCount = byteCount;
    snapshot.capability = RemovalCapability::unsupported;
    // An absent value means an empty file; a present one is inserted into the sentence as what the
    // file lacks.
    snapshot.damage = missing ? L10n::format(QStringLiteral("warning.damaged"),
                                             QStringLiteral("This file is damaged or incomplete: %@."), {*missing})
                              : L10n::text(QStringLiteral("warning.empty"), QStringLiteral("This file is empty."));
    snapshot.warnings = {*snapshot.damage};
    return snapshot;
}

} // namespace moltra
