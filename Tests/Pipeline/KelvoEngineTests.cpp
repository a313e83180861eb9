#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace moltra;
using test_support::readFixture;
using test_support::thrownError;
using EngineError = KelvoEngine::EngineError;
using Kind = EngineError::Kind;

namespace {

QByteArray fixture(const char* path) {
    const QByteArray bytes = readFixture(QString::fromLatin1(path));
    EXPECT_FALSE(bytes.isEmpty()) << path;
    return bytes;
}

KelvoEngine::Options reencoding(bool allowed) {
    KelvoEngine::Options options;
    options.allowReencoding = allowed;
    return options;
}

KelvoPlan presetPlan(KelvoPlan::Preset preset) { return plan(preset); }

std::optional<EngineError> cleanError(const QByteArray& data, ContainerKind kind, const KelvoPlan& plan,
                                      bool allowReencoding) {
    return thrownError<EngineError>([&] { KelvoEngine::clean(data, kind, plan, reencoding(allowReencoding)); });
}

QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList out;
    for (const MetadataField& field : fields)
        out.append(field.identifier);
    return out;
}

QStringList checkNames(const VerificationReport& report) {
    QStringList out;
    for (const VerificationReport::Check& check : report.checks)
        out.append(check.name);
    return out;
}

// A movie whose first box is shorter than a box header: its structure cannot be read, but nothing
// says it was cut short.
QByteArray unreadableMovie() { return QByteArray("\0\0\0\x04moov\0\0\0\0", 12); }

// A JPEG that ends in a comment segment after its scan, cut short: its structure does not parse,
// but decoders draw the scan whole, so it can be re-encoded.
QByteArray jpegCutAfterItsScan() {
    return fixture("image/photo.jpg").chopped(2)
           + QByteArray("\xFF\xFE\0\x40"
                        "cut",
                        7);
}

// camera.jpg with its components named R, G and B: only its JFIF header makes decoders read it
// as YCbCr, so a rewrite that drops the header changes every pixel.
QByteArray rgbNamedCamera() {
    QByteArray jpeg = fixture("exif/camera.jpg");
    // The last frame and scan headers: the first ones belong to the EXIF thumbnail.
    const qsizetype frame = jpeg.lastIndexOf("\xFF\xC0");
    const qsizetype scan = jpeg.lastIndexOf("\xFF\xDA");
    EXPECT_GT(frame, 0);
    EXPECT_GT(scan, frame);
    for (int i = 0; i < 3; ++i) {
        jpeg[frame + 10 + 3 * i] = "RGB"[i];
        jpeg[scan + 5 + 2 * i] = "RGB"[i];
    }
    return jpeg;
}

// gps-left.jpg with the last IFD0 entry retagged as SubIFDs: exiv2 still reads the position, our
// parser shows the block as one opaque field.
QByteArray opaquePosition() {
    QByteArray jpeg = fixture("verification/gps-left.jpg");
    const qsizetype tiff = jpeg.indexOf(QByteArrayView("Exif\0\0", 6)) + 6;
    const qsizetype ifd0 = tiff + loadUInt32BE(jpeg.constData() + tiff + 4);
    const qsizetype lastEntry = ifd0 + 2 + 12 * (loadUInt16BE(jpeg.constData() + ifd0) - 2);
    EXPECT_EQ(loadUInt16BE(jpeg.constData() + lastEntry), 0x0213);
    jpeg[lastEntry] = char(0x01);
    jpeg[lastEntry + 1] = char(0x4A);
    return jpeg;
}

} // namespace

