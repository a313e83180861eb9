#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Platform/Enumeration.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace moltra {

// How a cleaned file was produced. No raw values.
enum class KelvoStrategy { containerSurgery, imageIOLosslessCopy, documentRebuild, reencode };

template <>
QList<KelvoStrategy> allCases<KelvoStrategy>();
QString explanation(KelvoStrategy strategy);
// How the strategy worked on a file of that kind, saying only what was proven for it: a movie's
// surgery keeps its media data (not "image data"); a PDF of more pages than the verification
// draws had only those pages checked. `pageCount` is the PDF's.
QString explanation(KelvoStrategy strategy, ContainerKind kind, std::optional<qint64> pageCount);

inline size_t qHash(KelvoStrategy strategy, size_t seed = 0) { return ::qHash(int(strategy), seed); }

} // namespace moltra
