/*
 * Finds the annotations among a PDFObjectFile's objects, reports who wrote them and how many are
 * dated, and strips those entries. Report and removal both go through annotationDictionary, so
 * they agree on which objects count. Form widgets are passed over for authors but not for dates.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"
#include "Moltra/Platform/Unicode.h"

namespace moltra {

namespace {

// An annotation recognised by /Type alone has no /Subtype and counts as no widget, so its author
// is reported and stripped.
bool isWidget(const QHash<QString, QString>& entries) {
    const auto subtype = entries.constFind(QStringLiteral("Subtype"));
    return subtype != entries.constEnd() && *subtype == u"/Widget";
}

} // namespace

std::optional<QHash<QString, QString>> PDFObjectFile::annotationDictionary(qint64 number) const {
    const auto object = objects.constFind(number);
    if (object == objects.constEnd())
        return std::nullopt;
    // Repairing the text changes no ASCII byte, so the test and the walk run on the bytes themselves.
    const auto dictionary = pdf_syntax::leadingDictionary(object->body);
    // A cheap test that spares most objects the walk. It also passes for a nested /Rect or a
    // longer key that starts the same way, so the top-level entries are checked again below.
    if (!dictionary || !dictionary->contains("/Rect"))
        return std::nullopt;
    QHash<QString, QString> entries;
    pdf_syntax::walkDictionary(
        *dictionary, 0, dictionary->size(), [&](QByteArrayView key, qint64, qint64 valueStart, qint64 valueEnd) {
            // insert() overwrites, which is how the last of a repeated key wins; returning true
            // keeps the walk going.
            entries.insert(pdf_syntax::text(key),
                           pdf_syntax::text(dictionary->sliced(valueStart, valueEnd - valueStart)));
            return true;
        });
    const bool isAnnotation =
        entries.contains(QStringLiteral("Rect"))
        && (entries.contains(QStringLiteral("Subtype")) || entries.value(QStringLiteral("Type")) == u"/Annot");
    if (!isAnnotation)
        return std::nullopt;
    return entries;
}

PDFObjectFile::AnnotationAuthors PDFObjectFile::annotationAuthors() const {
    AnnotationAuthors report;
    QSet<QString> seen;
    for (auto object = objects.constBegin(); object != objects.constEnd(); ++object) {
        const auto entries = annotationDictionary(object.key());
        if (!entries)
            continue;
        if (!isWidget(*entries)) {
            if (const auto author = entries->constFind(QStringLiteral("T")); author != entries->constEnd()) {
                const auto name = decodeString(*author);
                // Trimming serves the blank test alone. Names are compared and kept untrimmed, so
                // "Ann" and "Ann " are two authors.
                if (name && !Unicode::trimmed(*name, Unicode::TrimSet::whitespaces).isEmpty()
                    && !seen.contains(*name)) {
                    seen.insert(*name);
                    report.authors.append(*name);
                }
            }
        }
        // Stands outside the widget test, and an annotation with both dates counts once.
        if (entries->contains(QStringLiteral("M")) || entries->contains(QStringLiteral("CreationDate")))
            ++report.datedCount;
    }
    return report;
}

void PDFObjectFile::stripAnnotationFields(bool authors, bool dates) {
    if (!authors && !dates)
        return;
    // The numbers are copied first because removeKey changes `objects` during the loop.
    const QList<qint64> numbers = objects.keys();
    for (qint64 number : numbers) {
        const auto entries = annotationDictionary(number);
        if (!entries)
            continue;
        if (authors && !isWidget(*entries)) {
            removeKey(u"T", number);
            removeKey(u"NM", number);
        }
        if (dates) {
            removeKey(u"M", number);
            removeKey(u"CreationDate", number);
        }
    }
}

} // namespace moltra
