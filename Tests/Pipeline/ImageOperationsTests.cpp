/*
 * Runs the engine's image operations on fixture bytes: removing chosen tags, re-encoding,
 * measuring, hashing pixels and building snapshots. The output of a rewrite goes back through
 * ImageSource, and for tag removal through MetadataSnapshot as well, so two views of the same
 * bytes have to agree. Failures are caught by thrownError and compared as optional values. The
 * tests share only the small fixture helpers and no mutable state, so their order does not matter.
 * One check also hands its output to ImageMagick and is skipped where that is not installed.
 */
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/Hashing.h"
#include "Moltra/Platform/ImageSource.h"

#include "Support/Support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::readFixture;
using test_support::thrownError;

namespace {

QByteArray image(const char* name) { return readFixture(QStringLiteral("image/") + QLatin1StringView(name)); }
QByteArray verification(const char* name) {
    return readFixture(QStringLiteral("verification/") + QLatin1StringView(name));
}

// Bytes without readable properties give an empty map, so contains() is false and value() is an
// invalid QVariant instead of a crash.
QVariantMap propertiesOf(const QByteArray& bytes) { return ImageSource(bytes).properties().value_or(QVariantMap{}); }

} // namespace

TEST(ImageIOCopy, RemovesEachTargetedTagAndNothingElse) {
    const QByteArray tiff = image("photo.tif");
    const QVariantMap before = propertiesOf(tiff);
    // The fixture must start with GPS data, or its absence after the removal below would prove
    // nothing.
    ASSERT_TRUE(before.contains(QStringLiteral("{GPS}")));
    // Identifiers in snapshot order, repeats included. The lists are compared whole, so a
    // reordered, added or lost field fails as surely as one that was not removed.
    const auto fieldsOf = [](const QByteArray& bytes) {
        QStringList out;
        for (const MetadataField& field : MetadataSnapshot::fromTIFF(bytes).fields)
            out.append(field.identifier);
        return out;
    };
    const QStringList all = fieldsOf(tiff);
    // Builds the expected list from the original one: the named identifiers go wherever they
    // occur, and the others keep their order.
    const auto without = [&](const QStringList& gone) {
        QStringList out = all;
        for (const QString& identifier : gone)
            out.removeAll(identifier);
        return out;
    };

    // One GPS field, the author: each goes alone, the camera, the date and the rest stay.
    const QByteArray withoutLatitude = KelvoEngine::imageIOCopy(tiff, {QStringLiteral("exif.gps.0002")});
    EXPECT_EQ(fieldsOf(withoutLatitude), without({"exif.gps.0002"}));
    // The whole dictionaries are compared, so a changed value is caught too, which the identifier
    // lists alone would miss.
    EXPECT_EQ(propertiesOf(withoutLatitude).value(QStringLiteral("{TIFF}")), before.value(QStringLiteral("{TIFF}")));
    EXPECT_EQ(propertiesOf(withoutLatitude).value(QStringLiteral("{Exif}")), before.value(QStringLiteral("{Exif}")));
    const QByteArray withoutAuthor = KelvoEngine::imageIOCopy(tiff, {QStringLiteral("exif.ifd0.013B")});
    EXPECT_EQ(fieldsOf(withoutAuthor), without({"exif.ifd0.013B"}));
    // The orientation sits in IFD0 beside the removed author entry, so it shows that a neighbour
    // in the same directory survives.
    EXPECT_EQ(propertiesOf(withoutAuthor).value(QStringLiteral("Orientation")),
              before.value(QStringLiteral("Orientation")));

    // Every GPS field: the directory goes with them, as the system reader sees.
    QSet<QString> gps;
    // Collected from the fixture's own snapshot, so the set covers the GPS fields it reports
    // without a list to maintain here.
    for (const QString& identifier : all) {
        if (identifier.startsWith(u"exif.gps."))
            gps.insert(identifier);
    }
    EXPECT_FALSE(propertiesOf(KelvoEngine::imageIOCopy(tiff, gps)).contains(QStringLiteral("{GPS}")));

    // Targets the file does not carry remove nothing.
    const QByteArray interoperability = KelvoEngine::imageIOCopy(
        tiff, {QStringLiteral("exif.interoperability.0001"), QStringLiteral("xmp.dc.creator")});
    // Compares what the reader reports, not the bytes, so a different file layout alone would not
    // fail this.
    EXPECT_EQ(propertiesOf(interoperability), before);

    // Removing metadata must not alter the picture: the hashes are taken from the decoded images.
    EXPECT_EQ(pixelHash(ImageSource(withoutLatitude).image()), pixelHash(ImageSource(tiff).image()));
}

