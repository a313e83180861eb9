#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/SplicedBytes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <utility>

namespace moltra {

// The checks a cleaned result ran through before anything was written, in the order they ran.
struct VerificationReport {
    // One named check. Within a report every check has a different name.
    struct Check {
        QString name; // localized, such as "Image decodes"
        bool passed = false;
        QString detail; // localized sentence saying what was found

        bool operator==(const Check&) const = default;
        const QString& id() const { return name; }
    };

    QList<Check> checks;

    // A rebuilt PDF's pages are drawn and compared up to this many; the rest are not looked at.
    static constexpr int comparedPDFPages = 60;

    // Whether the plan removes a field of this identifier and category: it decides what an
    // independent reader may no longer find in the output, beside the targets.
    using Removes = std::function<bool(const QString& identifier, MetadataCategory category)>;

    bool operator==(const VerificationReport&) const = default;

    // True when every check passed; a report without checks passes.
    bool passed() const;
    // The checks that did not pass, in report order.
    QList<Check> failedChecks() const;
    // "Verified: 3 checks passed." or "Verification failed: Pixels identical."
    QString summary() const;

    // Reads `output` again as a fresh file of `kind` and runs the checks of its kind, then
    // "Metadata removed" and, for images, "System parser agrees". Never fails: every problem is a
    // failed check. `targets` are the identifiers the clean removed or meant to remove;
    // `comparePixels` is set when the strategy promises identical pixels; `locationRequested`
    // when the plan removes the location category, so the GPS cross-check runs even when no GPS
    // field was found to target (a position hidden where our parsers do not look).
    // Answers the report and the output's snapshot, with byte count and, for images, pixel size.
    // A movie's output may hold ranges of `original` (its media): they are compared as ranges.
    // `removes`, when given, also fails "Metadata removed" on a field the plan removes that only
    // the independent reader (exiv2) finds in an image.
    static std::pair<VerificationReport, MetadataSnapshot> verify(const QByteArray& original,
                                                                  const SplicedBytes& output, ContainerKind kind,
                                                                  const QSet<QString>& targets, bool comparePixels,
                                                                  bool locationRequested, const Removes& removes = {});

    // "Image decodes", then, when both images decode, "Dimensions unchanged" and, with
    // `comparePixels`, "Pixels identical". Where the output gives its decoder the original's coded
    // bytes (sameCodedImage), all pass and neither image is decoded. Otherwise both are decoded, the
    // original only when the output decodes, and held together only while the pair fits the pixel
    // budget of one image; a larger pair is hashed one image at a time.
    static QList<Check> imageChecks(const QByteArray& original, const QByteArray& output, bool comparePixels);

    // "Metadata removed": no targeted, unprotected field left in `after` nor, for a JPEG, in
    // any further image its multi-picture index addresses; fails when the output's metadata
    // could only be read through the image reader, or its EXIF block with targeted entries only
    // as one opaque field, while identical pixels were promised. `parsedOutput`: a JPEG output's
    // structure as JPEGDocument::parse read it for `after`, so that it is not read again. With
    // `removes`, an image also fails when exiv2 reads a field there that `after` does not list
    // (maker-note owner names and serial numbers included) and the plan removes.
    static Check metadataRemovedCheck(const QByteArray& output, ContainerKind kind, const QSet<QString>& targets,
                                      const MetadataSnapshot& after, bool comparePixels,
                                      const JPEGDocument* parsedOutput = nullptr, const Removes& removes = {});

    // "System parser agrees": the image reader (exiv2, independent of our parsers) must read the
    // output's properties; when location is targeted or requested it must show no GPS and
    // `after` no coordinate; and exiv2 must list none of the targets it has a key for.
    static Check systemParserCheck(const QByteArray& output, const QSet<QString>& targets,
                                   const MetadataSnapshot& after, bool locationRequested);

    // "Document opens", then "Pages identical" when both files have the same page count (of the
    // first 60 pages, those whose drawing inputs differ in value drawn at 600 pixels and hashed, up
    // to the first that differs; every drawing done by `deadline`), "No earlier versions" (from
    // `after`) and "System parser agrees" (no targeted information key among the output's
    // attributes). Only a failed "Document opens" when the output is locked or either file does
    // not open.
    static QList<Check> pdfChecks(const QByteArray& original, const QByteArray& output, const MetadataSnapshot& after,
                                  const QSet<QString>& targets,
                                  QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFVerificationMilliseconds));

    // "Movie structure valid": the output parses as a box tree with a movie header and
    // top-level media data, its media data boxes equal the original's byte for byte, and every
    // chunk offset of every track still points at the bytes the original's pointed at. The output's
    // media, ranges of the original, are compared as ranges: a range laid where the original's
    // bytes were is those bytes, so a movie of any size is checked without reading its media.
    static Check movieCheck(const QByteArray& original, const SplicedBytes& output);
    // The same over `view`, the output with its ranges zeroed (SplicedBytes::viewWithRangesZeroed),
    // which verify has made already.
    static Check movieCheck(const QByteArray& original, const SplicedBytes& output, const QByteArray& view);
};

size_t qHash(const VerificationReport::Check& check, size_t seed = 0);
size_t qHash(const VerificationReport& report, size_t seed = 0);

} // namespace moltra
