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

bool exiv2ReadsAsImage(const QByteArray& bytes) {
    initializeExiv2();
    // The type numbers of exiv2's movie readers (riffvideo.hpp, matroskavideo.hpp,
    // quicktimevideo.hpp, asfvideo.hpp); their headers are not included by exiv2.hpp.
    constexpr int riff = 20, matroska = 21, quickTime = 22, asf = 24;
    try {
        const int type =
            Exiv2::ImageFactory::getType(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        return type != Exiv2::ImageType::none && type != riff && type != matroska && type != quickTime && type != asf;
    } catch (...) {
        return false;
    }
}

} // namespace moltra::backends
