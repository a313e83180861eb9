/*
 * Rebuilds a PDF without the targeted metadata in two stages. First the file is re-saved with just
 * the information entries that stay; then the result is parsed into objects, edited in place and
 * serialized. The original bytes remain the source for the information entries and the XMP text,
 * and one deadline spans reading and re-saving. Each failure ends in an EngineError, and the
 * report that comes back lists fields found in the re-saved file.
 */
#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Model/XMPPacket.h"
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Moltra/Platform/PDFObjectReader.h"
#include "Moltra/Platform/PDFResaver.h"

namespace moltra {
namespace {

using Detail = KelvoEngine::EngineError::Detail;

// The field serves twice: its identifier and category are put to the plan, and the whole is added
// to the report. The display value stays empty, so no author or date is repeated there.
MetadataField commentField(const char* identifier, const char* key, const char* english, MetadataCategory category) {
    return MetadataField{QString::fromLatin1(identifier),
                         L10n::text(QString::fromLatin1(key), QString::fromUtf8(english)),
                         QString(),
                         category,
                         MetadataBlockKind::pdfAnnotations,
                         std::nullopt,
                         std::nullopt,
                         false};
}

// The catalog's XMP stream in the re-saved file follows the original's: kept only where the
// original had readable XMP, without the targeted properties, and always written uncompressed.
void rewriteCatalogXMP(PDFObjectFile& file, const QByteArray& original, const QSet<QString>& targets,
                       QDeadlineTimer deadline) {
    // The path runs from the root reference to the catalog and on to its Metadata reference. If a
    // link is missing there is no stream to adjust, and the file stays as it is.
    const std::optional<qint64> catalog = PDFObjectFile::objectNumber(file.rootReference);
    if (!catalog)
        return;
    const std::optional<QString> reference = file.dictionaryValue(u"Metadata", *catalog);
    if (!reference)
        return;
    const std::optional<qint64> metadata = PDFObjectFile::objectNumber(*reference);
    if (!metadata)
        return;
    // Key and object go together: without the key's removal the catalog would point at an object
    // that no longer exists.
    const auto removeStream = [&] {
        file.removeKey(u"Metadata", *catalog);
        file.objects.remove(*metadata);
    };

    std::optional<QString> originalXMP;
    if (const PDFObjectReader reader(original, deadline); reader.isReadable()) {
        originalXMP = PDFInspection::xmpText(reader);
        // A reader that ran out of time may return no text, which would look like an original
        // without XMP and cost the file its stream. The check therefore comes before that
        // conclusion.
        if (reader.ranOutOfTime())
            throw KelvoEngine::EngineError::rewriteFailed(Detail::pdfRebuildTimedOut);
    }
    if (!originalXMP)
        return removeStream();

    QSet<QString> xmpTargets;
    for (const QString& target : targets)
        if (target.startsWith(u"xmp."))
            xmpTargets.insert(target);
    if (xmpTargets.isEmpty())
        return;

    // Starts from the original's text, so the re-saved stream gets that text even when no property
    // matched a target.
    QString xml = *originalXMP;
    if (const std::optional<QString> filtered = XMPPacket::parse(xml).removing(xmpTargets)) {
        // Once no property is left, the stream is removed instead of being written as an empty
        // packet.
        if (XMPPacket::parse(*filtered).properties.isEmpty())
            return removeStream();
        xml = *filtered;
    }
    const auto object = file.objects.find(*metadata);
    if (object != file.objects.end())
        object->body = PDFObjectFile::metadataStreamBody(xml);
}

// The entries the snapshot listed: when the object reader reads none, the other readers are asked
// (a dictionary it refuses whole is written anew without the targeted entries).
QList<PDFInspection::InfoEntry> informationEntries(const PDFObjectReader& reader, const QByteArray& data) {
    QList<PDFInspection::InfoEntry> entries = PDFInspection::infoEntries(reader);
    if (!entries.isEmpty())
        return entries;
    const std::optional<PDFDocument> document = PDFDocument::open(data);
    std::optional<PDFObjectFile> objectFile;
    // A parse failure only means one source fewer: the call below gets a null pointer for each
    // reader that could not open the data.
    try {
        objectFile = PDFObjectFile::parse(data);
    } catch (const PDFObjectFile::ParseError&) {
    }
    return PDFInspection::documentInfoEntries(reader, document ? &*document : nullptr,
                                              objectFile ? &*objectFile : nullptr);
}

} // namespace

KelvoEngine::RebuiltPDF KelvoEngine::rebuildPDF(const QByteArray& data, const MetadataSnapshot& before,
                                                const QSet<QString>& targets, const QSet<MetadataCategory>& categories,
                                                const QHash<QString, bool>& overrides, QDeadlineTimer deadline) {
    // Checked before any work, so a file the snapshot did not mark for rebuilding is never
    // re-saved.
    if (before.capability != RemovalCapability::rebuilt)
        throw EngineError::rewriteFailed(Detail::pdfEncrypted);

    PDFResaver::Request request;
    if (const PDFObjectReader reader(data, deadline); reader.isReadable()) {
        // The request lists what stays, not what goes: with "pdf.info.Author" targeted, the Author
        // entry is simply not passed on.
        for (const PDFInspection::InfoEntry& entry : informationEntries(reader, data))
            if (!targets.contains(QStringLiteral("pdf.info.") + entry.key))
                request.information.append({entry.key, entry.value});
        // A list cut short by the deadline would lose entries the plan keeps, so a timeout fails
        // the rebuild.
        if (reader.ranOutOfTime())
            throw EngineError::rewriteFailed(Detail::pdfRebuildTimedOut);
    }

    const MetadataField authorsField = commentField("pdf.annotationAuthors", "pdf.annotationAuthors.label",
                                                    "Comment Authors", MetadataCategory::identity);
    const MetadataField datesField =
        commentField("pdf.annotationDates", "pdf.annotationDates.label", "Comment Dates", MetadataCategory::timestamps);
    // An explicit target is enough. Otherwise the plan decides from the category and the
    // overrides, which also covers comments the target set does not name. Dates are decided the
    // same way.
    const bool authors = targets.contains(authorsField.identifier)
                         || plan_rule::removes(authorsField.identifier, authorsField.category, categories, overrides);
    const bool dates = targets.contains(datesField.identifier)
                       || plan_rule::removes(datesField.identifier, datesField.category, categories, overrides);
    request.clearAnnotationAuthors = authors;
    request.clearAnnotationDates = dates;
    // A rewritten file no longer matches its usage rights: readers would warn that it was changed.
    request.removeUsageRights = true;

    const std::variant<QByteArray, PDFResaver::Failure> resaved = PDFResaver::resave(data, request, deadline);
    // Each failure listed here throws, so the code after this block can take the bytes out of the
    // variant.
    if (const PDFResaver::Failure* failure = std::get_if<PDFResaver::Failure>(&resaved)) {
        switch (*failure) {
        case PDFResaver::Failure::unreadable:
            throw EngineError::rewriteFailed(Detail::pdfUnreadable);
        case PDFResaver::Failure::unwritable:
            throw EngineError::rewriteFailed(Detail::pdfUnwritable);
        case PDFResaver::Failure::timedOut:
            throw EngineError::rewriteFailed(Detail::pdfRebuildTimedOut);
        }
    }

    PDFObjectFile file;
    try {
        file = PDFObjectFile::parse(std::get<QByteArray>(resaved));
    } catch (const PDFObjectFile::ParseError&) {
        throw EngineError::rewriteFailed(Detail::pdfUnexpected);
    }

    // Works on the catalog's stream, which cleanPDFObjects leaves alone even when it removes
    // Metadata keys from other objects.
    rewriteCatalogXMP(file, data, targets, deadline);
    QList<MetadataField> removed = cleanPDFObjects(file, categories, overrides);

    // Only what the re-save left behind is reported.
    const PDFObjectFile::AnnotationAuthors left = file.annotationAuthors();
    if (authors && !left.authors.isEmpty())
        removed.append(authorsField);
    if (dates && left.datedCount >= 1)
        removed.append(datesField);
    // Comes after the report, because once the fields are stripped there would be no authors or
    // dates left to find.
    file.stripAnnotationFields(authors, dates);
    file.dropEmptyInfo();
    // Has to follow the other edits: removed keys can leave streams that nothing refers to, and
    // these would still be written into the file with their content.
    file.removeUnreachableObjects();
    return {file.serialize(), removed};
}

} // namespace moltra
