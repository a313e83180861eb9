#include "Moltra/Platform/MovieFrame.h"

#include <cstddef>
#include <cstdint>

// Any bytes give a picture no larger than asked for, or none; never a crash, a hang or an
// allocation past the frame budget.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QImage frame = moltra::MovieFrame::fromBytes(bytes, 512);
    if (!frame.isNull() && (frame.width() > 512 || frame.height() > 512))
        __builtin_trap();
    return 0;
}
