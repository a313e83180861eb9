#pragma once

#include "Moltra/Platform/PhotoLibrary.h"

namespace moltra {

// The photo library on a desktop without one: the user's Pictures folder, and Videos for movies
// (the XDG user directories), where picture viewers and pickers start. An asset is a regular file
// inside one of the two roots, its identifier the file's absolute path; a link that leads out of
// the roots is no asset. Access is always authorized: the folders are the user's own.
class FolderPhotoLibrary : public PhotoLibrary {
public:
    // The roots from the user's directories (QStandardPaths), read now.
    FolderPhotoLibrary();
    FolderPhotoLibrary(QString picturesRoot, QString videosRoot);

    const QString& picturesRoot() const { return picturesRoot_; }
    const QString& videosRoot() const { return videosRoot_; }

    AuthorizationStatus authorizationStatus(AccessLevel level) override;
    AuthorizationStatus requestAuthorization(AccessLevel level) override;
    std::optional<Asset> fetchAsset(const QString& localIdentifier) override;
    // One resource per file: a video when the asset is a video, else a photo, named as the file
    // (a link's target).
    QList<Resource> resources(const Asset& asset) override;
    QByteArray readData(const Resource& resource) override;
    // The file itself, resolved again.
    std::optional<QString> filePath(const Resource& resource) override;
    // A new file in Pictures (Videos for a video) under the first free variant of `fileName`.
    std::optional<QString> save(const SplicedBytes& contents, const QString& fileName, bool isVideo,
                                quint32 mode) override;

private:
    // The file the identifier names when it lies inside a root, resolved.
    std::optional<QString> resolve(const QString& identifier) const;

    QString picturesRoot_;
    QString videosRoot_;
};

} // namespace moltra
