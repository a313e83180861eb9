#pragma once

#include "Moltra/Platform/PhotoLibrary.h"

#include <QHash>
#include <QMutex>

namespace moltra {

// A photo library held in memory, for tests: assets with any resource list, read and save
// failures on demand, and a record of every save and authorization request.
class InMemoryPhotoLibrary : public PhotoLibrary {
public:
    struct StoredResource {
        ResourceType type = ResourceType::photo;
        QByteArray bytes;
        std::optional<QString> readFailure; // reading it fails with this description
        QString originalFilename = {};      // the name its resource gives
    };
    struct Saved {
        QByteArray bytes;
        QString fileName;
        bool isVideo = false;
        QString identifier; // empty when the save gave none
    };

    void addAsset(const QString& localIdentifier, bool isVideo, QList<StoredResource> resources);
    void removeAsset(const QString& localIdentifier);

    void setAuthorizationStatus(AccessLevel level, AuthorizationStatus status);
    // What the user answers when asked; the status becomes it.
    void setAuthorizationAnswer(AccessLevel level, AuthorizationStatus answer);
    int authorizationRequests(AccessLevel level) const;

    // Saves fail with this description while set.
    void setSaveFailure(std::optional<QString> description);
    // Saves succeed without an identifier while set.
    void setSaveGivesNoIdentifier(bool none);
    QList<Saved> saved() const;

    AuthorizationStatus authorizationStatus(AccessLevel level) override;
    AuthorizationStatus requestAuthorization(AccessLevel level) override;
    std::optional<Asset> fetchAsset(const QString& localIdentifier) override;
    QList<Resource> resources(const Asset& asset) override;
    QByteArray readData(const Resource& resource) override;
    std::optional<QString> save(const SplicedBytes& contents, const QString& fileName, bool isVideo,
                                quint32 mode) override;

private:
    struct StoredAsset {
        bool isVideo = false;
        QList<StoredResource> resources;
    };

    mutable QMutex mutex_;
    QHash<QString, StoredAsset> assets_;
    QHash<int, AuthorizationStatus> status_;
    QHash<int, AuthorizationStatus> answer_;
    QHash<int, int> requests_;
    std::optional<QString> saveFailure_;
    bool saveGivesNoIdentifier_ = false;
    QList<Saved> saved_;
};

} // namespace moltra
