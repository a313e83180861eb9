#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/MakerNoteIdentity.h"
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

constexpr quint16 kMakerNoteTag = 0x927C;

QByteArray makerNoteBytes(const TIFFStructure& structure) {
    for (const TIFFStructure::Directory* directory : {structure.exif ? &*structure.exif : nullptr, &structure.ifd0}) {
        if (!directory)
            continue;
        if (const std::optional<TIFFStructure::Entry> entry = directory->entry(kMakerNoteTag))
            return entry->value;
    }
    return {};
}

bool hasMakerNote(const QList<MetadataField>& fields) {
    return std::any_of(fields.cbegin(), fields.cend(),
                       [](const MetadataField& field) { return field.block == MetadataBlockKind::makerNote; });
}

// The maker note's owner names and serial numbers, right after its own field.
void insertMakerNoteFields(QList<MetadataField>& fields, const TIFFStructure& structure, const QByteArray& bytes) {
    const QList<MakerNoteIdentity> identity = MakerNoteIdentity::read(bytes, makerNoteBytes(structure));
    if (identity.isEmpty())
        return;
    qsizetype at = 0;
    while (at < fields.size() && fields[at].block != MetadataBlockKind::makerNote)
        ++at;
    at = std::min(at + 1, fields.size());
    for (const MakerNoteIdentity& field : identity)
        fields.insert(at++, MetadataSnapshot::makerNoteField(field));
}

} // namespace

MetadataField MetadataSnapshot::makerNoteField(const MakerNoteIdentity& identity) {
    using Kind = MakerNoteIdentity::Kind;
    QString label;
    switch (identity.kind) {
    case Kind::ownerName:
        label = L10n::text(QStringLiteral("field.makerNote.ownerName"), QStringLiteral("Owner Name (Maker Note)"));
        break;
    case Kind::serialNumber:
        label = L10n::text(QStringLiteral("field.makerNote.serialNumber"),
                           QStringLiteral("Camera Serial Number (Maker Note)"));
        break;
    case Kind::internalSerialNumber:
        label = L10n::text(QStringLiteral("field.makerNote.internalSerialNumber"),
                           QStringLiteral("Internal Serial Number (Maker Note)"));
        break;
    case Kind::lensSerialNumber:
        label = L10n::text(QStringLiteral("field.makerNote.lensSerialNumber"),
                           QStringLiteral("Lens Serial Number (Maker Note)"));
        break;
    case Kind::accessorySerialNumber:
        label = L10n::text(QStringLiteral("field.makerNote.accessorySerialNumber"),
                           QStringLiteral("Accessory Serial Number (Maker Note)"));
        break;
    }
    MetadataField field;
    field.identifier = identity.identifier;
    field.label = label;
    field.displayValue = identity.value;
    field.category = MetadataCategory::identity;
    field.block = MetadataBlockKind::makerNote;
    field.byteSize = identity.byteSize;
    field.note = L10n::text(QStringLiteral("field.makerNote.identityNote"),
                            QStringLiteral("Read from the camera maker's private block, which cannot be edited "
                                           "inside: removing this field removes the whole maker note."));
    return field;
}

bool MetadataSnapshot::isMakerNoteField(const QString& identifier) {
    return identifier.startsWith(QLatin1StringView("makernote."));
}

QSet<QString> MetadataSnapshot::makerNotesHolding(const QList<MetadataField>& fields, const QSet<QString>& targets) {
    const bool held = std::any_of(fields.cbegin(), fields.cend(), [&](const MetadataField& field) {
        return isMakerNoteField(field.identifier) && targets.contains(field.identifier);
    });
    QSet<QString> notes;
    for (const MetadataField& field : fields) {
        if (held && field.block == MetadataBlockKind::makerNote && !isMakerNoteField(field.identifier)
            && !field.isProtected)
            notes.insert(field.identifier);
    }
    return notes;
}

std::optional<QString> MetadataSnapshot::makerNoteRemovalReason(const QList<QString>& identifiers) {
    using Kind = MakerNoteIdentity::Kind;
    QList<Kind> kinds;
    for (const QString& identifier : identifiers) {
        if (const std::optional<Kind> kind = MakerNoteIdentity::kindOf(identifier))
            kinds.append(*kind);
    }
    if (kinds.isEmpty())
        return std::nullopt;
    QStringList held;
    if (kinds.contains(Kind::ownerName))
        held.append(L10n::text(QStringLiteral("field.makerNote.held.owner"), QStringLiteral("the owner's name")));
    if (kinds.contains(Kind::serialNumber) || kinds.contains(Kind::internalSerialNumber))
        held.append(
            L10n::text(QStringLiteral("field.makerNote.held.camera"), QStringLiteral("the camera's serial number")));
    if (kinds.contains(Kind::lensSerialNumber))
        held.append(
            L10n::text(QStringLiteral("field.makerNote.held.lens"), QStringLiteral("the lens's serial number")));
    if (kinds.contains(Kind::accessorySerialNumber))
        held.append(L10n::text(QStringLiteral("field.makerNote.held.accessory"),
                               QStringLiteral("an accessory's serial number")));
    return L10n::format(QStringLiteral("field.makerNote.removalReason"), QStringLiteral("It held %@."),
                        {Formatting::list(held)});
}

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
    if (hasMakerNote(result.fields))
        insertMakerNoteFields(result.fields, *structure, bytes);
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
