#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Limits.h"

namespace moltra {
namespace {

// The identifiers of the photo's fields whose "pdf.imageMetadata.<category>" the plan removes.
QSet<QString> photoTargets(const QByteArray& jpeg, const QSet<MetadataCategory>& categories,
                           const QHash<QString, bool>& overrides) {
    QSet<QString> targets;
    const QList<MetadataField> fields = PDFInspection::imageFindings(jpeg).first;
    for (const MetadataField& field : fields)
        if (plan_rule::removes(QStringLiteral("pdf.imageMetadata.") + rawValue(field.category), field.category,
                               categories, overrides))
            targets.insert(field.identifier);
    // An owner's name or a serial number in a maker note goes with the whole note.
    targets.unite(MetadataSnapshot::makerNotesHolding(fields, targets));
    return targets;
}

// The photo without the targeted fields; nothing when there is nothing to remove or the JPEG
// cannot be rewritten (the photo then stays as it was).
std::optional<QByteArray> cleanedPhoto(const QByteArray& jpeg, const QSet<MetadataCategory>& categories,
                                       const QHash<QString, bool>& overrides) {
    const QSet<QString> targets = photoTargets(jpeg, categories, overrides);
    if (targets.isEmpty())
        return std::nullopt;
    try {
        QList<RetainedField> retained;
        return KelvoEngine::cleanJPEG(jpeg, targets, retained);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

QList<MetadataField> KelvoEngine::cleanPDFObjects(PDFObjectFile& file, const QSet<MetadataCategory>& categories,
                                                  const QHash<QString, bool>& overrides) {
    // The report is taken before any edit, so it names what the file showed and the plan targets.
    QList<MetadataField> removed;
    for (const MetadataField& field : file.embeddedFindings().fields())
        if (!field.isProtected && plan_rule::removes(field.identifier, field.category, categories, overrides))
            removed.append(field);

    const bool hiddenData =
        plan_rule::removes(QStringLiteral("pdf.objectData"), MetadataCategory::software, categories, overrides);
    const std::optional<qint64> catalog = PDFObjectFile::objectNumber(file.rootReference);

    PDFObjectFile::DecodeBudget imageBudget;
    // Objects edited below are forgotten, so that what the cache answers is always the file's.
    PDFObjectFile::WalkCache cache;
    const QList<qint64> numbers = file.objects.keys();
    for (const qint64 number : numbers) {
        const auto object = file.objects.constFind(number);
        if (object == file.objects.constEnd())
            continue;
        const QByteArray body = object->body;
        const qint64 start = PDFObjectFile::skipWhitespace(0, body);
        if (!PDFObjectFile::hasKeyword("<<", start, body))
            continue;
        const std::optional<qint64> end = PDFObjectFile::skipValue(start, 0, body);
        if (!end)
            continue;

        if (hiddenData) {
            // A plain substring test: a key nested anywhere in the dictionary counts.
            const QString dictionary = PDFObjectFile::text(QByteArrayView(body).sliced(start, *end - start));
            if (dictionary.contains(u"/PieceInfo"))
                file.removeKey(u"PieceInfo", number);
            // The catalog's XMP is the rebuild's own business.
            if (number != catalog && dictionary.contains(u"/Metadata"))
                file.removeKey(u"Metadata", number);
            cache.forget(number);
        }

        const std::optional<PDFObjectFile::ImagePayload> payload = file.imagePayload(number, imageBudget, cache);
        if (!payload || payload->kind != PDFObjectFile::ImagePayload::Kind::jpeg)
            continue;
        if (const std::optional<QByteArray> cleaned = cleanedPhoto(payload->data, categories, overrides)) {
            // A photo taken out of Flate layers goes back bare: the image data is never compressed again.
            file.replaceStreamData(number, *cleaned,
                                   payload->wrapped ? std::optional<QString>(QStringLiteral("/DCTDecode"))
                                                    : std::nullopt);
            cache.forget(number);
        }
    }

    const QSet<qint64> contentStreams = file.contentStreamObjects(cache);
    PDFObjectFile::DecodeBudget budget(limits::maxPDFWalkDecodedBytes);
    for (const qint64 number : numbers) {
        const PDFObjectFile::DecodeResult decoded = file.decodedContentStream(number, contentStreams, budget, cache);
        if (decoded.kind != PDFObjectFile::DecodeResult::Kind::decoded)
            continue;
        const std::optional<QList<PDFObjectFile::InlineImage>> images = PDFObjectFile::inlineImages(decoded.data);
        if (!images || images->isEmpty())
            continue;
        QByteArray working = decoded.data;
        bool changed = false;
        // Last to first, so a replacement never moves the ranges still to be visited.
        for (auto image = images->crbegin(); image != images->crend(); ++image) {
            if (image->payload.kind != PDFObjectFile::ImagePayload::Kind::jpeg)
                continue;
            const std::optional<QByteArray> cleaned = cleanedPhoto(image->payload.data, categories, overrides);
            if (!cleaned)
                continue;
            working.replace(image->dataRange.start, image->dataRange.length(), *cleaned);
            if (image->lengthValueRange)
                working.replace(image->lengthValueRange->start, image->lengthValueRange->length(),
                                QByteArray::number(cleaned->size()));
            changed = true;
        }
        // Stored decoded: the stream loses its filters rather than being compressed again.
        if (changed) {
            file.replaceStreamData(number, working, QString());
            cache.forget(number);
        }
    }
    return removed;
}

} // namespace moltra
