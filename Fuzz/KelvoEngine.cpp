#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ContainerKind.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The whole clean of a hostile file under "Remove Everything": it ends in a product or in one of
// the errors the engine names, never in a crash, a hang or another exception; and a product's
// after snapshot holds none of the fields it targeted (protected fields are never targeted).
// The HEVC encoder behind libheif, which re-encoding a HEIF image starts, keeps its thread pools'
// buffers until exit, and fontconfig, which drawing a PDF page starts, keeps its configuration
// (as in Tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\nleak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray untouched = QByteArray(bytes.constData(), bytes.size());
    const moltra::ContainerKind kind = moltra::ContainerKindDetection::detect(bytes, QString());
    // PDFs have their own target (PDFRebuild): a hostile page's text may take the whole text deadline,
    // which is longer than the per-input limit of the smoke run.
    if (kind == moltra::ContainerKind::pdf)
        return 0;
    moltra::KelvoEngine::Options options;
    options.allowReencoding = size > 0 && (data[size - 1] & 1);
    static const moltra::KelvoPlan everything = plan(moltra::KelvoPlan::Preset::everything);
    try {
        const moltra::KelvoEngine::Product product = moltra::KelvoEngine::clean(bytes, kind, everything, options);
        const QSet<QString> targets = everything.fieldsToRemove(product.before);
        if (product.before.byteCount != qint64(size) || product.after.byteCount != product.contents().size()
            || !product.verification.passed()) {
            std::fprintf(stderr, "inconsistent product\n");
            std::abort();
        }
        for (const moltra::MetadataField& field : product.after.fields) {
            if (!field.isProtected && targets.contains(field.identifier)) {
                std::fprintf(stderr, "targeted field left: %s\n", qPrintable(field.identifier));
                std::abort();
            }
        }
    } catch (const moltra::KelvoEngine::EngineError&) {
    } catch (const moltra::ISOBMFFDocument::HEIFError&) {
    } catch (...) {
        std::fprintf(stderr, "clean threw something else\n");
        std::abort();
    }
    if (bytes != untouched)
        std::abort();
    return 0;
}