TEST(KelvoEngineClean, NothingTargetedGivesTheOriginalBytesAndOneCheck) {
    const QByteArray jpeg = fixture("exif/camera.jpg");
    const KelvoEngine::Product product =
        KelvoEngine::clean(jpeg, ContainerKind::jpeg, presetPlan(KelvoPlan::Preset::custom), {});
    EXPECT_EQ(product.data.constData(), jpeg.constData()); // handed back, not copied
    EXPECT_EQ(product.strategy, KelvoStrategy::containerSurgery);
    EXPECT_EQ(product.before.byteCount, jpeg.size());
    EXPECT_EQ(product.before.pixelWidth, 24);
    EXPECT_EQ(product.before.pixelHeight, 16);
    EXPECT_EQ(identifiers(product.after.fields), identifiers(product.before.fields));
    EXPECT_EQ(product.after.byteCount, product.before.byteCount);
    EXPECT_TRUE(product.removedFields.isEmpty());
    EXPECT_TRUE(product.retainedFields.isEmpty());
    EXPECT_EQ(product.verification.checks,
              (QList<VerificationReport::Check>{
                  {"Nothing to remove", true, "This file contains none of the metadata the plan targets."}}));

    // A false override for every field targets nothing either.
    KelvoPlan keepAll = presetPlan(KelvoPlan::Preset::everything);
    for (const MetadataField& field : product.before.fields)
        keepAll.fieldOverrides.insert(field.identifier, false);
    EXPECT_EQ(KelvoEngine::clean(jpeg, ContainerKind::jpeg, keepAll, {}).verification, product.verification);
}

TEST(KelvoEngineClean, AJPEGLosesWhatThePlanTargetsAndKeepsItsRotation) {
    const QByteArray jpeg = fixture("exif/camera.jpg");
    const QByteArray untouched = jpeg;
    const KelvoEngine::Product product =
        KelvoEngine::clean(jpeg, ContainerKind::jpeg, presetPlan(KelvoPlan::Preset::everything), {});
    EXPECT_EQ(jpeg, untouched);
    EXPECT_EQ(product.strategy, KelvoStrategy::containerSurgery);
    EXPECT_TRUE(product.verification.passed());
    EXPECT_EQ(checkNames(product.verification),
              (QStringList{"Image decodes", "Dimensions unchanged", "Pixels identical", "Metadata removed",
                           "System parser agrees"}));
    EXPECT_EQ(product.after.byteCount, product.data.size());
    EXPECT_FALSE(product.after.coordinate);
    const QStringList removed = identifiers(product.removedFields);
    EXPECT_TRUE(removed.contains("exif.ifd0.013B"));
    EXPECT_TRUE(removed.contains("exif.gps.0002"));
    EXPECT_FALSE(removed.contains("exif.ifd0.0112"));
    for (const MetadataField& field : product.removedFields)
        EXPECT_FALSE(identifiers(product.after.fields).contains(field.identifier)) << field.identifier.toStdString();
    ASSERT_EQ(product.retainedFields.size(), 1);
    EXPECT_EQ(product.retainedFields[0].field.identifier, "exif.ifd0.0112");
    EXPECT_EQ(product.retainedFields[0].field.displayValue, "6");
}

TEST(KelvoEngineClean, RefusalsComeBeforeAnyTargetIsWorkedOut) {
    const KelvoPlan nothing = presetPlan(KelvoPlan::Preset::custom);
    const KelvoPlan everything = presetPlan(KelvoPlan::Preset::everything);
    struct Case {
        const char* name;
        QByteArray data;
        ContainerKind kind;
        KelvoPlan plan;
        bool allowReencoding;
        EngineError expected;
    };
    const QByteArray truncatedMovie = fixture("quicktime/faststart.mov").first(600);
    const EngineError cutMovie = EngineError::damaged(
        "This file is damaged or incomplete: it ends at byte 600, in the middle of its movie header (the “moov” box).");
    const QList<Case> cases = {
        {"camera RAW, even with nothing targeted", fixture("image/photo.dng"), ContainerKind::raw, nothing, true,
         EngineError::protectedFormat()},
        {"a PDF that could not be read", "%PDF-1.4\n%%EOF\n", ContainerKind::pdf, everything, true,
         EngineError::rewriteFailed(EngineError::Detail::pdfUnreadable)},
        {"unknown bytes that are no image", "plain text, no picture", ContainerKind::unknown, everything, true,
         EngineError::rewriteFailed(EngineError::Detail::imageUnopenable)},
        {"an image of unknown kind, re-encoding off", fixture("image/photo.png"), ContainerKind::unknown, everything,
         false, EngineError::reencodingRequired()},
        {"a movie whose header box is shorter than a box", unreadableMovie(), ContainerKind::quickTime, everything,
         true, EngineError::rewriteFailed(EngineError::Detail::movieUnreadable)},
        {"the same under a plan that removes only the location", unreadableMovie(), ContainerKind::quickTime,
         presetPlan(KelvoPlan::Preset::locationOnly), false,
         EngineError::rewriteFailed(EngineError::Detail::movieUnreadable)},
        {"a movie cut inside its header, even with nothing targeted", truncatedMovie, ContainerKind::quickTime, nothing,
         true, cutMovie},
        {"a JPEG whose container cannot be read, re-encoding off", jpegCutAfterItsScan(), ContainerKind::jpeg,
         presetPlan(KelvoPlan::Preset::shareSafely), false, EngineError::reencodingRequired()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanError(c.data, c.kind, c.plan, c.allowReencoding), c.expected);
    }
    EXPECT_EQ(EngineError::rewriteFailed(EngineError::Detail::movieUnreadable).localizedDescription(),
              "The file could not be rewritten: the movie's structure could not be read");
}

