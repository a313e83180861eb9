#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "RoundTrip.h"

#include <algorithm>

// Besides the round trip: a readable file's snapshot never fails, and what the stripped blocks
// still show is protected, or the colour profile, which goes only when it is removed itself. (The
// stripped list alone need not parse again: a 13-byte prologue and comments strip to a buffer too
// short to be a GIF.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::GIFDocument;
    return roundTrip(
        data, size,
        [](const QByteArray& b) {
            GIFDocument document = GIFDocument::parse(b);
            (void)moltra::MetadataSnapshot::fromGIF(b);
            for (const bool removeColorProfile : {false, true}) {
                const QByteArray stripped = GIFDocument{document.strippedBlocks(removeColorProfile)}.serialize();
                try {
                    (void)GIFDocument::parse(stripped);
                    const auto fields = moltra::MetadataSnapshot::fromGIF(stripped).fields;
                    const auto kept = [&](const moltra::MetadataField& f) {
                        return f.isProtected || (!removeColorProfile && f.identifier == QLatin1String("icc.profile"));
                    };
                    if (!std::all_of(fields.cbegin(), fields.cend(), kept))
                        __builtin_trap();
                } catch (const GIFDocument::ParseError&) {
                }
            }
            return document;
        },
        [](const GIFDocument& d) { return d.serialize(); });
}
