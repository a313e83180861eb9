/*
 * Turns engine failures into text for the user. It works at two moments: detailText picks and
 * localizes the reason when a rewriteFailed error is created, and localizedDescription wraps that
 * stored reason, or the payload of another case, in a full sentence when the message is asked for.
 * A change of language in between therefore affects the outer sentence but not the reason inside
 * it.
 */
#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

using Detail = KelvoEngine::EngineError::Detail;

struct DetailText {
    const char* key;
    const char* english;
};

// Looked up by Detail, so the rows must keep the order of that enum: pdfEncrypted is its second
// value and the second row. The template argument names the last enumerator; a detail added after
// it has to be named there and given a row. A row in the wrong place would show a wrong reason.
constexpr EnumTable<Detail::pdfRebuildTimedOut, DetailText> kDetails{{
    {"error.detail.pdfUnreadable", "the PDF could not be opened"},
    {"error.detail.pdfEncrypted", "encrypted PDFs cannot be rebuilt without changing their protection"},
    {"error.detail.jpegUnreadable", "the JPEG structure could not be read"},
    {"error.detail.pngUnreadable", "the PNG chunk structure could not be read"},
    {"error.detail.webpUnreadable", "the WebP structure could not be read"},
    {"error.detail.gifUnreadable", "the GIF structure could not be read"},
    {"error.detail.heifUnreadable", "the HEIF container could not be read"},
    {"error.detail.quickTimeOffsets",
     "chunk offsets in this movie could not be recomputed exactly, so it was left untouched"},
    {"error.detail.imageUnopenable", "the image could not be opened"},
    {"error.detail.noWriter", "no writer is available for this format"},
    {"error.detail.unknown", "unknown reason"},
    {"error.detail.exifTooLarge", "the cleaned EXIF block no longer fits in one JPEG segment"},
    {"error.detail.multiPictureUnreadable", "the extra images inside this JPEG could not be cleaned"},
    {"error.detail.movieUnreadable", "the movie's structure could not be read"},
    {"error.detail.pdfUnwritable", "the PDF could not be written"},
    {"error.detail.pdfUnexpected", "the rebuilt PDF had an unexpected structure, so it was discarded"},
    {"error.detail.pdfSigned", "signed PDFs can't be cleaned without invalidating their signature"},
    {"error.detail.pdfReadTimedOut", "the PDF could not be read within %lld seconds"},
    {"error.detail.pdfRebuildTimedOut", "the PDF could not be rebuilt within %lld seconds, so it was stopped"},
}};

} // namespace

// Key and English text come from the same row, so the English sentence handed to the lookup
// belongs to the key.
QString KelvoEngine::EngineError::detailText(Detail detail) {
    const DetailText& text = kDetails[detail];
    const QString key = QString::fromLatin1(text.key);
    const QString english = QString::fromUtf8(text.english);
    // The time limits are named in their sentences.
    switch (detail) {
    case Detail::pdfReadTimedOut:
        // The limit is kept in milliseconds and the sentence speaks of seconds, so 30000 would be
        // shown as 30. Taking the number from the constant keeps the message true when the limit
        // changes. The placeholder must stay in translations too.
        return L10n::format(key, english, {limits::maxPDFSnapshotMilliseconds / 1000});
    case Detail::pdfRebuildTimedOut:
        return L10n::format(key, english, {limits::maxPDFRebuildMilliseconds / 1000});
    // The other sentences have no placeholder, so they need no formatting. A new one with a number
    // in it needs its own case above.
    default:
        return L10n::text(key, english);
    }
}

// Cases without a payload have a fixed sentence. A damaged file shows its stored description
// unwrapped, since that is already a complete message.
QString KelvoEngine::EngineError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const EngineError::UnsupportedFormat& e) {
                return L10n::format(QStringLiteral("error.unsupportedFormat"),
                                    QStringLiteral("Moltra cannot safely rewrite %@ files."), {e.formatName});
            },
            [](const EngineError::VerificationFailed& e) {
                // The details of the failed checks are joined with spaces into one paragraph, in
                // report order; two details "A." and "B." read as "A. B." after the fixed
                // sentence.
                return L10n::format(
                    QStringLiteral("error.verificationFailed"),
                    QStringLiteral("The cleaned file did not pass verification, so it was discarded. %@"),
                    {e.details.join(u' ')});
            },
            [](const EngineError::RewriteFailed& e) {
                // The detail is a clause in lower case, as in the table above, and follows the
                // colon: "The file could not be rewritten: the PDF could not be opened".
                return L10n::format(QStringLiteral("error.rewriteFailed"),
                                    QStringLiteral("The file could not be rewritten: %@"), {e.detail});
            },
            // One text for a camera RAW file wherever it shows: snapshot warning, error, skip reason.
            [](const EngineError::ProtectedFormat&) { return explanation(RemovalCapability::protectedFormat); },
            [](const EngineError::ReencodingRequired&) {
                // Reads as a choice rather than a failure: the user can turn on re-encoding, which
                // corresponds to Options::allowReencoding, and try again.
                return L10n::text(QStringLiteral("error.reencodingRequired"),
                                  QStringLiteral("This file can only be cleaned by re-compressing the image, which "
                                                 "would change it. Turn on re-encoding if you want to proceed."));
            },
            [](const EngineError::ReencodingFailed&) {
                return L10n::text(QStringLiteral("error.reencodingFailed"),
                                  QStringLiteral("The image could not be re-encoded."));
            },
            [](const EngineError::Damaged& e) { return e.description; },
        },
        payload());
}

} // namespace moltra
