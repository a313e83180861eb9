#pragma once

#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/PhotoLibrary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace moltra {

// The pipeline's only way into the photo library (PhotoLibrary::shared()). Synchronous: the
// loader and the run driver call it on their worker threads, never on the GUI thread.
class PhotoLibraryAccess {
public:
    PhotoLibraryAccess() = delete;

    struct AccessErrorCase {
        struct ReadFailed {
            QString detail;
            bool operator==(const ReadFailed&) const = default;
        };
        struct SaveFailed {
            QString detail;
            bool operator==(const SaveFailed&) const = default;
        };
        struct NotAuthorised : NoPayload {};
        struct AssetNotFound : NoPayload {};
        struct NoOriginalResource : NoPayload {};
    };

    class AccessError : public ErrorCases<AccessError, AccessErrorCase::ReadFailed, AccessErrorCase::SaveFailed,
                                          AccessErrorCase::NotAuthorised, AccessErrorCase::AssetNotFound,
                                          AccessErrorCase::NoOriginalResource>,
                        public AccessErrorCase {
    public:
        enum class Kind { readFailed, saveFailed, notAuthorised, assetNotFound, noOriginalResource };
        using ErrorCases::ErrorCases;

        static AccessError readFailed(QString detail) { return ReadFailed{std::move(detail)}; }
        static AccessError saveFailed(QString detail) { return SaveFailed{std::move(detail)}; }
        static AccessError notAuthorised() { return NotAuthorised{}; }
        static AccessError assetNotFound() { return AssetNotFound{}; }
        static AccessError noOriginalResource() { return NoOriginalResource{}; }

        QString localizedDescription() const override;
    };

    // The read-write status, asking the user only when it is not determined yet. Never throws.
    static PhotoLibrary::AuthorizationStatus requestReadAuthorization();

    // The resource holding the asset's original: for a video the full-size video, video,
    // full-size paired video, paired video; for a photo the full-size photo, photo; the first
    // of those types present wins over the list's order; else the first resource; nothing for none.
    static std::optional<PhotoLibrary::Resource> originalResource(const PhotoLibrary::Asset& asset);
    // The same choice over the resource types alone: the index of the preferred one.
    static std::optional<qsizetype> preferredResourceIndex(const QList<PhotoLibrary::ResourceType>& types,
                                                           bool isVideo);

    // Throws readFailed.
    static QByteArray data(const PhotoLibrary::Resource& resource);
    // Throws assetNotFound, noOriginalResource or readFailed.
    static QByteArray originalData(const QString& localIdentifier);
    // The file holding the same resource originalData reads, when the library keeps one on this
    // computer; nothing otherwise. Never throws.
    static std::optional<QString> originalFilePath(const QString& localIdentifier);
    // What originalData reads, from the library's file where it keeps one (FileSystem::readWhole,
    // mapped when `mapsWhen` says so, with the file's path and identity), else through the library.
    // Throws as originalData does, a file that cannot be read as readFailed.
    struct OriginalContents {
        FileSystem::Contents contents;
        std::optional<QString> path;
    };
    static OriginalContents originalContents(const QString& localIdentifier,
                                             const std::function<bool(QByteArrayView head)>& mapsWhen);
    // Adds the bytes as a new asset, a file with the permission bits `mode` where the library
    // keeps files; answers its identifier, empty when the library gave none.
    // Throws notAuthorised (add-only access denied) or saveFailed.
    static QString save(const SplicedBytes& contents, const QString& fileName, bool isVideo, quint32 mode);
};

} // namespace moltra
