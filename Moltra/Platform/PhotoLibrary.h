#pragma once

#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/SplicedBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace moltra {

// Where photos and videos live for the user, and where cleaned copies are saved. Operations are
// synchronous and may block (the pipeline calls them on its worker thread); an implementation is
// safe to call from several threads at once.
class PhotoLibrary {
public:
    enum class AccessLevel { addOnly, readWrite };
    enum class AuthorizationStatus { notDetermined, restricted, denied, authorized, limited };
    // The resource kinds an asset can hold; `other` stands for any the pipeline has no use for
    // (adjustment data, audio, alternate photos).
    enum class ResourceType { other, photo, video, fullSizePhoto, fullSizeVideo, pairedVideo, fullSizePairedVideo };

    struct Asset {
        QString localIdentifier;
        bool isVideo = false;
        bool operator==(const Asset&) const = default;
    };
    struct Resource {
        ResourceType type = ResourceType::other;
        QString handle;                // what the library needs to read it again
        QString originalFilename = {}; // the name the original file had, shown for its item
        bool operator==(const Resource&) const = default;
    };

    struct FailureCase {
        // What the library reported, in the user's language.
        struct Refused {
            QString description;
            bool operator==(const Refused&) const = default;
        };
    };
    class Failure : public ErrorCases<Failure, FailureCase::Refused>, public FailureCase {
    public:
        enum class Kind { refused };
        using ErrorCases::ErrorCases;
        QString localizedDescription() const override;
    };

    virtual ~PhotoLibrary() = default;

    virtual AuthorizationStatus authorizationStatus(AccessLevel level) = 0;
    // Asks the user when the status is not determined; answers the status given.
    virtual AuthorizationStatus requestAuthorization(AccessLevel level) = 0;
    virtual std::optional<Asset> fetchAsset(const QString& localIdentifier) = 0;
    // In the library's order.
    virtual QList<Resource> resources(const Asset& asset) = 0;
    // Throws Failure.
    virtual QByteArray readData(const Resource& resource) = 0;
    // The file that holds the resource, when the library keeps one on this computer: a movie's
    // frame is read from it rather than from bytes held in memory. Never throws.
    virtual std::optional<QString> filePath(const Resource& resource);
    // Adds a new asset holding `contents` under `fileName`, as a video resource when `isVideo`.
    // A library that keeps it as a file gives that file the permission bits `mode`. Answers its
    // identifier, or nothing when the library gave none. Throws Failure.
    virtual std::optional<QString> save(const SplicedBytes& contents, const QString& fileName, bool isVideo,
                                        quint32 mode) = 0;

    // The library of this process: set once at start (tests install a fake); the folder library
    // until then.
    static std::shared_ptr<PhotoLibrary> shared();
    static void install(std::shared_ptr<PhotoLibrary> library);
};

} // namespace moltra
