// The fields a person reads for a parsed TIFF/EXIF structure.
#include "Moltra/Model/TIFFStructure.h"

#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

constexpr quint16 kMakerNoteTag = 0x927C;

// The thumbnail's offset and length go with its JPEG (the writer derives them for a kept
// thumbnail), so on their own they can be neither removed nor kept.
bool isThumbnailLocation(quint16 tag, TIFFStructure::DirectoryKind directory) {
    // The directory is part of the test: the same two tags elsewhere describe no thumbnail and
    // keep their catalogue note.
    return directory == TIFFStructure::DirectoryKind::ifd1
           && (tag == TIFFStructure::thumbnailOffsetTag || tag == TIFFStructure::thumbnailLengthTag);
}

} // namespace

void TIFFStructure::sortEntriesForDisplay(QList<Entry>& entries) { sortEntriesByTag(entries); }

// Appends one field for each entry, in tag order, to whatever `fields` already holds, so fields()
// can call it for one directory after another.
void TIFFStructure::directoryFields(const QList<Entry>& entries, DirectoryKind directory,
                                    QList<MetadataField>& fields) const {
    // Sorting a copy leaves the order of the structure's own entries untouched.
    QList<Entry> sorted = entries;
    sortEntriesForDisplay(sorted);
    for (const Entry& entry : sorted) {
        const ExifTagCatalog::Definition definition = ExifTagCatalog::definition(entry.tag, directory);
        const bool isStructural = ExifTagCatalog::isProtected(entry.tag);
        const bool isThumbnailPart = isThumbnailLocation(entry.tag, directory);
        MetadataField field;
        field.identifier = fieldIdentifier(directory, entry.tag);
        field.label = definition.label;
        field.displayValue = formatValue(entry, directory);
        field.category = definition.category;
        // The maker note is an entry like the others but is reported as a block of its own.
        field.block = entry.tag == kMakerNoteTag ? MetadataBlockKind::makerNote : MetadataBlockKind::exif;
        field.byteSize = entry.value.size();
        // The structural note comes first: an entry that is both structural and a thumbnail
        // location gets the structural explanation.
        if (isStructural)
            field.note =
                L10n::text(QStringLiteral("field.protectedNote"),
                           QStringLiteral("Required to display the image correctly, so Moltra never removes it. "
                                          "It discloses nothing about you."));
        else if (isThumbnailPart)
            field.note = L10n::text(QStringLiteral("field.thumbnailLocationNote"),
                                    QStringLiteral("Locates the embedded thumbnail; it goes when the thumbnail goes."));
        else
            field.note = definition.note;
        // Thumbnail locations are protected because they cannot be removed alone; the payload
        // field added in fields() is the one that can be chosen.
        field.isProtected = isStructural || isThumbnailPart;
        fields.append(field);
    }
}

// The order of the result is fixed: main directory, EXIF, GPS, interoperability, thumbnail. Absent
// directories add nothing.
QList<MetadataField> TIFFStructure::fields() const {
    QList<MetadataField> result;
    directoryFields(ifd0.entries, DirectoryKind::ifd0, result);
    if (exif)
        directoryFields(exif->entries, DirectoryKind::exif, result);
    if (gps)
        directoryFields(gps->entries, DirectoryKind::gps, result);
    if (interoperability)
        directoryFields(interoperability->entries, DirectoryKind::interoperability, result);
    if (thumbnail) {
        directoryFields(thumbnail->entries, DirectoryKind::ifd1, result);
        // The thumbnail's JPEG is no directory entry, so directoryFields cannot produce it and its
        // field is built by hand. An empty JPEG gets no field.
        if (thumbnail->jpegData && !thumbnail->jpegData->isEmpty()) {
            const qint64 size = thumbnail->jpegData->size();
            MetadataField payload;
            // The identifier is made separately because there is no tag to derive it from.
            payload.identifier = thumbnailPayloadIdentifier();
            payload.label =
                L10n::text(QStringLiteral("field.thumbnailPayload.label"), QStringLiteral("Embedded Thumbnail Image"));
            payload.displayValue = L10n::format(QStringLiteral("field.thumbnailPayload.value"),
                                                QStringLiteral("%@ JPEG"), {Formatting::byteCount(size)});
            payload.category = MetadataCategory::thumbnail;
            payload.block = MetadataBlockKind::exif;
            payload.byteSize = size;
            payload.note = L10n::text(QStringLiteral("field.thumbnailPayload.note"),
                                      QStringLiteral("A miniature copy of the image. Embedded previews can survive "
                                                     "cropping and reveal what was cropped out."));
            // Unlike the entries that locate it, the image itself may be removed.
            payload.isProtected = false;
            result.append(payload);
        }
    }
    return result;
}

} // namespace moltra
