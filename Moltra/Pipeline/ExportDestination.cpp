/*
 * Gives each export destination its hash and the two texts shown for it. The variant index of the
 * destination drives both: title and explanation use it to pick a row of one table, and qHash
 * mixes it in ahead of the payload. Adding a case to the variant therefore needs a row at the same
 * position here, and a branch in qHash if the case carries data.
 */
#include "Moltra/Pipeline/ExportDestination.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

struct DestinationTexts {
    const char* titleKey;
    const char* title;
    const char* explanationKey;
    const char* explanation;
};

// Rows stand in the order of the alternatives in ExportDestination::Value, since textsOf looks
// them up by index: a Folder has index 1 and gets the second row.
constexpr DestinationTexts kTexts[] = {
    {"destination.alongside.title", "Save Beside Original", "destination.alongside.explanation",
     "A new file appears next to the original. Your original is not touched."},
    {"destination.folder.title", "Save to Folder…", "destination.folder.explanation",
     "Cleaned copies are written to a folder you choose. Your originals are not touched."},
    // The user's Pictures and Videos folders stand in for a photo library here.
    {"destination.photos.title", "Save to Pictures", "destination.photos.explanation",
     "A new copy is added to your Pictures folder, or to Videos for a movie. The original stays exactly as it is."},
    {"destination.replace.title", "Replace Original", "destination.replace.explanation",
     "The original file is overwritten with the cleaned version. This cannot be undone."},
    {"destination.share.title", "Share Without Keeping", "destination.share.explanation",
     "The cleaned file is staged in temporary storage so you can share it, and never lands in your Pictures folder "
     "or beside your original. The system clears it out on its own."},
};
// Catches a missing or surplus row at compile time; it compares counts, so two swapped rows would
// still build.
static_assert(std::size(kTexts) == std::variant_size_v<ExportDestination::Value>);

const DestinationTexts& textsOf(const ExportDestination& destination) { return kTexts[destination.value().index()]; }

} // namespace

size_t qHash(const ExportDestination& destination, size_t seed) {
    // The index keeps cases apart whose payloads match, such as AlongsideOriginal and Folder with
    // the same suffix.
    seed = qHashMulti(seed, destination.value().index());
    if (const auto* alongside = destination.as<ExportDestination::AlongsideOriginal>())
        return qHashMulti(seed, alongside->suffix);
    if (const auto* folder = destination.as<ExportDestination::Folder>())
        return qHashMulti(seed, folder->url, folder->suffix);
    // The remaining cases carry no data, so equal index means equal value and the seed is already
    // complete.
    return seed;
}

QString title(const ExportDestination& destination) {
    const DestinationTexts& t = textsOf(destination);
    // The English title is read as UTF-8 because a text such as "Save to Folder…" holds a
    // character outside Latin-1; the keys are plain ASCII.
    return L10n::text(QString::fromLatin1(t.titleKey), QString::fromUtf8(t.title));
}

QString explanation(const ExportDestination& destination) {
    const DestinationTexts& t = textsOf(destination);
    return L10n::text(QString::fromLatin1(t.explanationKey), QString::fromUtf8(t.explanation));
}

} // namespace moltra
