#include "Moltra/Model/ContainerKind.h"

#include <cstddef>
#include <cstdint>

// Detection never fails and looks at no more than 64 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    const QString extension = size > 3 ? QString::fromLatin1(reinterpret_cast<const char*>(data), 3) : QString();
    (void)moltra::ContainerKindDetection::detect(bytes, extension);
    return 0;
}
