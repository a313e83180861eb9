#pragma once

#include "Moltra/Platform/Error.h"

#include <QString>
#include <QStringList>

namespace moltra {

// Cleans one file held in memory. No instances and no state: every operation is static.
class KelvoEngine {
public:
    KelvoEngine() = delete;

    struct Options {
        // A file of kind unknown may be re-encoded, and any kind but movies and PDFs is
        // re-encoded when its rewrite fails verification.
        bool allowReencoding = false;
        // The lossy quality handed to the image writer, 0.0 to 1.0.
        double reencodeQuality = 0.95;

        bool operator==(const Options&) const = default;
    };

    // The payloads of EngineError.
    struct EngineErrorCase {
        struct UnsupportedFormat {
            QString formatName;
            bool operator==(const UnsupportedFormat&) const = default;
        };
        struct VerificationFailed {
            QStringList details;  // the details of the failed checks, in report order
            bool operator==(const VerificationFailed&) const = default;
        };
        struct RewriteFailed {
            QString detail;  // a localized sentence
            bool operator==(const RewriteFailed&) const = default;
        };
        struct ProtectedFormat : NoPayload {};
        struct ReencodingRequired : NoPayload {};
        struct ReencodingFailed : NoPayload {};
    };
    class EngineError;
};

class KelvoEngine::EngineError
    : public ErrorCases<KelvoEngine::EngineError, KelvoEngine::EngineErrorCase::UnsupportedFormat,
                        KelvoEngine::EngineErrorCase::VerificationFailed, KelvoEngine::EngineErrorCase::RewriteFailed,
                        KelvoEngine::EngineErrorCase::ProtectedFormat, KelvoEngine::EngineErrorCase::ReencodingRequired,
                        KelvoEngine::EngineErrorCase::ReencodingFailed>,
      public KelvoEngine::EngineErrorCase {
public:
    enum class Kind {
        unsupportedFormat,
        verificationFailed,
        rewriteFailed,
        protectedFormat,
        reencodingRequired,
        reencodingFailed
    };

    // The sentences a rewriteFailed carries, localized when the error is raised.
    enum class Detail {
        pdfUnreadable,
        pdfEncrypted,
        jpegUnreadable,
        pngUnreadable,
        webpUnreadable,
        gifUnreadable,
        heifUnreadable,
        quickTimeOffsets,
        imageUnopenable,
        noWriter,
        unknown
    };

    using ErrorCases::ErrorCases;

    static EngineError unsupportedFormat(QString formatName) { return UnsupportedFormat{std::move(formatName)}; }
    static EngineError verificationFailed(QStringList details) { return VerificationFailed{std::move(details)}; }
    static EngineError rewriteFailed(Detail detail) { return RewriteFailed{detailText(detail)}; }
    static EngineError protectedFormat() { return ProtectedFormat{}; }
    static EngineError reencodingRequired() { return ReencodingRequired{}; }
    static EngineError reencodingFailed() { return ReencodingFailed{}; }

    // The detail sentence in the current language.
    static QString detailText(Detail detail);

    QString localizedDescription() const override;
};

} // namespace moltra