TEST(ImageIOCopy, FailuresCarryTheirDetailSentence) {
    // The target set is empty, so these errors come from the input itself and not from a requested
    // removal.
    const auto failure = [](const QByteArray& bytes) {
        return thrownError<KelvoEngine::EngineError>([&] { KelvoEngine::imageIOCopy(bytes, {}); });
    };
    EXPECT_EQ(failure("not an image"),
              KelvoEngine::EngineError::rewriteFailed(KelvoEngine::EngineError::Detail::imageUnopenable));
    EXPECT_EQ(failure(image("photo.png")),
              KelvoEngine::EngineError::rewriteFailed(KelvoEngine::EngineError::Detail::noWriter));
    // A TIFF header over nothing: the reader knows the type, the writer cannot read it.
    const auto broken = failure(QByteArray("II*\0\x08\0\0\0\xFF\xFF", 10));
    ASSERT_TRUE(broken.has_value());
    // Only the kind and a non-empty description are fixed here; the exact detail is left open.
    EXPECT_EQ(broken->kind(), KelvoEngine::EngineError::Kind::rewriteFailed);
    EXPECT_FALSE(broken->localizedDescription().isEmpty());
}

TEST(Reencode, KeepsOnlyImageZeroAndTheOrientation) {
    const QByteArray jpeg = KelvoEngine::reencode(image("photo.jpg"), 0.9);
    const QVariantMap properties = propertiesOf(jpeg);
    EXPECT_EQ(ImageSource(jpeg).type(), ImageType::jpeg);
    // Orientation 6 stands for a quarter turn. It survives as a tag while the size stays 32 by 24,
    // the same size the PixelSize test expects of the source photo.
    EXPECT_EQ(properties.value(QStringLiteral("Orientation")).toInt(), 6);
    EXPECT_FALSE(properties.contains(QStringLiteral("{GPS}")));
    EXPECT_FALSE(properties.contains(QStringLiteral("{IPTC}")));
    EXPECT_EQ(ImageSource(jpeg).pixelSize(), QSize(32, 24));

    const QByteArray animated = verification("animated.webp");
    // Two frames must go in, or finding one afterwards would say nothing about dropping the rest.
    ASSERT_EQ(ImageSource(animated).count(), 2);
    const QByteArray still = KelvoEngine::reencode(animated, 1.0);
    EXPECT_EQ(ImageSource(still).type(), ImageType::webp);
    EXPECT_EQ(ImageSource(still).count(), 1);
    EXPECT_EQ(ImageSource(still).image().pixelColor(8, 6), QColor(Qt::red)); // the first frame

    // ImageMagick, a reader of its own, agrees that one frame is left.
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    // GTEST_SKIP leaves the test here, so checks that do not need ImageMagick belong above this
    // line.
    if (identify.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("still.webp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(still);
    // Closing flushes the buffered bytes to disk before the other process opens the file.
    file.close();
    QProcess process;
    // The format is printed once per frame. Two frames would give "16x12", a line break and
    // "16x12" again; trimmed() strips only the ends, so the comparison below would fail.
    process.start(identify, {QStringLiteral("-format"), QStringLiteral("%wx%h\n"), file.fileName()});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("16x12"));
}

TEST(Reencode, AnyFailureIsReencodingFailed) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("plain text"), image("photo.gif"), image("photo.dng")}) {
        // Labels a failure with the first eight bytes in hex; the label is blank for the empty
        // input.
        SCOPED_TRACE(bytes.left(8).toHex().toStdString());
        EXPECT_EQ(thrownError<KelvoEngine::EngineError>([&] { KelvoEngine::reencode(bytes, 0.9); }),
                  KelvoEngine::EngineError::reencodingFailed());
    }
}

TEST(PixelSize, OfImagesOnly) {
    EXPECT_EQ(KelvoEngine::pixelSize(image("photo.jpg")), QSize(32, 24));
    EXPECT_EQ(KelvoEngine::pixelSize(image("photo.heic")), QSize(32, 24));
    EXPECT_EQ(KelvoEngine::pixelSize(verification("size-100x81.png")), QSize(100, 81));
    // A movie, a PDF header and empty input give no value at all, neither an exception nor an
    // empty QSize.
    EXPECT_EQ(KelvoEngine::pixelSize(readFixture(QStringLiteral("quicktime/faststart.mov"))), std::nullopt);
    EXPECT_EQ(KelvoEngine::pixelSize(QByteArray("%PDF-1.4\n")), std::nullopt);
    EXPECT_EQ(KelvoEngine::pixelSize(QByteArray()), std::nullopt);
}

