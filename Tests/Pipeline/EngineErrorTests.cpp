/*
 * Pins down the error values of KelvoEngine: the kind and English text each case gives, and when
 * two errors count as equal. The errors are built directly through their factories or payload
 * types, so no engine runs and no file is cleaned. Texts come from the table held by L10n, which
 * outlives a single test. One test swaps that table and must empty it again, because the English
 * expectations here rely on no translation being set.
 */
#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Localization.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using EngineError = KelvoEngine::EngineError;

TEST(KelvoEngineError, DescriptionsInEnglish) {
    struct Case {
        EngineError error;
        EngineError::Kind kind;
        const char* expected;
    };
    // The verification row shows how a list becomes text: "First." and "Second." follow the fixed
    // sentence, joined by single spaces. The rewrite row puts the reason after a colon and adds no
    // closing full stop.
    const Case cases[] = {
        {EngineError::unsupportedFormat(QStringLiteral("BMP")), EngineError::Kind::unsupportedFormat,
         "Moltra cannot safely rewrite BMP files."},
        {EngineError::verificationFailed({QStringLiteral("First."), QStringLiteral("Second.")}),
         EngineError::Kind::verificationFailed,
         "The cleaned file did not pass verification, so it was discarded. First. Second."},
        {EngineError::rewriteFailed(EngineError::Detail::quickTimeOffsets), EngineError::Kind::rewriteFailed,
         "The file could not be rewritten: chunk offsets in this movie could not be recomputed exactly, so it was "
         "left untouched"},
        {EngineError::protectedFormat(), EngineError::Kind::protectedFormat,
         "This is a camera RAW negative. Its internal layout is proprietary and rewriting it risks destroying an "
         "image you cannot recover, so Moltra leaves it untouched."},
        {EngineError::reencodingRequired(), EngineError::Kind::reencodingRequired,
         "This file can only be cleaned by re-compressing the image, which would change it. Turn on re-encoding if "
         "you want to proceed."},
        {EngineError::reencodingFailed(), EngineError::Kind::reencodingFailed, "The image could not be re-encoded."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.localizedDescription(), QString::fromUtf8(c.expected));
        // Callers that catch the error as a plain exception must read the same words as the
        // interface. EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would
        // compare their addresses.
        EXPECT_STREQ(c.error.what(), c.expected);
    }
}

TEST(KelvoEngineError, RewriteDetailsAreLocalizedWhenRaised) {
    const struct {
        EngineError::Detail detail;
        const char* english;
    } details[] = {
        {EngineError::Detail::pdfUnreadable, "the PDF could not be opened"},
        {EngineError::Detail::pdfEncrypted, "encrypted PDFs cannot be rebuilt without changing their protection"},
        {EngineError::Detail::pdfUnwritable, "the PDF could not be written"},
        {EngineError::Detail::pdfUnexpected, "the rebuilt PDF had an unexpected structure, so it was discarded"},
        {EngineError::Detail::jpegUnreadable, "the JPEG structure could not be read"},
        {EngineError::Detail::pngUnreadable, "the PNG chunk structure could not be read"},
        {EngineError::Detail::webpUnreadable, "the WebP structure could not be read"},
        {EngineError::Detail::gifUnreadable, "the GIF structure could not be read"},
        {EngineError::Detail::heifUnreadable, "the HEIF container could not be read"},
        {EngineError::Detail::imageUnopenable, "the image could not be opened"},
        {EngineError::Detail::noWriter, "no writer is available for this format"},
        {EngineError::Detail::unknown, "unknown reason"},
    };
    // The right-hand side carries the English words as its payload, so equality holds only if the
    // factory has already turned the detail into text.
    for (const auto& d : details)
        EXPECT_EQ(EngineError::rewriteFailed(d.detail), EngineError(EngineError::RewriteFailed{d.english}))
            << d.english;

    // The order matters: the error is raised under the German table and read after the table is
    // emptied. If the lookup happened on reading, the payload would come back in English.
    L10n::setTable({{QStringLiteral("error.detail.pngUnreadable"), QStringLiteral("PNG kaputt")}});
    const EngineError raised = EngineError::rewriteFailed(EngineError::Detail::pngUnreadable);
    L10n::setTable({});
    EXPECT_EQ(raised.as<EngineError::RewriteFailed>()->detail, QStringLiteral("PNG kaputt"));
}

TEST(KelvoEngineError, EqualByCaseAndPayload) {
    EXPECT_EQ(EngineError::verificationFailed({"a", "b"}), EngineError::verificationFailed({"a", "b"}));
    EXPECT_NE(EngineError::verificationFailed({"a", "b"}), EngineError::verificationFailed({"b", "a"}));
    // Both errors carry "a", so only the case can tell them apart. The line above covers the
    // opposite: same case, same messages, different order.
    EXPECT_NE(EngineError::unsupportedFormat("a"), EngineError(EngineError::RewriteFailed{"a"}));
    EXPECT_NE(EngineError::reencodingFailed(), EngineError::reencodingRequired());
}

TEST(KelvoEngineError, CameraRawTextIsTheSnapshotWarning) {
    // A camera RAW file shows one sentence as its warning, its error and its skip reason.
    const MetadataSnapshot raw =
        MetadataSnapshot::fromImageIO(test_support::bytes({0x49, 0x49, 0x2A, 0x00}), ContainerKind::raw,
                                      RemovalCapability::protectedFormat, std::nullopt);
    // Stops the test here on any other count, since first() must not be called on an empty list.
    ASSERT_EQ(raw.warnings.size(), 1);
    EXPECT_EQ(raw.warnings.first(), EngineError::protectedFormat().localizedDescription());
}
