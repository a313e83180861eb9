#include "Moltra/Containers/JPEGDocument.h"
#include "RoundTrip.h"

using moltra::JPEGDocument;

namespace {

// Drops every segment that carries a signature, as a cleaning would, so the index repair runs.
std::optional<JPEGDocument::Element> dropSignedSegments(const JPEGDocument::Element& element) {
    if (element.kind != JPEGDocument::Element::Kind::segment)
        return element;
    using K = JPEGDocument::SegmentKind::Kind;
    const K kind = JPEGDocument::segmentKind(element.marker, element.bytes).kind;
    if (kind == K::mpf || kind == K::other || kind == K::adobe)
        return element;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip(
        data, size, [](const QByteArray& b) { return JPEGDocument::parse(b); },
        [](const JPEGDocument& d) { return JPEGDocument::serialize(d); });
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const JPEGDocument document = JPEGDocument::parse(input);
        // Only what follows an end-of-image marker is data after the image.
        for (qsizetype i = 0; i < document.elements.size(); ++i) {
            const JPEGDocument::Element& element = document.elements[i];
            if (element.kind == JPEGDocument::Element::Kind::trailing
                && (i == 0 || document.elements[i - 1] != JPEGDocument::Element::standalone(0xD9)))
                std::abort();
        }
        (void)JPEGDocument::exifPayload(document);
        (void)JPEGDocument::xmpPacket(document);
        (void)JPEGDocument::photoshopPayload(document);
        const JPEGDocument cleaned = JPEGDocument::rewritingSegments(document, dropSignedSegments);
        if (JPEGDocument::serialize(cleaned).size() != JPEGDocument::serializedSize(cleaned))
            std::abort();
    } catch (const moltra::Error&) {
    }
    // The index repair on the raw input, as if it were an MPF payload.
    if (const auto repaired = JPEGDocument::rewriteMPFIndex(input, qint64(size) * 3, qint64(size) % 97 - 40)) {
        if (repaired->size() != input.size())
            std::abort();
    }
    return 0;
}