TEST(PixelHash, IsTheSHA256OfPremultipliedRGBA) {
    const QImage white = ImageSource(verification("white.png")).image();
    // One pixel means exactly four bytes are hashed. Opaque white is FF in each channel, so this
    // case cannot tell channel orders apart; the red one below can.
    ASSERT_EQ(white.size(), QSize(1, 1));
    EXPECT_EQ(KelvoEngine::pixelHash(white), Hashing::sha256Hex(QByteArray(4, '\xFF')));
    EXPECT_EQ(KelvoEngine::pixelHash(QImage()), std::nullopt);

    // Half-transparent red is stored premultiplied: 80 00 00 80.
    QImage translucent(1, 1, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 128));
    EXPECT_EQ(KelvoEngine::pixelHash(translucent), Hashing::sha256Hex(QByteArray("\x80\x00\x00\x80", 4)));
}

TEST(SnapshotByKind, EachKindItsOwnBuilder) {
    const QByteArray jpeg = image("photo.jpg");
    const MetadataSnapshot asJPEG = KelvoEngine::snapshot(jpeg, ContainerKind::jpeg);
    EXPECT_EQ(asJPEG.kind, ContainerKind::jpeg);
    EXPECT_EQ(asJPEG.capability, RemovalCapability::lossless);
    // The identifier prefix reveals which builder ran: "exif." here, "imageio." for the same bytes
    // passed as unknown below.
    EXPECT_TRUE(asJPEG.fields.first().identifier.startsWith(QLatin1StringView("exif.")));

    // Nothing checks that the kind fits the bytes: the same photo as unknown goes to the image reader.
    const MetadataSnapshot asUnknown = KelvoEngine::snapshot(jpeg, ContainerKind::unknown);
    EXPECT_EQ(asUnknown.kind, ContainerKind::unknown);
    EXPECT_EQ(asUnknown.capability, RemovalCapability::unsupported);
    EXPECT_TRUE(asUnknown.fields.first().identifier.startsWith(QLatin1StringView("imageio.")));
    EXPECT_TRUE(asUnknown.warnings.isEmpty());

    // RAW is protected whatever the bytes hold; its only warning is the builder's explanation.
    for (const QByteArray& bytes : {image("photo.dng"), jpeg, QByteArray("nothing")}) {
        const MetadataSnapshot raw = KelvoEngine::snapshot(bytes, ContainerKind::raw);
        EXPECT_EQ(raw.kind, ContainerKind::raw);
        EXPECT_EQ(raw.capability, RemovalCapability::protectedFormat);
        EXPECT_EQ(raw.warnings, QStringList{explanation(RemovalCapability::protectedFormat)});
        // The same bytes passed as unknown lose the protection, so it comes from the kind argument
        // and not from the content.
        EXPECT_EQ(KelvoEngine::snapshot(bytes, ContainerKind::unknown).capability, RemovalCapability::unsupported);
    }

    const struct {
        const char* fixture;
        ContainerKind kind;
    } kinds[] = {{"image/photo.png", ContainerKind::png},   {"image/photo.tif", ContainerKind::tiff},
                 {"image/photo.webp", ContainerKind::webp}, {"image/photo.gif", ContainerKind::gif},
                 {"image/photo.heic", ContainerKind::heif}, {"quicktime/faststart.mov", ContainerKind::quickTime}};
    for (const auto& row : kinds) {
        SCOPED_TRACE(row.fixture);
        const MetadataSnapshot snapshot = KelvoEngine::snapshot(readFixture(QLatin1StringView(row.fixture)), row.kind);
        EXPECT_EQ(snapshot.kind, row.kind);
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
        // The kind could simply be echoed from the argument; fields show that the builder really
        // read the fixture.
        EXPECT_FALSE(snapshot.fields.isEmpty());
    }
}

// Until the PDF reader is wired in, a PDF reads as one that could not be opened, which the
// engine refuses ("the PDF could not be opened") instead of rebuilding it unseen.
TEST(SnapshotByKind, PDFIsUnreadableForNow) {
    // Carries an author on purpose, so the empty field list below means the content was not read,
    // not that there was nothing to find.
    const QByteArray pdf("%PDF-1.4\n1 0 obj << /Author (Jane) >> endobj\n");
    const MetadataSnapshot snapshot = KelvoEngine::snapshot(pdf, ContainerKind::pdf);
    EXPECT_EQ(snapshot.kind, ContainerKind::pdf);
    EXPECT_EQ(snapshot.capability, RemovalCapability::unsupported);
    // No value, as opposed to zero pages: the count is unknown. The byte count is still filled in,
    // since it needs no parsing.
    EXPECT_EQ(snapshot.pageCount, std::nullopt);
    EXPECT_TRUE(snapshot.fields.isEmpty());
    EXPECT_EQ(snapshot.byteCount, pdf.size());
}
