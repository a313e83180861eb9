#include "Moltra/Platform/Exiv2Initialization.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace moltra::backends {
namespace {

// The XMP toolkit is not thread-safe by itself: exiv2 takes this lock around its calls into it.
// Recursive, since a namespace registration can happen inside a locked parse.
void lockXMPToolkit(void* data, bool lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

} // namespace

void initializeExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        static std::recursive_mutex xmpToolkit;
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXMPToolkit, &xmpToolkit);
        Exiv2::enableBMFF(true); // otherwise HEIF, AVIF and CR3 are not read at all
    });
}

} // namespace moltra::backends
