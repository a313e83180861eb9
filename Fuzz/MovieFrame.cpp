#include "Moltra/Platform/MovieFrame.h"
#include "Moltra/Pipeline/MediaLoader.h"

#include <cstddef>
#include <cstdint>

// Any bytes give a picture no larger than asked for, or none; never a crash, a hang or an
// allocation past the frame budget. The frame is read the loader's way: only for a movie whose
// declared samples its check allows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!moltra::MediaLoader::movieFrameAllowed(bytes))
        return 0;
    const QImage frame = moltra::MovieFrame::fromBytes(bytes, 512);
    if (!frame.isNull() && (frame.width() > 512 || frame.height() > 512))
        __builtin_trap();
    return 0;
}
