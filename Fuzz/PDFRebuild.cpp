/*
 * Runs arbitrary bytes through the rebuild with a hand-filled snapshot and fixed targets, then
 * parses whatever it returns.
 */
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"

#include <QByteArray>

// The PDF rebuild under the "everything" plan: it either refuses the file or writes one that parses
// as a single revision.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace moltra;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Not read from the bytes: kind and capability are set, the rest keeps its defaults.
    MetadataSnapshot before;
    before.kind = ContainerKind::pdf;
    before.capability = RemovalCapability::rebuilt;
    const KelvoPlan everything = plan(KelvoPlan::Preset::everything);
    const QSet<QString> targets{QStringLiteral("pdf.info.Author"),       QStringLiteral("pdf.info.Title"),
                                QStringLiteral("pdf.annotationAuthors"), QStringLiteral("pdf.annotationDates"),
                                QStringLiteral("xmp.dc.creator"),        QStringLiteral("xmp.xmp.CreateDate")};
    QByteArray output;
    try {
        // An EngineError counts as a refusal; any other exception leaves the function and ends the
        // run.
        output = KelvoEngine::rebuildPDF(bytes, before, targets, everything.categories, everything.fieldOverrides).data;
    } catch (const KelvoEngine::EngineError&) {
        return 0;
    }
    // A separate try, so that unreadable output can't pass for a refusal of the input.
    try {
        (void)PDFObjectFile::parse(output);
    } catch (const PDFObjectFile::ParseError&) {
        __builtin_trap();
    }
    return 0;
}
