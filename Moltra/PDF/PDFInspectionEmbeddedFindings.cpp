/*
 * Gathers what a PDF attaches to its pages, images and forms, and turns it into fields to show.
 * embeddedFindings goes over the catalog and the pages and hands their resources to a single
 * ResourceWalk, so the visited sets and the inflation budget hold for the whole document. The walk
 * passes photos to addImage, which keeps what imageFindings picks out of the JPEG's own snapshot.
 * Two finished tallies can be joined with merged; fields comes last, since it reads the counts and
 * labels as they stand.
 */
#include "Moltra/PDF/PDFInspectionEmbeddedFindings.h"

#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QSet>
#include <algorithm>

namespace moltra::PDFInspection {

namespace {

using Object = PDFObjectReader::Object;
using Identity = PDFObjectReader::Identity;

// Labels an image field shows; its note still counts every photo.
constexpr qsizetype shownImageLabels = 6;

// The categories an unreadable image is listed under: all a photo can reveal but its colour
// profile and "other".
constexpr MetadataCategory unreadableImageCategories[] = {
    MetadataCategory::location,   MetadataCategory::identity, MetadataCategory::device,
    MetadataCategory::timestamps, MetadataCategory::software, MetadataCategory::thumbnail,
};

// Labels stay in the order they were first seen, which decides which of them fit under
// shownImageLabels later.
void appendOnce(QStringList& list, const QString& label) {
    if (!list.contains(label))
        list.append(label);
}

MetadataField findingsField(const QString& identifier, const QString& label, const QString& value,
                            MetadataCategory category, const QString& note) {
    MetadataField field;
    field.identifier = identifier;
    field.label = label;
    field.displayValue = value;
    field.category = category;
    field.block = MetadataBlockKind::pdfObjects;
    field.note = note;
    return field;
}

// The state of one walk over a document's resources.
struct ResourceWalk {
    explicit ResourceWalk(EmbeddedFindings& tally) : findings(tally) {}

    // Held by reference, so the tally must outlive the walk; embeddedFindings adds its page counts
    // to the same object between calls.
    EmbeddedFindings& findings;
    QSet<Identity> visitedStreams;
    // Indirect /Resources and /XObject dictionaries already walked: a second walk meets only
    // streams already visited, and a dictionary shared by every page would make the walk square.
    QSet<Identity> walkedDictionaries;
    // Decoded bytes the Flate layers of wrapped photos may still produce.
    qint64 inflationBudget = limits::maxPDFWalkDecodedBytes;

    // Asking also records the dictionary: the first call for an identity gives true, the next
    // false. A dictionary without an identity cannot be recognised again, so it is always walked.
    bool firstWalkOf(const Object& dictionary) {
        const auto identity = dictionary.identity();
        if (!identity)
            return true;
        if (walkedDictionaries.contains(*identity))
            return false;
        walkedDictionaries.insert(*identity);
        return true;
    }

    // A JPEG stored as it is costs no more than its bytes in the file; one under Flate layers can
    // inflate a thousandfold, so those draw on the walk's budget (a failure its whole cap).
    std::optional<PDFObjectReader::StreamData> imageData(const Object& stream) {
        // A lone name or a one-element array means DCT is the single filter, as isDCTEncoded has
        // already matched it. [/FlateDecode /DCTDecode] has two elements and goes through the
        // budget below.
        const auto filter = stream.value(QStringLiteral("Filter"));
        const bool storedAsItIs = filter && (filter->type() == Object::Type::name || filter->count() == 1);
        if (storedAsItIs)
            return stream.streamData();
        const qint64 cap = std::min(inflationBudget, limits::maxPDFPlatformStreamBytes);
        if (cap <= 0)
            return std::nullopt;
        auto data = stream.streamData(cap);
        // Were the budget 100 and the cap for one stream 40, a photo of 10 bytes would leave 90
        // and a failed one 60. Once nothing is left, layered photos are skipped while directly
        // stored ones are still read.
        inflationBudget -= data ? data->bytes.size() : cap;
        return data;
    }

