#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"

#include <cstddef>
#include <cstdint>

// The movie snapshot never fails; removal either throws one of its errors or gives a movie that
// parses again and shows no metadata.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)moltra::MetadataSnapshot::fromQuickTime(bytes);
    try {
        const QByteArray cleaned = moltra::ISOBMFFDocument::removingMovieMetadata(true, true, true, true, bytes);
        if (!moltra::MetadataSnapshot::fromQuickTime(cleaned).fields.isEmpty())
            __builtin_trap();
    } catch (const moltra::Error&) {
    }
    return 0;
}
