#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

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

    // --- Snapshot by kind and image operations (KelvoEngineSnapshot.cpp, KelvoEngineImage.cpp) ---

    // The one place where a container kind picks its snapshot builder, so a file is read the
    // same way when it is shown, cleaned and checked. Never fails; the bytes are not looked at here.
    static MetadataSnapshot snapshot(const QByteArray& data, ContainerKind kind);

    // The lossless metadata copy of a TIFF: each of the GPS, Exif, TIFF and IPTC dictionaries
    // goes whole as soon as one target lies in it ("exif.gps", "exif.exif", "exif.ifd0",
    // "iptc."); other targets remove nothing. Throws EngineError::rewriteFailed.
    static QByteArray imageIOCopy(const QByteArray& data, const QSet<QString>& targets);
    // Image 0 encoded again in its own format at `quality`, keeping only the orientation.
    // Throws EngineError::reencodingFailed.
    static QByteArray reencode(const QByteArray& data, double quality);
    // Width and height of image 0; absent for bytes that are no image.
    static std::optional<QSize> pixelSize(const QByteArray& data);
    // SHA-256 of the image drawn as RGBA, 64 lower-case hex digits; absent for an empty image.
    static std::optional<QString> pixelHash(const QImage& image);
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