TEST(KelvoEngineClean, FilesThatWereNeverReadAreCleanOnlyUnderAnEmptyPlan) {
    const KelvoPlan nothing = presetPlan(KelvoPlan::Preset::custom);
    KelvoPlan oneOverride = nothing;
    oneOverride.fieldOverrides.insert("imageio.anything", false);
    for (const QByteArray& data : {unreadableMovie(), QByteArray("no picture")}) {
        const ContainerKind kind = data == unreadableMovie() ? ContainerKind::quickTime : ContainerKind::unknown;
        for (const KelvoPlan& plan : {nothing, oneOverride}) {
            const KelvoEngine::Product product = KelvoEngine::clean(data, kind, plan, {});
            EXPECT_EQ(product.contents().joined(), data);
            EXPECT_FALSE(product.before.pixelWidth);
            EXPECT_EQ(product.verification.checks.size(), 1);
        }
    }
}

TEST(KelvoEngineClean, UnreadableImagesAreReencodedWhenAllowed) {
    struct Case {
        const char* name;
        QByteArray data;
        ContainerKind kind;
    };
    QByteArray damagedPNG = fixture("image/photo.png");
    damagedPNG[175] = char(damagedPNG[175] ^ 0xFF); // the first text chunk's checksum
    const QList<Case> cases = {
        {"a PNG read as an image of no known kind", fixture("image/photo.png"), ContainerKind::unknown},
        {"a PNG whose chunks cannot be read", damagedPNG, ContainerKind::png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ImageSource(c.data).isValid());
        const KelvoEngine::Product product =
            KelvoEngine::clean(c.data, c.kind, presetPlan(KelvoPlan::Preset::shareSafely), reencoding(true));
        EXPECT_EQ(product.strategy, KelvoStrategy::reencode);
        EXPECT_NE(product.data, c.data);
        EXPECT_TRUE(product.verification.passed());
        EXPECT_FALSE(checkNames(product.verification).contains("Pixels identical"));
        EXPECT_EQ(product.before.byteCount, c.data.size());
        EXPECT_EQ(product.after.byteCount, product.data.size());
    }
}

