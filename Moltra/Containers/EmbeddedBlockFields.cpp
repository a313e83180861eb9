/*
 * Reads an EXIF block into the fields, warnings, coordinate and capture date shown for a file,
 * giving special care to the maker note, which can only be removed whole. readEXIFPayload parses
 * the block, adds what could be read from the note beside the note's own field, and hands back a
 * payload that addEXIFPayload merges into a snapshot. Later steps work from field identifiers
 * alone: they map back to a coverage, to the note that must go with them, and to the reason given
 * for its removal. The "makernote." prefix therefore separates what was read from a note from the
 * note itself. The colour profile field and the sorting by label stand apart from this path.
 */
#include "Moltra/Model/DataHelpers.h"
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

// Stands for the entire block when readEXIFPayload gets no structure from it, and is then the only
// field in the result. The size shown and the size recorded are both that of the full block.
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

// The EXIF tag numbers of the maker note and of the camera make.
constexpr quint16 kMakerNoteTag = 0x927C;
constexpr quint16 kMakeTag = 0x010F;
// A make longer than this is no maker's name; it is cut for the warning.
constexpr qsizetype kLongestMake = 64;

// Looks in the Exif directory first and in IFD0 only when the former is absent or lacks the tag.
// The first directory with the tag decides, even if its value is empty; with no tag in either, the
// result is an empty array.
QByteArray makerNoteBytes(const TIFFStructure& structure) {
    for (const TIFFStructure::Directory* directory : {structure.exif ? &*structure.exif : nullptr, &structure.ifd0}) {
        if (!directory)
            continue;
        if (const std::optional<TIFFStructure::Entry> entry = directory->entry(kMakerNoteTag))
            return entry->value;
    }
    return {};
}

// Goes by the block and not the identifier, so it finds the note's own field as the structure
// lists it. readEXIFPayload asks this before it reads the note at all.
bool hasMakerNote(const QList<MetadataField>& fields) {
    return std::any_of(fields.cbegin(), fields.cend(),
                       [](const MetadataField& field) { return field.block == MetadataBlockKind::makerNote; });
}

using Coverage = MakerNoteIdentity::Coverage;

// The texts of a note read only in part, or not at all, by coverage: the identifier and value of
// its field, the reason an outcome gives when the note went, and the inspector's warning.
struct UnlistedTexts {
    // Must start with "makernote.", since isMakerNoteField knows these fields by that prefix, and
    // must differ for each coverage, since unlistedMakerNoteCoverage searches by it.
    const char* identifier;
    const char* valueKey;
    const char* value;
    const char* reasonKey;
    const char* reason;
    // The warning's text takes the name of the note in place of %@, as built by makerNoteName; the
    // value and the reason are used as they stand.
    const char* warningKey;
    const char* warning;
};

// A whole note would get the texts of an unread one here, so callers must rule it out first:
// insertMakerNoteFields compares the coverage, and unlistedMakerNoteCoverage does not list it.
UnlistedTexts unlistedTexts(Coverage coverage) {
    switch (coverage) {
    case Coverage::whole: // a note read whole lists everything: nothing stands for it
    case Coverage::unread:
        break;
    case Coverage::undecoded:
        return {"makernote.undecoded",
                "field.makerNote.unlisted.undecoded",
                "Moltra cannot decode this maker's notes",
                "field.makerNote.reason.undecoded",
                "Moltra cannot decode this maker's notes, so it may have named the owner or the camera.",
                "warning.makerNote.undecoded",
                "Moltra cannot decode %@ in this file, so any owner's name or serial number in it could not be "
                "listed. A plan that removes identity removes the whole note."};
    case Coverage::undecodedBlocks:
        return {"makernote.undecodedBlocks",
                "field.makerNote.unlisted.undecodedBlocks",
                "Some of its blocks cannot be decoded",
                "field.makerNote.reason.undecodedBlocks",
                "It held blocks Moltra cannot decode, which may have named the owner or the camera.",
                "warning.makerNote.undecodedBlocks",
                "Moltra cannot decode every block of %@ in this file, so an owner's name or serial number in it may "
                "not be listed. A plan that removes identity removes the whole note."};
    }
    // Reached by the cases that break out of the switch, so an unread note takes its texts from
    // here.
    return {"makernote.unread",
            "field.makerNote.unlisted.unread",
            "The note could not be read",
            "field.makerNote.reason.unread",
            "Moltra could not read it, so it may have named the owner or the camera.",
            "warning.makerNote.unread",
            "Moltra could not read %@ in this file, so any owner's name or serial number in it could not be listed. "
            "A plan that removes identity removes the whole note."};
}

