#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <algorithm>
#include <numeric>

namespace moltra {
namespace {

MetadataField opaqueEXIFField(qint64 byteCount) {
    MetadataField field;
    field.identifier = QStringLiteral("exif.opaque");
    field.label = L10n::text(QStringLiteral("field.opaqueExif.label"), QStringLiteral("EXIF Block"));
    field.displayValue = Formatting::byteCount(byteCount);
    field.category = MetadataCategory::other;
    field.block = MetadataBlockKind::exif;
    field.byteSize = byteCount;
    field.note = L10n::text(QStringLiteral("field.opaqueExif.note"),
                            QStringLiteral("Moltra could not read the internal structure of this block, so it can only "
                                           "be removed whole, not edited field by field."));
    return field;
}

} // namespace

MetadataSnapshot::EXIFPayload MetadataSnapshot::readEXIFPayload(const QByteArray& bytes) {
    const auto opaqueWarning = [] {
        return L10n::text(QStringLiteral("warning.opaqueExif"),
                          QStringLiteral("The EXIF block in this file uses a layout Moltra cannot edit "
                                         "selectively. It can still be removed completely."));
    };
    EXIFPayload result;
    std::optional<TIFFStructure> structure;
    TIFFStructure::Skipped skipped;
    try {
        structure = TIFFStructure::parse(bytes, &skipped);
    } catch (const Error&) {
        // Why the block did not parse does not matter to the person: it can only go whole. Only
        // our own errors mean a damaged block; anything else is a fault that must surface.
    }
    if (!structure) {
        result.fields = {opaqueEXIFField(bytes.size())};
        result.warning = opaqueWarning();
        return result;
    }
    // What was passed over to read the rest cannot be edited, and a rewrite leaves it out.
    if (skipped.any())
        result.warning = opaqueWarning();
    result.fields = structure->fields();
    if (structure->gps)
        result.coordinate = TIFFStructure::gpsCoordinate(*structure->gps, structure->isBigEndian);
    result.captureDate = structure->captureDate();
    return result;
}

void MetadataSnapshot::addEXIFPayload(const EXIFPayload& payload) {
    fields.append(payload.fields);
    coordinate = payload.coordinate;
    captureDate = payload.captureDate;
    if (payload.warning)
        warnings.append(*payload.warning);
}

MetadataField MetadataSnapshot::iccField(qint64 byteCount) {
    MetadataField field;
    field.identifier = QStringLiteral("icc.profile");
    field.label = L10n::text(QStringLiteral("field.icc.label"), QStringLiteral("ICC Colour Profile"));
    field.displayValue = Formatting::byteCount(byteCount);
    field.category = MetadataCategory::colorProfile;
    field.block = MetadataBlockKind::icc;
    field.byteSize = byteCount;
    field.note = L10n::text(QStringLiteral("field.icc.note"),
                            QStringLiteral("Describes how colours should be displayed. Removing it can visibly change "
                                           "your photo, so it is kept unless you ask otherwise."));
    return field;
}

void MetadataSnapshot::sortFieldsByLabel(QList<MetadataField>& fields) {
    // Compare scalars, not UTF-16 units: a character beyond the Basic Multilingual Plane sorts
    // after U+FFFF even though its first unit is a surrogate.
    QList<QList<char32_t>> keys;
    keys.reserve(fields.size());
    for (const MetadataField& field : fields)
        // Decomposing first puts long runs of marks in canonical order in linear time; composing such
        // a text is linear too, where normalising it directly is quadratic in the run length.
        keys.append(
            Unicode::scalars(Unicode::canonicalDecomposition(field.label).normalized(QString::NormalizationForm_C)));
    QList<qsizetype> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return std::lexicographical_compare(keys[a].cbegin(), keys[a].cend(), keys[b].cbegin(), keys[b].cend());
    });
    QList<MetadataField> sorted;
    sorted.reserve(fields.size());
    for (qsizetype i : order)
        sorted.append(std::move(fields[i]));
    fields = std::move(sorted);
}

} // namespace moltra
