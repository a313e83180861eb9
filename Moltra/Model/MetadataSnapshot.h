#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/GeoCoordinate.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Model/PDFRevision.h"
#include "Moltra/Model/PrivacyRisk.h"
#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Platform/MakerNoteIdentity.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace moltra {

class JPEGDocument;

// Everything known about the metadata of one file. A value with no equality: it is replaced whole.
struct MetadataSnapshot {
    ContainerKind kind = ContainerKind::unknown;
    qint64 byteCount = 0;
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    QList<MetadataField> fields;
    RemovalCapability capability = RemovalCapability::unsupported;
    std::optional<GeoCoordinate> coordinate;
    std::optional<QDateTime> captureDate;
    QStringList warnings; // finished texts in the user's language, in the order added
    std::optional<qint64> pageCount;
    QList<PDFRevision> pdfRevisions;
    // Set when the file is empty, cut short, or lacks what every file of its kind holds: the
    // sentence that says so, also its one warning. What such a file holds cannot all be read, so
    // it is never called clean: its load fails and its clean fails with this sentence.
    std::optional<QString> damage;

    bool operator==(const MetadataSnapshot&) const = default;

    // The categories of the fields, each once, in display order.
    QList<MetadataCategory> presentCategories() const;
    // The greatest risk of the fields' categories; none without fields.
    PrivacyRisk risk() const;
    // The sum of the fields' byte sizes, an absent size counting as 0.
    qint64 metadataByteCount() const;
    // One sentence naming what the file gives away.
    QString headline() const;

    // Builders, one per container kind; none fails. Each is defined beside its container in
    // Moltra/Containers/ (fromJPEG in JPEGSnapshot.cpp, fromPNG in PNGSnapshot.cpp, and so on).
    static MetadataSnapshot fromJPEG(const QByteArray& bytes);
    // The same from `bytes`' structure as JPEGDocument::parse reads it, null where it could not,
    // for a caller that needs the structure too and reads the file once.
    static MetadataSnapshot fromJPEG(const QByteArray& bytes, const JPEGDocument* parsed);
    static MetadataSnapshot fromPNG(const QByteArray& bytes);
    static MetadataSnapshot fromWebP(const QByteArray& bytes);
    static MetadataSnapshot fromGIF(const QByteArray& bytes);
    static MetadataSnapshot fromHEIF(const QByteArray& bytes);
    static MetadataSnapshot fromQuickTime(const QByteArray& bytes);
    static MetadataSnapshot fromTIFF(const QByteArray& bytes);
    static MetadataSnapshot fromImageIO(const QByteArray& bytes, ContainerKind kind, RemovalCapability capability,
                                        const std::optional<QString>& warning);
    // The snapshot of a damaged file: no fields, capability unsupported, and the damage sentence,
    // "This file is damaged or incomplete: " and `missing` (what it lacks, file_damage), or "This
    // file is empty." without it.
    static MetadataSnapshot damaged(ContainerKind kind, qint64 byteCount, const std::optional<QString>& missing);

    // Embedded EXIF and ICC blocks, shared by the container builders (EmbeddedBlockFields.cpp).
    struct EXIFPayload {
        QList<MetadataField> fields;
        std::optional<GeoCoordinate> coordinate;
        std::optional<QDateTime> captureDate;
        QStringList warnings; // already localized
    };
    // Never fails: a block that does not parse becomes one opaque field and a warning. A maker
    // note's owner names and serial numbers follow its field, in identity (makerNoteField).
    static EXIFPayload readEXIFPayload(const QByteArray& bytes);
    // One owner name or serial number read from a maker note: shown, searched and planned like
    // any field, but removable only with the whole maker note (makerNoteRemovalReason).
    static MetadataField makerNoteField(const MakerNoteIdentity& identity);
    // What a maker note read only in part, or not at all, may hold unseen ("makernote.unread",
    // "makernote.undecoded", "makernote.undecodedBlocks"): in identity, planned like the note's
    // owner names and serial numbers, so a plan that removes identity takes the note along.
    static MetadataField unlistedMakerNoteField(MakerNoteIdentity::Coverage coverage);
    // The coverage an identifier of unlistedMakerNoteField stands for; absent for any other.
    static std::optional<MakerNoteIdentity::Coverage> unlistedMakerNoteCoverage(const QString& identifier);
    // Whether an identifier names a field read from a maker note or standing for what of it could
    // not be read ("makernote.Canon.0009", "makernote.unread").
    static bool isMakerNoteField(const QString& identifier);
    // The identifiers of the maker notes among `fields` that must go whole for `targets`: all of
    // them as soon as one of their owner names or serial numbers is targeted.
    static QSet<QString> makerNotesHolding(const QList<MetadataField>& fields, const QSet<QString>& targets);
    // Why a maker note went whole, from the identifiers of its fields a plan removes: "It held the
    // owner's name and the camera's serial number.", or what kept it from being read whole;
    // nothing when none is a maker-note field.
    static std::optional<QString> makerNoteRemovalReason(const QList<QString>& identifiers);
    // Takes an EXIF block's reading into this snapshot: its fields appended, its coordinate and
    // capture date, its warning after those already added.
    void addEXIFPayload(const EXIFPayload& payload);
    static MetadataField iccField(qint64 byteCount);
    // Stable, by label in Unicode scalar order after canonical normalisation (not locale collation).
    static void sortFieldsByLabel(QList<MetadataField>& fields);

    // The image reader's property dictionaries as fields (ImageIOSnapshot.cpp).
    static QList<MetadataField> flattenImageProperties(const QVariantMap& dictionary, const QString& prefix);
    static QString describePropertyValue(const QVariant& value);
    static QString humanizedLabel(const QString& key);
    static MetadataCategory categoryForKey(const QString& identifier);
};

// The risk a category carries on its own.
PrivacyRisk risk(MetadataCategory category);

} // namespace moltra
