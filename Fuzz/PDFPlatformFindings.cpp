#include "Moltra/PDF/PDFInspection.h"

// The walks over a PDF through the platform's object reader: the catalog, pages and resources
// (forms nested at most three deep, each stream examined once, wrapped photos inflated under one
// budget); the measures of the interactive form taken before the PDF reader may build or lay it
// out; its signatures; and what draws each page, by value, under a depth and a value budget.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const moltra::PDFObjectReader reader(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)reader.formFieldsWithinLimits();
    if (reader.generatedAppearanceCharacters(500) < 0)
        __builtin_trap();
    const moltra::PDFInspection::EmbeddedFindings findings = moltra::PDFInspection::embeddedFindings(reader);
    if (findings.objectDataCount < 0 || findings.images < 0)
        __builtin_trap();
    (void)moltra::PDFInspection::signatures(reader);
    (void)moltra::PDFInspection::usageRights(reader);
    if (reader.pageDrawings(60).size() > 60)
        __builtin_trap();
    return 0;
}
