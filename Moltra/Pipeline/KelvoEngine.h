#pragma once

#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/KelvoStrategy.h"
#include "Moltra/Pipeline/RetainedField.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/SplicedBytes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace moltra {

class PDFObjectFile;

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
            QStringList details; // the details of the failed checks, in report order
            bool operator==(const VerificationFailed&) const = default;
        };
        struct RewriteFailed {
            QString detail; // a localized sentence
            bool operator==(const RewriteFailed&) const = default;
        };
        struct ProtectedFormat : NoPayload {};
        struct ReencodingRequired : NoPayload {};
        struct ReencodingFailed : NoPayload {};
        struct Damaged {
            QString description; // the snapshot's damage sentence
            bool operator==(const Damaged&) const = default;
        };
    };
    class EngineError;

    // What cleaning one file yields.
    struct Product {
        QByteArray data; // the cleaned file, or the original bytes when nothing was targeted; empty for a movie
        KelvoStrategy strategy = KelvoStrategy::containerSurgery;
        MetadataSnapshot before; // with byte count and, for images, pixel size
        MetadataSnapshot after;  // what the verification read back from the output
        QList<MetadataField> removedFields;
        // The removed fields the plan did not target (they went with their block); also above.
        QList<MetadataField> removedAlongside;
        QList<RetainedField> retainedFields;
        VerificationReport verification; // the report the output passed
        // A movie's output: its new header, and its media as ranges of the bytes it was cleaned
        // from, so a movie of any size is never copied in memory.
        std::optional<SplicedBytes> spliced;
        // Why a removed field went beyond what the plan said of it, by identifier: a maker note
        // removed whole for the owner's name or serial number it held.
        QHash<QString, QString> removalReasons;

        // The output to write, whichever member holds it.
        SplicedBytes contents() const { return spliced ? *spliced : SplicedBytes(data); }
    };

    // --- The clean (KelvoEngineClean.cpp) -------------------------------------------------------

    // Reads the file's metadata, rewrites it by its kind's strategy under the plan, verifies the
    // result in memory and, when that fails and the options allow it, re-encodes. Synchronous,
    // writes nothing and keeps no state. Throws EngineError, or passes on a rewriter's own error
    // (ISOBMFFDocument::HEIFError). A file that could not be read is never called clean, and a
    // damaged one (MetadataSnapshot::damage) fails with its damage whatever the plan.
    static Product clean(const QByteArray& data, ContainerKind kind, const KelvoPlan& plan, const Options& options);

    // A PDF written again as one revision without the targeted metadata (KelvoEnginePDF.cpp).
    struct RebuiltPDF {
        QByteArray data;
        QList<MetadataField> removedFields; // what the rebuild reports removed, in its order
    };
    // Throws EngineError; a rebuild still reading the file at `deadline` stops soon after it.
    static RebuiltPDF rebuildPDF(const QByteArray& data, const MetadataSnapshot& before, const QSet<QString>& targets,
                                 const QSet<MetadataCategory>& categories, const QHash<QString, bool>& overrides,
                                 QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFRebuildMilliseconds));

    // --- Snapshot by kind and image operations (KelvoEngineSnapshot.cpp, KelvoEngineImage.cpp) ---

    // The one place where a container kind picks its snapshot builder, so a file is read the
    // same way when it is shown, cleaned and checked. Never fails; an empty file is damaged
    // whatever its kind, other bytes are not looked at here.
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
    // Whether both images hash to the same text; images alike byte for byte are not hashed.
    static bool samePixelHash(const QImage& first, const QImage& second);

    // --- Container-surgery rewriters (KelvoEngineJPEG.cpp, KelvoEngineContainers.cpp) ------------
    // Each takes a whole file and the identifiers of the fields to remove, leaves the compressed
    // image and media data byte for byte as they were, and throws EngineError::rewriteFailed when
    // it cannot read the container.

    // What happens to every standard XMP segment or item.
    struct XMPDecision {
        enum class Kind { keep, drop, replace };

        Kind kind = Kind::keep;
        QString text;                                             // the packet written by `replace`
        XMPPacket::Encoding encoding = XMPPacket::Encoding::utf8; // the one the packet came in

        static XMPDecision keep() { return {Kind::keep, {}, XMPPacket::Encoding::utf8}; }
        static XMPDecision drop() { return {Kind::drop, {}, XMPPacket::Encoding::utf8}; }
        static XMPDecision replace(QString packet, XMPPacket::Encoding encoding = XMPPacket::Encoding::utf8) {
            return {Kind::replace, std::move(packet), encoding};
        }
        bool operator==(const XMPDecision&) const = default;
    };

    // Also cleans the further images a multi-picture index addresses, under the same targets; only
    // the primary image adds to `retained`.
    static QByteArray cleanJPEG(const QByteArray& data, const QSet<QString>& targets, QList<RetainedField>& retained);
    // The object-level part of the PDF rebuild, on the re-saved file: private application data
    // (/PieceInfo anywhere, /Metadata outside the catalog) when the plan removes "pdf.objectData",
    // and the targeted metadata of JPEG photos in image objects and inline in content streams,
    // put back without compressing them again. Answers the fields it reports removed, taken
    // before any edit. Never fails: what cannot be read or rewritten is left as it was.
    static QList<MetadataField> cleanPDFObjects(PDFObjectFile& file, const QSet<MetadataCategory>& categories,
                                                const QHash<QString, bool>& overrides);
    // The TIFF stream every Exif segment is rebuilt from; nothing drops them. Appends the
    // Orientation to `retained` when only it keeps the block.
    static std::optional<QByteArray> rewriteExif(const std::optional<QByteArray>& payload, const QSet<QString>& targets,
                                                 QList<RetainedField>& retained);
    static bool targetsIPTC(const QSet<QString>& targets);
    // The element to write in place of `element`, or nothing to drop it.
    static std::optional<JPEGDocument::Element> jpegSegmentAction(const JPEGDocument::Element& element,
                                                                  const QSet<QString>& targets,
                                                                  const std::optional<QByteArray>& newExif,
                                                                  const XMPDecision& xmp, bool dropIPTC);
    static QByteArray cleanPNG(const QByteArray& data, const QSet<QString>& targets);
    static QByteArray cleanWebP(const QByteArray& data, const QSet<QString>& targets);
    static QByteArray cleanGIF(const QByteArray& data, const QSet<QString>& targets);
    // Also passes on ISOBMFFDocument::HEIFError from removing items.
    static QByteArray cleanHEIF(const QByteArray& data, const QSet<QString>& targets);
    // The new header and the media as ranges of `data`.
    static SplicedBytes cleanQuickTime(const QByteArray& data, const QSet<QString>& targets);

