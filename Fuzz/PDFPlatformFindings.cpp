#include "Moltra/PDF/PDFInspection.h"

// The walk over a PDF's catalog, pages and resources through the platform's object reader: forms
// nested at most three deep, each stream examined once, wrapped photos inflated under one budget.
// Also the measure of the interactive form's fields, taken before the PDF reader may build them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const moltra::PDFObjectReader reader(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)reader.formFieldsWithinLimits();
    const moltra::PDFInspection::EmbeddedFindings findings = moltra::PDFInspection::embeddedFindings(reader);
    if (findings.objectDataCount < 0 || findings.images < 0)
        __builtin_trap();
    return 0;
}