// A rewrite that changes the pixels fails verification; only a user who allows it gets the photo
// re-encoded, and the rotation the rewrite kept is still reported.
TEST(KelvoEngineClean, ARewriteThatFailsVerificationIsReencodedOnlyWhenAllowed) {
    const QByteArray jpeg = rgbNamedCamera();
    const KelvoPlan everything = presetPlan(KelvoPlan::Preset::everything);
    const std::optional<EngineError> refused = cleanError(jpeg, ContainerKind::jpeg, everything, false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              EngineError::verificationFailed({"The decoded image does not match the original pixel-for-pixel."}));

    const KelvoEngine::Product product = KelvoEngine::clean(jpeg, ContainerKind::jpeg, everything, reencoding(true));
    EXPECT_EQ(product.strategy, KelvoStrategy::reencode);
    EXPECT_TRUE(product.verification.passed());
    EXPECT_FALSE(checkNames(product.verification).contains("Pixels identical"));
    EXPECT_EQ(ImageSource(product.data).orientation(), 6);
    ASSERT_EQ(product.retainedFields.size(), 1);
    EXPECT_EQ(product.retainedFields[0].field.identifier, "exif.ifd0.0112");
    EXPECT_TRUE(identifiers(product.removedFields).contains("exif.gps.0002"));
    EXPECT_FALSE(product.after.coordinate);
}

// A position that our parsers miss but exiv2 reads: a PNG's EXIF kept in an old-style text chunk,
// and an EXIF block our parser can read only as one opaque field.
TEST(KelvoEngineClean, APositionOurParsersMissIsNeverCalledClean) {
    struct Case {
        const char* name;
        QByteArray data;
        ContainerKind kind;
    };
    const QList<Case> cases = {
        {"raw profile text chunk", fixture("verification/raw-profile.png"), ContainerKind::png},
        {"opaque EXIF block", opaquePosition(), ContainerKind::jpeg},
    };
    const KelvoPlan locationOnly = presetPlan(KelvoPlan::Preset::locationOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(KelvoEngine::snapshot(c.data, c.kind).coordinate);
        EXPECT_EQ(cleanError(c.data, c.kind, locationOnly, false),
                  EngineError::verificationFailed({"Cross-check failed: the system still reports GPS data."}));

        const KelvoEngine::Product product = KelvoEngine::clean(c.data, c.kind, locationOnly, reencoding(true));
        EXPECT_EQ(product.strategy, KelvoStrategy::reencode);
        EXPECT_TRUE(product.verification.passed());
        EXPECT_FALSE(ImageSource(product.data).properties()->contains("{GPS}"));

        // A plan that leaves the location alone has nothing to do here.
        EXPECT_EQ(KelvoEngine::clean(c.data, c.kind, presetPlan(KelvoPlan::Preset::custom), {}).data, c.data);
    }
    // Under a plan with other targets the rewrite itself is cross-checked for the position.
    EXPECT_EQ(cleanError(opaquePosition(), ContainerKind::jpeg, presetPlan(KelvoPlan::Preset::everything), false),
              std::nullopt); // the opaque block is a field of its own and goes
}

// A location field the user chose to keep is not a position left behind.
TEST(KelvoEngineClean, ALocationFieldKeptByOverrideIsNoFailure) {
    const QByteArray jpeg = fixture("exif/camera.jpg");
    KelvoPlan plan = presetPlan(KelvoPlan::Preset::shareSafely);
    for (const MetadataField& field : KelvoEngine::snapshot(jpeg, ContainerKind::jpeg).fields) {
        if (field.category == MetadataCategory::location)
            plan.fieldOverrides.insert(field.identifier, false);
    }
    const KelvoEngine::Product product = KelvoEngine::clean(jpeg, ContainerKind::jpeg, plan, {});
    EXPECT_TRUE(product.verification.passed());
    EXPECT_TRUE(product.after.coordinate);
    EXPECT_TRUE(identifiers(product.removedFields).contains("exif.ifd0.013B"));
}

TEST(KelvoEngineClean, MoviesAreNeverReencoded) {
    const QByteArray movie = fixture("quicktime/faststart.mov");
    const KelvoEngine::Product product = KelvoEngine::clean(
        movie, ContainerKind::quickTime, presetPlan(KelvoPlan::Preset::everything), reencoding(true));
    EXPECT_EQ(product.strategy, KelvoStrategy::containerSurgery);
    EXPECT_FALSE(product.before.pixelWidth);
    EXPECT_FALSE(product.after.pixelWidth);
    EXPECT_EQ(checkNames(product.verification), (QStringList{"Movie structure valid", "Metadata removed"}));
    EXPECT_FALSE(product.removedFields.isEmpty());
}