private:
    // The rewrite of one image of a JPEG file; `followIndex` cleans the images its index addresses.
    // A document, so that a further image is written once, straight into the whole file.
    static JPEGDocument cleanJPEGImage(const QByteArray& data, const QSet<QString>& targets,
                                       QList<RetainedField>& retained, bool followIndex);
    // The same from `data`'s structure, already read.
    static JPEGDocument cleanJPEGImage(const QByteArray& data, JPEGDocument document, const QSet<QString>& targets,
                                       QList<RetainedField>& retained, bool followIndex);
    // An EXIF block under the targets: unchanged, stripped, or nothing. With `retained` a rotated
    // photo keeps an Orientation-only block; without, a block left with only structural tags goes.
    static std::optional<QByteArray> rewriteExifBlock(const QByteArray& payload, const QSet<QString>& targets,
                                                      QList<RetainedField>* retained);
    // The decision for the first packet; nothing when there is no packet.
    static std::optional<XMPDecision> xmpDecision(const std::optional<QString>& packet, const QSet<QString>& targets);

public:
    // --- End of the rewriters ----------------------------------------------------------------
};

class KelvoEngine::EngineError
    : public ErrorCases<KelvoEngine::EngineError, KelvoEngine::EngineErrorCase::UnsupportedFormat,
                        KelvoEngine::EngineErrorCase::VerificationFailed, KelvoEngine::EngineErrorCase::RewriteFailed,
                        KelvoEngine::EngineErrorCase::ProtectedFormat, KelvoEngine::EngineErrorCase::ReencodingRequired,
                        KelvoEngine::EngineErrorCase::ReencodingFailed, KelvoEngine::EngineErrorCase::Damaged>,
      public KelvoEngine::EngineErrorCase {
public:
    enum class Kind {
        unsupportedFormat,
        verificationFailed,
        rewriteFailed,
        protectedFormat,
        reencodingRequired,
        reencodingFailed,
        damaged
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
        unknown,
        exifTooLarge,
        multiPictureUnreadable,
        movieUnreadable,
        pdfUnwritable,
        pdfUnexpected,
        pdfSigned,
        pdfReadTimedOut,
        pdfRebuildTimedOut
    };

    using ErrorCases::ErrorCases;

    static EngineError unsupportedFormat(QString formatName) { return UnsupportedFormat{std::move(formatName)}; }
    static EngineError verificationFailed(QStringList details) { return VerificationFailed{std::move(details)}; }
    static EngineError rewriteFailed(Detail detail) { return RewriteFailed{detailText(detail)}; }
    static EngineError protectedFormat() { return ProtectedFormat{}; }
    static EngineError reencodingRequired() { return ReencodingRequired{}; }
    static EngineError reencodingFailed() { return ReencodingFailed{}; }
    // A file that is empty, cut short or incomplete: "This file is damaged or incomplete: …".
    static EngineError damaged(QString description) { return Damaged{std::move(description)}; }

    // The detail sentence in the current language.
    static QString detailText(Detail detail);

    QString localizedDescription() const override;
};

} // namespace moltra
