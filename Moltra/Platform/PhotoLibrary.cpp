/*
 * Holds the process's one photo library behind a mutex, building the folder-backed one only when
 * it is first asked for.
 */
#include "Moltra/Platform/PhotoLibrary.h"

#include "Moltra/Platform/FolderPhotoLibrary.h"

#include <QMutex>

namespace moltra {
namespace {

struct SharedLibrary {
    QMutex mutex;
    std::shared_ptr<PhotoLibrary> library;
};

SharedLibrary& sharedLibrary() {
    // Built on the first call, which C++ makes thread-safe.
    static SharedLibrary shared;
    return shared;
}

} // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    SharedLibrary& s = sharedLibrary();
    QMutexLocker locker(&s.mutex);
    if (!s.library)
        s.library = std::make_shared<FolderPhotoLibrary>();
    // The copied pointer keeps a caller's library alive after install() replaces it.
    return s.library;
}

void PhotoLibrary::install(std::shared_ptr<PhotoLibrary> library) {
    SharedLibrary& s = sharedLibrary();
    QMutexLocker locker(&s.mutex);
    // Installing null makes the next shared() build a folder library.
    s.library = std::move(library);
}

std::optional<QString> PhotoLibrary::filePath(const Resource&) { return std::nullopt; }

QString PhotoLibrary::Failure::localizedDescription() const {
    // Refused is the only case, so no other is tested for.
    return as<PhotoLibrary::Failure::Refused>()->description;
}

} // namespace moltra