    // Depth 0 is a page's own resources, and each form adds one. The depth test runs first, so a
    // dictionary turned away for its depth is not recorded as walked, and a page that names it
    // directly can still walk it.
    void walkResources(const Object& resources, int depth) {
        if (depth > limits::maxPDFFindingsFormDepth || !firstWalkOf(resources))
            return;
        const auto xobjects = resources.dictionary(QStringLiteral("XObject"));
        if (!xobjects || !firstWalkOf(*xobjects))
            return;
        for (const auto& [name, value] : xobjects->entries()) {
            if (value.type() != Object::Type::stream)
                continue;
            // Marked before its resources are walked, so a form that lists itself is not entered
            // again.
            if (const auto identity = value.identity()) {
                if (visitedStreams.contains(*identity))
                    continue;
                visitedStreams.insert(*identity);
            }
            // Attachments are counted before the subtype is looked at, so they count for images in
            // any encoding. An object with both /Metadata and /PieceInfo adds two.
            if (value.stream(QStringLiteral("Metadata")))
                ++findings.objectDataCount;
            if (value.dictionary(QStringLiteral("PieceInfo")))
                ++findings.objectDataCount;
            const auto subtype = value.name(QStringLiteral("Subtype"));
            if (subtype == u"Image") {
                if (!isDCTEncoded(value))
                    continue;
                // The format is checked after decoding, because the filter test only says that DCT
                // occurs somewhere in the list.
                if (const auto data = imageData(value); data && data->format == PDFObjectReader::StreamFormat::jpeg)
                    findings.addImage(data->bytes);
            } else if (subtype == u"Form") {
                if (const auto formResources = value.dictionary(QStringLiteral("Resources")))
                    walkResources(*formResources, depth + 1);
            }
        }
    }
};

} // namespace

// A photo with three fields of one category raises the photo count by one and adds up to three
// labels there. The early return also drops the position of a photo that has no field left to
// show.
void EmbeddedFindings::addImage(const QByteArray& jpeg) {
    const auto [fields, position] = imageFindings(jpeg);
    if (fields.isEmpty())
        return;
    ++images;
    for (const MetadataField& field : fields)
        appendOnce(imageLabels[field.category], field.label);
    if (!coordinate)
        coordinate = position;
}

// The label is the same text each time, so three unreadable images raise the count by three but
// leave one label in each of the listed categories.
void EmbeddedFindings::addUnreadableImage() {
    ++images;
    const QString label =
        L10n::text(QStringLiteral("pdf.imageMetadata.unreadable"), QStringLiteral("Photo data Moltra cannot read"));
    for (MetadataCategory category : unreadableImageCategories)
        appendOnce(imageLabels[category], label);
}

// Both tallies may describe the same objects, so adding them would count twice: 3 photos in one
// and 5 in the other give 5, not 8.
EmbeddedFindings EmbeddedFindings::merged(const EmbeddedFindings& other) const {
    EmbeddedFindings result = *this;
    result.objectDataCount = std::max(objectDataCount, other.objectDataCount);
    result.images = std::max(images, other.images);
    for (auto labels = other.imageLabels.constBegin(); labels != other.imageLabels.constEnd(); ++labels) {
        // The lookup creates an empty list for a category that only the other tally has.
        QStringList& list = result.imageLabels[labels.key()];
        for (const QString& label : *labels)
            appendOnce(list, label);
    }
    if (!result.coordinate)
        result.coordinate = other.coordinate;
    return result;
}

QList<MetadataField> EmbeddedFindings::fields() const {
    QList<MetadataField> fields;
    if (objectDataCount >= 1) {
        fields.append(findingsField(
            QStringLiteral("pdf.objectData"),
            L10n::text(QStringLiteral("pdf.objectData.label"), QStringLiteral("Hidden App Data")),
            L10n::plural(QStringLiteral("pdf.objectData.value"),
                         QStringLiteral("%lld item attached to pages and images"),
                         QStringLiteral("%lld items attached to pages and images"), objectDataCount, {objectDataCount}),
            MetadataCategory::software,
            L10n::text(
                QStringLiteral("pdf.objectData.note"),
                QStringLiteral("Private data that apps such as Illustrator and InDesign attach to pages and images. "
                               "It can include file paths, user names and earlier versions of the artwork."))));
    }
    for (MetadataCategory category : metadataCategoryDisplayOrder()) {
        // value() gives an empty list for a category without labels and adds nothing to the map.
        const QStringList labels = imageLabels.value(category);
        if (labels.isEmpty())
            continue;
        // The category in the identifier keeps these fields apart. With eight labels the first six
        // are shown; the minimum keeps first() within the list when there are fewer. The note's
        // number is the photo total, so if one photo of three shows a location, the location field
        // still says three.
        fields.append(findingsField(
            QStringLiteral("pdf.imageMetadata.") + rawValue(category),
            L10n::text(QStringLiteral("pdf.imageMetadata.label"), QStringLiteral("Photo Metadata in Images")),
            Formatting::list(labels.first(std::min(labels.size(), shownImageLabels))), category,
            L10n::plural(QStringLiteral("pdf.imageMetadata.note"),
                         QStringLiteral("%lld photo placed in this PDF still carries its own camera metadata. "
                                        "Removing it does not change how it looks."),
                         QStringLiteral("%lld photos placed in this PDF still carry their own camera metadata. "
                                        "Removing it does not change how they look."),
                         images, {images})));
    }
    return fields;
}

EmbeddedFindings embeddedFindings(const PDFObjectReader& reader) {
    EmbeddedFindings findings;
    ResourceWalk walk(findings);
    // The catalog's /Metadata is the document's XMP, read as properties: not counted here.
    if (const auto catalog = reader.catalog(); catalog && catalog->dictionary(QStringLiteral("PieceInfo")))
        findings.objectDataCount = 1;
    for (const Object& page : reader.pages()) {
        if (page.type() != Object::Type::dictionary)
            continue;
        if (page.stream(QStringLiteral("Metadata")))
            ++findings.objectDataCount;
        if (page.dictionary(QStringLiteral("PieceInfo")))
            ++findings.objectDataCount;
        // Pages start at depth 0 and share the walk, so a logo placed on every page is examined
        // once.
        if (const auto resources = page.dictionary(QStringLiteral("Resources")))
            walk.walkResources(*resources, 0);
    }
    return findings;
}

// An empty optional equals neither name, so array elements that are not names simply fail to
// match. The place in the array does not matter: [/FlateDecode /DCTDecode] counts as DCT.
bool isDCTEncoded(const PDFObjectReader::Object& stream) {
    const auto isDCT = [](const std::optional<QString>& name) { return name == u"DCTDecode" || name == u"DCT"; };
    const auto filter = stream.value(QStringLiteral("Filter"));
    if (!filter)
        return false;
    if (filter->type() == Object::Type::name)
        return isDCT(filter->name());
    for (qsizetype i = 0; i < filter->count(); ++i)
        if (const auto element = filter->at(i); element && isDCT(element->name()))
            return true;
    return false;
}

// The position is returned even when the filter leaves no field; it is up to the caller to decide
// whether it counts.
std::pair<QList<MetadataField>, std::optional<GeoCoordinate>> imageFindings(const QByteArray& jpeg) {
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpeg);
    QList<MetadataField> fields;
    for (const MetadataField& field : snapshot.fields)
        if (!field.isProtected && field.block != MetadataBlockKind::icc && field.block != MetadataBlockKind::jfif)
            fields.append(field);
    return {fields, snapshot.coordinate};
}

} // namespace moltra::PDFInspection
