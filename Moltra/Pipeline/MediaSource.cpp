/*
 * Answers the two questions that depend on which case a source holds: the extension hint its name
 * gives, and its hash. Both visit the variant with one lambda per case, so a case added to it does
 * not compile until it is handled here.
 */
#include "Moltra/Pipeline/MediaSource.h"

#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/FileNames.h"

namespace moltra {

QString MediaSource::pathExtension() const {
    return std::visit(Overloaded{
                          [](const File& file) { return FileNames::pathExtension(file.url.path()); },
                          [](const PhotoAsset& asset) { return FileNames::pathExtension(asset.filename); },
                          [](const TemporaryCopy& copy) { return FileNames::pathExtension(copy.originalName); },
                      },
                      value_);
}

size_t qHash(const MediaSource& source, size_t seed) {
    // A File and a TemporaryCopy of the same URL are unequal, and the index keeps their hashes
    // apart from the start.
    seed = qHashMulti(seed, source.value().index());
    return std::visit(
        Overloaded{
            [seed](const MediaSource::File& file) { return qHashMulti(seed, file.url); },
            [seed](const MediaSource::PhotoAsset& asset) {
                return qHashMulti(seed, asset.localIdentifier, asset.filename, asset.isVideo);
            },
            [seed](const MediaSource::TemporaryCopy& copy) { return qHashMulti(seed, copy.url, copy.originalName); },
        },
        source.value());
}

} // namespace moltra
