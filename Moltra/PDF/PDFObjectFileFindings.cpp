#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"

namespace moltra {

PDFInspection::EmbeddedFindings PDFObjectFile::embeddedFindings() const {
    PDFInspection::EmbeddedFindings findings;
    WalkCache cache;
    const QSet<qint64> contents = contentStreamObjects(cache);
    // Image payloads draw on a budget of their own, so that Flate-wrapped photos cannot starve the
    // content streams (nor the other way round).
    DecodeBudget streamBudget;
    DecodeBudget imageBudget;
    const std::optional<qint64> catalog = objectNumber(rootReference);

    for (auto object = objects.constBegin(); object != objects.constEnd(); ++object) {
        const qint64 number = object.key();
        const auto dictionary = pdf_syntax::leadingDictionary(object->body);
        if (!dictionary)
            continue;
        // Repairing the dictionary's text changes no ASCII byte, so the bytes are searched as they are.
        if (dictionary->contains("/PieceInfo"))
            ++findings.objectDataCount;
        // A key is compared as written (no "#" decoding), so without these bytes there is none.
        if (catalog != number && dictionary->contains("/Metadata")) {
            bool hasMetadata = false;
            pdf_syntax::walkDictionary(*dictionary, 0, dictionary->size(),
                                       [&](QByteArrayView key, qint64, qint64, qint64) {
                                           hasMetadata = pdf_syntax::keyIs(key, QLatin1StringView("Metadata"));
                                           return !hasMetadata;
                                       });
            if (hasMetadata)
                ++findings.objectDataCount;
        }

        if (const auto payload = imagePayload(number, imageBudget, cache)) {
            if (payload->kind == ImagePayload::Kind::jpeg)
                findings.addImage(payload->data);
            else
                findings.addUnreadableImage();
        }

        const DecodeResult decoded = decodedContentStream(number, contents, streamBudget, cache);
        switch (decoded.kind) {
        case DecodeResult::Kind::none:
        case DecodeResult::Kind::undecodable:
            // Page content is no photo: only an image (an object or one inline) is counted as one.
            break;
        case DecodeResult::Kind::decoded: {
            const auto images = inlineImages(decoded.data);
            if (!images) {
                findings.addUnreadableImage();
                break;
            }
            for (const InlineImage& image : *images) {
                if (image.payload.kind == ImagePayload::Kind::jpeg)
                    findings.addImage(image.payload.data);
                else
                    findings.addUnreadableImage();
            }
            break;
        }
        }
    }
    return findings;
}

} // namespace moltra
