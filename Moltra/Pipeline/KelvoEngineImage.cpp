#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Platform/ImageDestination.h"
#include "Moltra/Platform/ImageSource.h"

#include <algorithm>

namespace moltra {

QByteArray KelvoEngine::imageIOCopy(const QByteArray& data, const QSet<QString>& targets) {
    const auto anyStartsWith = [&](QLatin1StringView prefix) {
        return std::any_of(targets.cbegin(), targets.cend(), [&](const QString& id) { return id.startsWith(prefix); });
    };
    ImageDestination::MetadataRemoval removal;
    removal.gps = anyStartsWith(QLatin1StringView("exif.gps"));
    removal.exif = anyStartsWith(QLatin1StringView("exif.exif"));
    removal.tiff = anyStartsWith(QLatin1StringView("exif.ifd0"));
    removal.iptc = anyStartsWith(QLatin1StringView("iptc."));
    try {
        return ImageDestination::copyRemovingMetadata(data, removal);
    } catch (const ImageDestination::Failure& failure) {
        switch (failure.kind()) {
        case ImageDestination::Failure::Kind::unopenable:
            throw EngineError::rewriteFailed(EngineError::Detail::imageUnopenable);
        case ImageDestination::Failure::Kind::noWriter:
            throw EngineError::rewriteFailed(EngineError::Detail::noWriter);
        case ImageDestination::Failure::Kind::writeFailed:
            break;
        }
        // The writer's own sentence, or "unknown reason" when it gave none.
        throw EngineError(EngineErrorCase::RewriteFailed{failure.localizedDescription()});
    }
}

QByteArray KelvoEngine::reencode(const QByteArray& data, double quality) {
    try {
        return ImageDestination::reencode(data, quality);
    } catch (const ImageDestination::Failure&) {
        throw EngineError::reencodingFailed();
    }
}

std::optional<QSize> KelvoEngine::pixelSize(const QByteArray& data) { return ImageSource(data).pixelSize(); }

std::optional<QString> KelvoEngine::pixelHash(const QImage& image) { return moltra::pixelHash(image); }

bool KelvoEngine::samePixelHash(const QImage& first, const QImage& second) {
    return moltra::samePixelHash(first, second);
}

} // namespace moltra