// A movie whose media data is not a top-level box fails the movie check after its rewrite; a
// movie is never re-encoded, so that is the end of it even with leave to re-encode.
TEST(KelvoEngineClean, AMovieThatFailsVerificationFailsEvenWithLeaveToReencode) {
    QByteArray movie = fixture("quicktime/moov-at-end.mov");
    const qsizetype media = movie.indexOf("mdat");
    ASSERT_GT(media, 0);
    movie.replace(media, 4, "free");
    EXPECT_EQ(cleanError(movie, ContainerKind::quickTime, presetPlan(KelvoPlan::Preset::everything), true),
              EngineError::verificationFailed({"The rewritten movie is missing its media data."}));
}

// The snapshot of a TIFF offers for removal only what the lossless copy can remove, so a clean
// never fails on, or reports as removed, a tag the copy keeps.
TEST(KelvoEngineClean, ATIFFSnapshotOffersOnlyWhatTheCopyRemoves) {
    KelvoPlan all;
    for (MetadataCategory category : allCases<MetadataCategory>())
        all.categories.insert(category);
    for (const char* path : {"image/photo.tif", "tiff/image-tags.tif", "tiff/blocks.tif"}) {
        SCOPED_TRACE(path);
        const QByteArray tiff = fixture(path);
        const MetadataSnapshot before = KelvoEngine::snapshot(tiff, ContainerKind::tiff);
        const QSet<QString> targets = all.fieldsToRemove(before);
        EXPECT_TRUE(targets.contains("exif.ifd0.010F"));
        const MetadataSnapshot after =
            KelvoEngine::snapshot(KelvoEngine::imageIOCopy(tiff, targets), ContainerKind::tiff);
        for (const MetadataField& field : after.fields) {
            EXPECT_FALSE(targets.contains(field.identifier)) << field.identifier.toStdString();
            EXPECT_TRUE(field.isProtected) << field.identifier.toStdString();
        }
        const KelvoEngine::Product product = KelvoEngine::clean(tiff, ContainerKind::tiff, all, {});
        EXPECT_EQ(product.strategy, KelvoStrategy::imageIOLosslessCopy);
        EXPECT_TRUE(product.verification.passed());
    }
    // Fill order, page number, predictor, white point, chromaticities, halftone hints, printer.
    const MetadataSnapshot tags = KelvoEngine::snapshot(fixture("tiff/image-tags.tif"), ContainerKind::tiff);
    QStringList kept;
    for (const MetadataField& field : tags.fields) {
        if (field.isProtected && field.identifier.startsWith("exif.ifd0."))
            kept.append(field.identifier.sliced(10));
    }
    for (const char* tag : {"010A", "0129", "013D", "013E", "013F", "0141", "0151"})
        EXPECT_TRUE(kept.contains(tag)) << tag;
}

TEST(KelvoEngineClean, AGIFColourProfileGoesOnlyWhenTargeted) {
    const QByteArray gif = fixture("pngwebpgif/icc.gif");
    KelvoPlan colour;
    colour.categories = {MetadataCategory::colorProfile};
    const KelvoEngine::Product profileOnly = KelvoEngine::clean(gif, ContainerKind::gif, colour, {});
    EXPECT_EQ(identifiers(profileOnly.removedFields), QStringList{"icc.profile"});
    EXPECT_TRUE(profileOnly.verification.passed());

    const KelvoEngine::Product everything =
        KelvoEngine::clean(gif, ContainerKind::gif, presetPlan(KelvoPlan::Preset::everything), {});
    EXPECT_FALSE(everything.removedFields.isEmpty());
    EXPECT_TRUE(identifiers(everything.after.fields).contains("icc.profile"));
}

