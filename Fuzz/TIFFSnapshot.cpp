#include "Moltra/Model/MetadataSnapshot.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

// The snapshot of any bytes: it never throws and always describes the whole input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (moltra::MetadataSnapshot::fromTIFF(input).byteCount != qint64(size))
        std::abort();
    return 0;
}
