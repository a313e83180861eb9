/*
 * Finds and reads the originals of photo-library assets, and saves cleaned copies to the library.
 * A read goes from the identifier to the asset, from its resources to the preferred one, and from
 * there to a file path or, where there is none, to the bytes the library hands over. Failures of
 * the library and the file system while reading or saving are turned into AccessError, which
 * carries their description into the text shown to the user.
 */
#include "Moltra/Pipeline/PhotoLibraryAccess.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

using Type = PhotoLibrary::ResourceType;
using Status = PhotoLibrary::AuthorizationStatus;
using Level = PhotoLibrary::AccessLevel;
using AccessError = PhotoLibraryAccess::AccessError;

} // namespace

Status PhotoLibraryAccess::requestReadAuthorization() {
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    const Status status = library->authorizationStatus(Level::readWrite);
    // Permission is requested only while the user has not decided; a decision already made, a
    // refusal included, is returned as it is.
    if (status != Status::notDetermined)
        return status;
    return library->requestAuthorization(Level::readWrite);
}

// The order of preference decides, not the order of the list: for a photo, {photo, fullSizePhoto}
// gives 1, as fullSizePhoto is looked for first. When no wanted type is there, the first resource
// is taken, so a photo with only {video} gives 0. Nothing is returned only for an empty list.
std::optional<qsizetype> PhotoLibraryAccess::preferredResourceIndex(const QList<Type>& types, bool isVideo) {
    static const QList<Type> videoOrder{Type::fullSizeVideo, Type::video, Type::fullSizePairedVideo, Type::pairedVideo};
    static const QList<Type> photoOrder{Type::fullSizePhoto, Type::photo};
    for (Type wanted : isVideo ? videoOrder : photoOrder) {
        const qsizetype index = types.indexOf(wanted);
        if (index >= 0)
            return index;
    }
    if (types.isEmpty())
        return std::nullopt;
    return 0;
}

std::optional<PhotoLibrary::Resource> PhotoLibraryAccess::originalResource(const PhotoLibrary::Asset& asset) {
    const QList<PhotoLibrary::Resource> resources = PhotoLibrary::shared()->resources(asset);
    // Kept in step with `resources`, so that the index chosen among the types also picks the
    // resource.
    QList<Type> types;
    for (const PhotoLibrary::Resource& resource : resources)
        types.append(resource.type);
    const std::optional<qsizetype> index = preferredResourceIndex(types, asset.isVideo);
    if (!index)
        return std::nullopt;
    return resources[*index];
}

QByteArray PhotoLibraryAccess::data(const PhotoLibrary::Resource& resource) {
    try {
        return PhotoLibrary::shared()->readData(resource);
    } catch (const PhotoLibrary::Failure& failure) {
        throw AccessError::readFailed(failure.localizedDescription());
    }
}

// Each step that finds nothing throws an error of its own, so the caller can tell an asset that is
// gone from one without a resource to read.
QByteArray PhotoLibraryAccess::originalData(const QString& localIdentifier) {
    const std::optional<PhotoLibrary::Asset> asset = PhotoLibrary::shared()->fetchAsset(localIdentifier);
    if (!asset)
        throw AccessError::assetNotFound();
    const std::optional<PhotoLibrary::Resource> resource = originalResource(*asset);
    if (!resource)
        throw AccessError::noOriginalResource();
    return data(*resource);
}

// Nothing is returned alike for a missing asset, an asset without resources and a resource without
// a file path. A caller that needs the reason has to go on to originalData().
std::optional<QString> PhotoLibraryAccess::originalFilePath(const QString& localIdentifier) {
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    const std::optional<PhotoLibrary::Asset> asset = library->fetchAsset(localIdentifier);
    if (!asset)
        return std::nullopt;
    const std::optional<PhotoLibrary::Resource> resource = originalResource(*asset);
    return resource ? library->filePath(*resource) : std::nullopt;
}

PhotoLibraryAccess::OriginalContents PhotoLibraryAccess::originalContents(
    const QString& localIdentifier, const std::function<bool(QByteArrayView head)>& mapsWhen) {
    const std::optional<QString> path = originalFilePath(localIdentifier);
    // Without a path the asset is looked up again by originalData(), which either reads the bytes
    // through the library or throws the precise error. `mapsWhen` is not consulted on this way,
    // and no path goes with the result.
    if (!path)
        return {{originalData(localIdentifier), {}, nullptr}, std::nullopt};
    try {
        return {FileSystem::readWhole(*path, mapsWhen), path};
    } catch (const FileSystem::Failure& failure) {
        throw AccessError::readFailed(failure.localizedDescription());
    }
}

// Returns what the library gives for the saved copy, or an empty string when it gives nothing.
// Only a denied status stops the save beforehand; with any other it is tried, and a failure of the
// library is reported as saveFailed.
QString PhotoLibraryAccess::save(const SplicedBytes& contents, const QString& fileName, bool isVideo, quint32 mode) {
    const std::shared_ptr<PhotoLibrary> library = PhotoLibrary::shared();
    Status status = library->authorizationStatus(Level::addOnly);
    if (status == Status::notDetermined) {
        // The answer itself is not used: the status read afterwards decides.
        library->requestAuthorization(Level::addOnly);
        status = library->authorizationStatus(Level::addOnly);
    }
    if (status == Status::denied)
        throw AccessError::notAuthorised();
    try {
        return library->save(contents, fileName, isVideo, mode).value_or(QString());
    } catch (const PhotoLibrary::Failure& failure) {
        throw AccessError::saveFailed(failure.localizedDescription());
    }
}

// The detail of a failed read or save is appended directly to the text, which therefore has to end
// with its own colon and space. The lambdas name each case without a catch-all, so a new error
// case needs its text here before this compiles.
QString PhotoLibraryAccess::AccessError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const AccessError::ReadFailed& e) {
                return L10n::text(QStringLiteral("error.photoReadFailed"),
                                  QStringLiteral("The photo could not be read: "))
                       + e.detail;
            },
            [](const AccessError::SaveFailed& e) {
                return L10n::text(QStringLiteral("error.photoSaveFailed"),
                                  QStringLiteral("The cleaned copy could not be saved to your Pictures folder: "))
                       + e.detail;
            },
            [](const AccessError::NotAuthorised&) {
                return L10n::text(QStringLiteral("error.photosNotAuthorised"),
                                  QStringLiteral("Moltra needs permission to read your photo library. You can grant "
                                                 "it in Settings."));
            },
            [](const AccessError::AssetNotFound&) {
                return L10n::text(QStringLiteral("error.assetNotFound"),
                                  QStringLiteral("That photo is no longer in your Pictures folder."));
            },
            [](const AccessError::NoOriginalResource&) {
                return L10n::text(QStringLiteral("error.noOriginalResource"),
                                  QStringLiteral("The original file for that photo could not be found."));
            },
        },
        payload());
}

} // namespace moltra