// "the NIKON CORPORATION maker note", by the make the file names, or "the maker note".
QString makerNoteName(const TIFFStructure& structure) {
    // The make stays empty when IFD0 has no such entry, or when nothing but whitespace comes
    // before the first NUL; both end in the unnamed form.
    QString make;
    if (const std::optional<TIFFStructure::Entry> entry = structure.ifd0.entry(kMakeTag)) {
        // TIFF text ends in a NUL, which must not reach the warning: "Canon" followed by a NUL and
        // padding gives "Canon". A value without a NUL is used in full. Trimming comes before the
        // cut, so leading blanks do not use up the 64 UTF-16 units.
        const qsizetype nul = entry->value.indexOf('\0');
        make = Unicode::trimmed(utf8StringRepairing(nul < 0 ? entry->value : entry->value.first(nul)),
                                Unicode::TrimSet::whitespacesAndNewlines)
                   .left(kLongestMake);
    }
    if (make.isEmpty())
        return L10n::text(QStringLiteral("warning.makerNote.unnamed"), QStringLiteral("the maker note"));
    return L10n::format(QStringLiteral("warning.makerNote.named"), QStringLiteral("the %@ maker note"), {make});
}

// The maker note's owner names and serial numbers, right after its own field, then what of it
// could not be read, with the warning that says so.
void insertMakerNoteFields(QList<MetadataField>& fields, QStringList& warnings, const TIFFStructure& structure,
                           const QByteArray& bytes) {
    // The reader gets the full stream as well as the note, and the note must be a slice of that
    // same stream; readEXIFPayload sees to it before calling.
    const MakerNoteIdentity::Reading reading = MakerNoteIdentity::read(bytes, makerNoteBytes(structure));
    QList<MetadataField> read;
    for (const MakerNoteIdentity& field : reading.fields)
        read.append(MetadataSnapshot::makerNoteField(field));
    // Owner names and serial numbers may have been found even when the coverage is not whole, so
    // the field for the unlisted rest comes after them and replaces none of them.
    if (reading.coverage != Coverage::whole) {
        read.append(MetadataSnapshot::unlistedMakerNoteField(reading.coverage));
        const UnlistedTexts texts = unlistedTexts(reading.coverage);
        warnings.append(L10n::format(QString::fromLatin1(texts.warningKey), QString::fromUtf8(texts.warning),
                                     {makerNoteName(structure)}));
    }
    // Finds the first field of the maker note block and inserts behind it. With five fields and
    // the note at index 2, two new fields land at 3 and 4, and the one that was at 3 moves to 5.
    qsizetype at = 0;
    while (at < fields.size() && fields[at].block != MetadataBlockKind::makerNote)
        ++at;
    // Without a note field the search stops at the size, and the limit keeps the position there,
    // so the new fields go to the end.
    at = std::min(at + 1, fields.size());
    for (MetadataField& field : read)
        fields.insert(at++, std::move(field));
}

} // namespace

