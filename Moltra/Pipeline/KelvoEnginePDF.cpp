#include "Moltra/Pipeline/KelvoEngine.h"

namespace moltra {

// Not reachable yet: the PDF snapshot is a placeholder that the engine's gate refuses.
KelvoEngine::RebuiltPDF KelvoEngine::rebuildPDF(const QByteArray&, const MetadataSnapshot&, const QSet<QString>&,
                                                const QSet<MetadataCategory>&, const QHash<QString, bool>&) {
    throw EngineError::rewriteFailed(EngineError::Detail::pdfUnreadable);
}

} // namespace moltra
