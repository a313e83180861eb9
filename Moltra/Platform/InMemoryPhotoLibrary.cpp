/*
 * Answers photo library calls from hash tables that the setters fill. An asset is found by its
 * identifier, its resources are listed with handles, and a handle leads readData back to the
 * stored bytes; save adds an asset that the same path can then read. Each public method holds the
 * one mutex while it touches this state, so a test may set things up on one thread while another
 * uses the library.
 */
#include "Moltra/Platform/InMemoryPhotoLibrary.h"

#include <QUuid>

namespace moltra {
namespace {

// A resource handle names the asset and the resource's position in its list.
QString handleOf(const QString& identifier, qsizetype index) { return QString::number(index) + u'/' + identifier; }

} // namespace

// Adding under an identifier already present replaces that asset, its resource list included.
void InMemoryPhotoLibrary::addAsset(const QString& localIdentifier, bool isVideo, QList<StoredResource> resources) {
    QMutexLocker locker(&mutex_);
    assets_.insert(localIdentifier, StoredAsset{isVideo, std::move(resources)});
}

// Handles given out earlier stay with their holders; reading one after this throws, as each read
// looks the asset up anew.
void InMemoryPhotoLibrary::removeAsset(const QString& localIdentifier) {
    QMutexLocker locker(&mutex_);
    assets_.remove(localIdentifier);
}

void InMemoryPhotoLibrary::setAuthorizationStatus(AccessLevel level, AuthorizationStatus status) {
    QMutexLocker locker(&mutex_);
    status_.insert(int(level), status);
}

void InMemoryPhotoLibrary::setAuthorizationAnswer(AccessLevel level, AuthorizationStatus answer) {
    QMutexLocker locker(&mutex_);
    answer_.insert(int(level), answer);
}

int InMemoryPhotoLibrary::authorizationRequests(AccessLevel level) const {
    QMutexLocker locker(&mutex_);
    return requests_.value(int(level));
}

void InMemoryPhotoLibrary::setSaveFailure(std::optional<QString> description) {
    QMutexLocker locker(&mutex_);
    saveFailure_ = std::move(description);
}

void InMemoryPhotoLibrary::setSaveGivesNoIdentifier(bool none) {
    QMutexLocker locker(&mutex_);
    saveGivesNoIdentifier_ = none;
}

QList<InMemoryPhotoLibrary::Saved> InMemoryPhotoLibrary::saved() const {
    QMutexLocker locker(&mutex_);
    return saved_;
}

PhotoLibrary::AuthorizationStatus InMemoryPhotoLibrary::authorizationStatus(AccessLevel level) {
    QMutexLocker locker(&mutex_);
    return status_.value(int(level), AuthorizationStatus::authorized);
}

// Counts each request, even one that finds the status settled. Only notDetermined takes the
// prepared answer, which is then stored, so a second request returns it as the status. A level
// with no status set counts as authorized, so notDetermined has to be set first for the answer to
// be used.
PhotoLibrary::AuthorizationStatus InMemoryPhotoLibrary::requestAuthorization(AccessLevel level) {
    QMutexLocker locker(&mutex_);
    ++requests_[int(level)];
    const AuthorizationStatus current = status_.value(int(level), AuthorizationStatus::authorized);
    if (current != AuthorizationStatus::notDetermined)
        return current;
    const AuthorizationStatus answer = answer_.value(int(level), AuthorizationStatus::authorized);
    status_.insert(int(level), answer);
    return answer;
}

std::optional<PhotoLibrary::Asset> InMemoryPhotoLibrary::fetchAsset(const QString& localIdentifier) {
    QMutexLocker locker(&mutex_);
    const auto it = assets_.constFind(localIdentifier);
    if (it == assets_.constEnd())
        return std::nullopt;
    return Asset{localIdentifier, it->isVideo};
}

QList<PhotoLibrary::Resource> InMemoryPhotoLibrary::resources(const Asset& asset) {
    QMutexLocker locker(&mutex_);
    QList<Resource> list;
    const auto it = assets_.constFind(asset.localIdentifier);
    if (it == assets_.constEnd())
        return list;
    for (qsizetype i = 0; i < it->resources.size(); ++i)
        list.append(
            Resource{it->resources[i].type, handleOf(asset.localIdentifier, i), it->resources[i].originalFilename});
    return list;
}

QByteArray InMemoryPhotoLibrary::readData(const Resource& resource) {
    QMutexLocker locker(&mutex_);
    // Splits at the first slash, since the number in front has none while the identifier may:
    // "1/AB/L0" gives index 1 and identifier "AB/L0".
    const qsizetype slash = resource.handle.indexOf(u'/');
    const qsizetype index = resource.handle.left(slash).toLongLong();
    const auto it = assets_.constFind(resource.handle.mid(slash + 1));
    // The end test stands before the size test, which would otherwise read through an end
    // iterator.
    if (slash < 0 || it == assets_.constEnd() || index < 0 || index >= it->resources.size())
        throw Failure(PhotoLibrary::Failure::Refused{QStringLiteral("The resource is gone.")});
    const StoredResource& stored = it->resources[index];
    if (stored.readFailure)
        throw Failure(PhotoLibrary::Failure::Refused{*stored.readFailure});
    return stored.bytes;
}

std::optional<QString> InMemoryPhotoLibrary::save(const SplicedBytes& contents, const QString& fileName, bool isVideo,
                                                  quint32) {
    // Joined before the lock is taken, so other callers don't wait while the contents are put
    // together.
    const QByteArray bytes = contents.joined();
    QMutexLocker locker(&mutex_);
    // Thrown before anything changes: a failed save leaves neither an asset nor a record.
    if (saveFailure_)
        throw Failure(PhotoLibrary::Failure::Refused{*saveFailure_});
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    assets_.insert(
        identifier,
        StoredAsset{isVideo,
                    {StoredResource{isVideo ? ResourceType::video : ResourceType::photo, bytes, {}, fileName}}});
    // Without an identifier to give, the asset is still stored under its UUID; only the record and
    // the return value lack it.
    saved_.append(Saved{bytes, fileName, isVideo, saveGivesNoIdentifier_ ? QString() : identifier});
    if (saveGivesNoIdentifier_)
        return std::nullopt;
    return identifier;
}

} // namespace moltra
