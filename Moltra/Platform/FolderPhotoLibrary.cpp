/*
 * Serves assets straight from the disk without an index or cache: the two root paths are the only
 * state, so every fetch, listing and read resolves its path afresh. An identifier goes to
 * fetchAsset, the asset to resources, and the resource's handle, by then a resolved path, to
 * readData or filePath. A path that does not resolve gives an empty answer, except in readData,
 * which throws. File system failures while reading or saving are rethrown as Refused with their
 * description kept.
 */
#include "Moltra/Platform/FolderPhotoLibrary.h"

#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace moltra {
namespace {

PhotoLibrary::Failure refused(const QString& description) {
    return PhotoLibrary::Failure(PhotoLibrary::Failure::Refused{description});
}

// `path` must already be canonical, since only the root is resolved here. The added slash keeps
// siblings out: with the root /home/a/Pictures, /home/a/Pictures2/x.jpg is not inside. A root that
// does not exist resolves to an empty path and contains nothing.
bool isInside(const QString& path, const QString& root) {
    if (root.isEmpty())
        return false;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    return !canonicalRoot.isEmpty() && path.startsWith(canonicalRoot + u'/');
}

} // namespace

FolderPhotoLibrary::FolderPhotoLibrary()
    : FolderPhotoLibrary(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                         QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)) {}

FolderPhotoLibrary::FolderPhotoLibrary(QString picturesRoot, QString videosRoot)
    : picturesRoot_(std::move(picturesRoot)), videosRoot_(std::move(videosRoot)) {}

PhotoLibrary::AuthorizationStatus FolderPhotoLibrary::authorizationStatus(AccessLevel) {
    return AuthorizationStatus::authorized;
}

PhotoLibrary::AuthorizationStatus FolderPhotoLibrary::requestAuthorization(AccessLevel) {
    return AuthorizationStatus::authorized;
}

std::optional<QString> FolderPhotoLibrary::resolve(const QString& identifier) const {
    // A relative path would change its meaning with the process's working directory.
    if (!QDir::isAbsolutePath(identifier))
        return std::nullopt;
    const QFileInfo info(identifier);
    // Empty for a missing file or a dangling link. The roots are checked against this path because
    // the identifier itself could lead outside through a link or "..".
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile())
        return std::nullopt;
    if (!isInside(real, picturesRoot_) && !isInside(real, videosRoot_))
        return std::nullopt;
    return real;
}

std::optional<PhotoLibrary::Asset> FolderPhotoLibrary::fetchAsset(const QString& localIdentifier) {
    const std::optional<QString> real = resolve(localIdentifier);
    if (!real)
        return std::nullopt;
    const QMimeDatabase mimeTypes;
    // Judged by the extension of the resolved file, not of a link to it, and without opening the
    // file.
    const bool isVideo =
        mimeTypes.mimeTypeForFile(*real, QMimeDatabase::MatchExtension).name().startsWith(QLatin1StringView("video/"));
    return Asset{localIdentifier, isVideo};
}

QList<PhotoLibrary::Resource> FolderPhotoLibrary::resources(const Asset& asset) {
    const std::optional<QString> real = resolve(asset.localIdentifier);
    if (!real)
        return {};
    return {Resource{asset.isVideo ? ResourceType::video : ResourceType::photo, *real,
                     FileNames::lastPathComponent(*real)}};
}

QByteArray FolderPhotoLibrary::readData(const Resource& resource) {
    // Resolved again: the file may have moved out of the roots since it was listed.
    const std::optional<QString> real = resolve(resource.handle);
    if (!real)
        throw refused(L10n::text(QStringLiteral("error.photoLibrary.gone"),
                                 QStringLiteral("The file is no longer in your Pictures or Videos folder.")));
    try {
        // Without a `mapsWhen` the file is read, not mapped, so the bytes do not depend on the
        // mapping that is dropped with the rest of the Contents.
        return FileSystem::readWhole(*real).bytes;
    } catch (const FileSystem::Failure& failure) {
        throw refused(failure.localizedDescription());
    }
}

std::optional<QString> FolderPhotoLibrary::filePath(const Resource& resource) { return resolve(resource.handle); }

std::optional<QString> FolderPhotoLibrary::save(const SplicedBytes& contents, const QString& fileName, bool isVideo,
                                                quint32 mode) {
    const QString root = isVideo ? videosRoot_ : picturesRoot_;
    if (root.isEmpty() || !QDir().mkpath(root))
        throw refused(L10n::format(QStringLiteral("error.photoLibrary.noFolder"),
                                   QStringLiteral("The folder “%@” could not be created."), {root}));
    try {
        // With a.jpg taken this gives "a (2).jpg". If another process takes that name before
        // createNew runs, createNew fails and the save is refused; nothing is overwritten.
        const QString target = FileSystem::uniqueName(root, FileNames::safeComponent(fileName));
        return FileSystem::createNew(root, FileNames::lastPathComponent(target), contents, mode);
    } catch (const FileSystem::Failure& failure) {
        throw refused(failure.localizedDescription());
    }
}

} // namespace moltra