// A movie reaches the engine mapped from its file: the snapshots, the rewrite and the verification
// read its header boxes and never its media, which comes out as ranges of the input. A media page
// read would show here: the file is cut short behind the mapping, so such a page faults.
TEST(KelvoEngineClean, AMovieIsCleanedWithoutReadingItsMedia) {
    QByteArray movie = fixture("quicktime/faststart.mov");
    const ISOBMFFDocument::Box media = ISOBMFFDocument(movie).boxes.last();
    ASSERT_EQ(media.type, u"mdat");
    const qint64 extra = 1 << 20;
    QByteArray size;
    appendUInt32BE(size, quint32(media.sourceRange->length() + extra));
    movie.replace(media.sourceRange->lower, 4, size);
    movie.append(QByteArray(extra, 'm'));

    QTemporaryDir dir;
    const QString path = dir.filePath("movie.mov");
    ASSERT_TRUE(test_support::writeFile(path, movie));
    const FileSystem::Contents read = FileSystem::readWhole(path, [](QByteArrayView) { return true; });
    ASSERT_TRUE(read.mapping);
    const qint64 page = 4096;
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), (*media.sourcePayloadStart / page + 1) * page), 0);

    const KelvoEngine::Product product =
        KelvoEngine::clean(read.bytes, ContainerKind::quickTime, presetPlan(KelvoPlan::Preset::everything), {});
    EXPECT_FALSE(read.mapping->faulted());
    EXPECT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
    EXPECT_FALSE(product.removedFields.isEmpty());
    EXPECT_TRUE(product.data.isEmpty());
    ASSERT_TRUE(product.spliced);
    const SplicedBytes::Piece& last = product.spliced->pieces().last();
    EXPECT_EQ(std::pair(last.sourceOffset, last.length),
              std::pair(*media.sourcePayloadStart, media.payload.size() + extra));
    EXPECT_EQ(product.after.byteCount, product.spliced->size());

    // Nothing to remove: the whole input, as one range.
    const KelvoEngine::Product untouched =
        KelvoEngine::clean(read.bytes, ContainerKind::quickTime, presetPlan(KelvoPlan::Preset::custom), {});
    EXPECT_FALSE(read.mapping->faulted());
    ASSERT_TRUE(untouched.spliced);
    EXPECT_TRUE(untouched.spliced->isSource());
    EXPECT_EQ(untouched.spliced->pieces().size(), 1);
}

// Every removed field is either one the plan targeted, counted in "Metadata removed", or one that
// went with what held it: a thumbnail's directory, an EXIF block's pointers, a movie's item list.
TEST(KelvoEngineClean, RemovedFieldsAreTheTargetedOnesAndThoseThatWentAlongside) {
    struct Case {
        const char* path;
        ContainerKind kind;
        KelvoPlan::Preset preset;
        QStringList alongside;
    };
    const QStringList thumbnail{"exif.ifd1.0103", "exif.ifd1.011A", "exif.ifd1.011B",
                                "exif.ifd1.0128", "exif.ifd1.0201", "exif.ifd1.0202"};
    const Case cases[] = {
        {"exif/camera.jpg", ContainerKind::jpeg, KelvoPlan::Preset::shareSafely, thumbnail},
        {"exif/camera.jpg", ContainerKind::jpeg, KelvoPlan::Preset::locationOnly, {}},
        {"identity/album-artist.mp4", ContainerKind::quickTime, KelvoPlan::Preset::shareSafely, {"qt.udta.meta"}},
        {"image/photo.tif", ContainerKind::tiff, KelvoPlan::Preset::everything, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const KelvoEngine::Product product = KelvoEngine::clean(fixture(c.path), c.kind, presetPlan(c.preset), {});
        EXPECT_EQ(identifiers(product.removedAlongside), c.alongside);
        for (const MetadataField& field : product.removedAlongside)
            EXPECT_TRUE(identifiers(product.removedFields).contains(field.identifier));
        const qsizetype targeted = product.removedFields.size() - product.removedAlongside.size();
        const auto check = std::find_if(product.verification.checks.begin(), product.verification.checks.end(),
                                        [](const auto& shown) { return shown.name == "Metadata removed"; });
        ASSERT_NE(check, product.verification.checks.end());
        EXPECT_EQ(check->detail, QStringLiteral("None of the %1 targeted fields remain in the output.").arg(targeted));
    }
}