// Turns one value found in a note into a field. It shares the block of the note's own field, but
// keeps the reader's identifier, by which makerNoteRemovalReason later finds its kind again.
MetadataField MetadataSnapshot::makerNoteField(const MakerNoteIdentity& identity) {
    using Kind = MakerNoteIdentity::Kind;
    QString label;
    // There is no default, so a kind added later needs its own case here, or its field would have
    // an empty label.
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

// The counterpart of makerNoteField for what could not be listed. It counts as identity although
// no name or number was found, because the warnings promise that a plan removing identity removes
// the whole note. No size is set, as there is no single value to measure.
MetadataField MetadataSnapshot::unlistedMakerNoteField(MakerNoteIdentity::Coverage coverage) {
    const UnlistedTexts texts = unlistedTexts(coverage);
    MetadataField field;
    field.identifier = QString::fromLatin1(texts.identifier);
    field.label =
        L10n::text(QStringLiteral("field.makerNote.unlisted.label"), QStringLiteral("Maker Note Fields Not Listed"));
    field.displayValue = L10n::text(QString::fromLatin1(texts.valueKey), QString::fromUtf8(texts.value));
    field.category = MetadataCategory::identity;
    field.block = MetadataBlockKind::makerNote;
    field.note = L10n::text(QStringLiteral("field.makerNote.unlisted.note"),
                            QStringLiteral("Moltra could not list every field of the camera maker's private block, so "
                                           "it may name the owner or the camera. Removing this removes the whole "
                                           "maker note."));
    return field;
}

// The inverse of unlistedTexts for identifiers. The comparison is exact, so
// "makernote.undecodedBlocks" is not taken for "makernote.undecoded", which it begins with. Other
// identifiers, those of names and serial numbers included, give none.
std::optional<MakerNoteIdentity::Coverage> MetadataSnapshot::unlistedMakerNoteCoverage(const QString& identifier) {
    // Whole is left out on purpose: it shares the texts of unread, so it could not be told from it
    // by identifier.
    for (const Coverage coverage : {Coverage::unread, Coverage::undecoded, Coverage::undecodedBlocks}) {
        if (identifier == QLatin1StringView(unlistedTexts(coverage).identifier))
            return coverage;
    }
    return std::nullopt;
}

bool MetadataSnapshot::isMakerNoteField(const QString& identifier) {
    return identifier.startsWith(QLatin1StringView("makernote."));
}

// Gives the notes that have to go so that the targeted values inside them go too. A target
// "makernote.undecoded", when the fields hold it, yields the identifier of the note's own field;
// targets outside the note yield an empty set.
QSet<QString> MetadataSnapshot::makerNotesHolding(const QList<MetadataField>& fields, const QSet<QString>& targets) {
    // A target counts only if it is among the fields, so an identifier left from another file
    // brings no note with it.
    const bool held = std::any_of(fields.cbegin(), fields.cend(), [&](const MetadataField& field) {
        return isMakerNoteField(field.identifier) && targets.contains(field.identifier);
    });
    QSet<QString> notes;
    for (const MetadataField& field : fields) {
        // The block says the field belongs to a note, and the missing prefix says it is the note
        // itself. Protected notes are left out even when a target lies inside them.
        if (held && field.block == MetadataBlockKind::makerNote && !isMakerNoteField(field.identifier)
            && !field.isProtected)
            notes.insert(field.identifier);
    }
    return notes;
}

std::optional<QString> MetadataSnapshot::makerNoteRemovalReason(const QList<QString>& identifiers) {
    using Kind = MakerNoteIdentity::Kind;
    QList<Kind> kinds;
    QStringList unlisted;
    for (const QString& identifier : identifiers) {
        if (const std::optional<Kind> kind = MakerNoteIdentity::kindOf(identifier))
            kinds.append(*kind);
        if (const std::optional<Coverage> coverage = unlistedMakerNoteCoverage(identifier)) {
            const UnlistedTexts texts = unlistedTexts(*coverage);
            unlisted.append(L10n::text(QString::fromLatin1(texts.reasonKey), QString::fromUtf8(texts.reason)));
        }
    }
    // Without a known kind there is nothing to put after "It held", so the sentences about the
    // unlisted part stand alone.
    if (kinds.isEmpty())
        return unlisted.isEmpty() ? std::nullopt : std::optional<QString>(unlisted.join(u' '));
    // Asking for each kind in turn fixes the order of the phrases and names each once, whatever
    // the order or repetition of the identifiers.
    QStringList held;
    if (kinds.contains(Kind::ownerName))
        held.append(L10n::text(QStringLiteral("field.makerNote.held.owner"), QStringLiteral("the owner's name")));
    // Both serial numbers belong to the camera body, so a note with the two of them still gives
    // one phrase.
    if (kinds.contains(Kind::serialNumber) || kinds.contains(Kind::internalSerialNumber))
        held.append(
            L10n::text(QStringLiteral("field.makerNote.held.camera"), QStringLiteral("the camera's serial number")));
    if (kinds.contains(Kind::lensSerialNumber))
        held.append(
            L10n::text(QStringLiteral("field.makerNote.held.lens"), QStringLiteral("the lens's serial number")));
    if (kinds.contains(Kind::accessorySerialNumber))
        held.append(L10n::text(QStringLiteral("field.makerNote.held.accessory"),
                               QStringLiteral("an accessory's serial number")));
    const QString reason = L10n::format(QStringLiteral("field.makerNote.removalReason"), QStringLiteral("It held %@."),
                                        {Formatting::list(held)});
    return unlisted.isEmpty() ? reason : reason + u' ' + unlisted.join(u' ');
}

// A block that fails to parse is still a result and not an error: one opaque field and one
// warning. Errors of other types pass through to the caller.
MetadataSnapshot::EXIFPayload MetadataSnapshot::readEXIFPayload(const QByteArray& input) {
    // The maker note's bytes must be a slice of the stream the maker-note reader is given, which
    // the structure's values are only when that stream owns its bytes (raw data is copied).
    QByteArray bytes = input;
    // A null data header marks an array that does not own its bytes, such as one made by
    // fromRawData. Building a new array from pointer and size makes the owned copy.
    if (!bytes.data_ptr().d_ptr())
        bytes = QByteArray(input.constData(), input.size());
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
    // Coordinate and capture date keep their defaults here, since there is no structure to take
    // them from.
    if (!structure) {
        result.fields = {opaqueEXIFField(bytes.size())};
        result.warnings.append(opaqueWarning());
        return result;
    }
    // What was passed over to read the rest cannot be edited, and a rewrite leaves it out.
    if (skipped.any())
        result.warnings.append(opaqueWarning());
    result.fields = structure->fields();
    // Has to follow the assignment of the fields, because the insertion looks for the note's own
    // field among them.
    if (hasMakerNote(result.fields))
        insertMakerNoteFields(result.fields, result.warnings, *structure, bytes);
    if (structure->gps)
        result.coordinate = TIFFStructure::gpsCoordinate(*structure->gps, structure->isBigEndian);
    result.captureDate = structure->captureDate();
    return result;
}

// Fields and warnings add up over several payloads, while the coordinate and the capture date are
// assigned, so the last payload added decides them.
void MetadataSnapshot::addEXIFPayload(const EXIFPayload& payload) {
    fields.append(payload.fields);
    coordinate = payload.coordinate;
    captureDate = payload.captureDate;
    warnings.append(payload.warnings);
}

// Has a category of its own, apart from identity and the rest, so that the profile can be kept
// while other metadata goes.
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

// Orders by code point and not by the rules of a language, so "Z" comes before "a". Canonically
// equal labels compare equal however they are composed, and fields with equal labels keep their
// order.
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
    // Sorting positions leaves keys and fields in place, so an index means the same field
    // throughout. Labels "Make", "Artist", "Lens" give the order 1, 2, 0.
    QList<qsizetype> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return std::lexicographical_compare(keys[a].cbegin(), keys[a].cend(), keys[b].cbegin(), keys[b].cend());
    });
    QList<MetadataField> sorted;
    sorted.reserve(fields.size());
    // Each position occurs once in the order, so no field is moved from twice; the emptied list is
    // then replaced.
    for (qsizetype i : order)
        sorted.append(std::move(fields[i]));
    fields = std::move(sorted);
}

} // namespace moltra
