// Files written by real tools (Tests/Fixtures/pngwebpgif/make-fixtures.sh): written back unchanged
// they are identical, and written without their metadata they keep every pixel and read cleanly.

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Hashing.h"

#include "ContainerBytes.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

// One hash over every frame, decoded without any colour or orientation handling.
QString pixelHash(const QByteArray& file) {
    // Takes the undecoded file bytes; the hash covers the rows of every frame in reading order, so
    // a changed, lost or reordered frame gives another result.
    QBuffer buffer;
    buffer.setData(file);
    QImageReader reader(&buffer);
    // Some fixtures carry an orientation or other EXIF that stripping removes. Applying it would
    // let the pixels differ before and after although the image data is the same.
    reader.setAutoTransform(false);
    QByteArray pixels;
    int frames = 0;
    QImage frame;
    while (reader.read(&frame)) {
        // One common format makes every pixel four bytes, so width times four is a whole row
        // whatever the file's own colour type or palette.
        frame = frame.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < frame.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(frame.constScanLine(y)), frame.width() * 4);
        ++frames;
        // Ends after the last frame of an animation, or after the only frame of a still image.
        if (!reader.canRead())
            break;
    }
    // A null string marks a file that gave no frame at all. The leading count, as in "3:" before
    // the hash, makes a lost frame visible in the failure message.
    return frames == 0 ? QString() : QString::number(frames) + ":" + Hashing::sha256Hex(pixels);
}

// exiftool's reading of a file: its warnings and its metadata tags (not file-system ones).
std::optional<QStringList> exiftoolTags(const QByteArray& file) {
    // No value means the tool is not installed or the temporary file could not be written; an
    // empty list means that it ran and printed nothing.
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return std::nullopt;
    // The tool reads from a path, so the bytes need a real file; the directory and the file go
    // away when this object leaves scope.
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("file")));
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return std::nullopt;
    // Closing flushes the buffered bytes to disk before the other process opens the file.
    out.close();
    QProcess process;
    // With -G1 each line starts with its group in brackets, -a keeps duplicate tags, and -validate
    // adds a verdict line that is there even when no listed tag is.
    process.start(exiftool, {"-a", "-G1", "-s", "-validate", "-warning", "-Artist", "-Make", "-Creator", "-Comment",
                             "-Author", "-Software", "-Title", "-ModifyDate", "-ICC_Profile", "-GPSLatitude",
                             "-XMPToolkit", out.fileName()});
    process.waitForFinished(30000);
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Collapses the padding that aligns the columns, so the verdict can be compared as "[ExifTool]
    // Validate : OK".
    for (QString& line : lines)
        line = line.simplified();
    return lines;
}

// The values exiftool reports for the people-revealing tags of a file.
std::optional<QStringList> exiftoolValues(const QString& path) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return std::nullopt;
    QProcess process;
    // -j prints a JSON array with one object per file, which keeps values apart from tag names
    // without splitting lines.
    process.start(exiftool, {"-j", "-G1", "-Author", "-Software", "-Comment", "-Creator", "-Artist", "-Make", "-Model",
                             "-Title", path});
    process.waitForFinished(30000);
    // Only one path is passed, so its object is the first. Output that is not JSON ends as an
    // empty object and so as an empty list, which the caller has to check for.
    const QJsonObject tags = QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject();
    QStringList values;
    // SourceFile is the path that exiftool adds to each object, not a tag of the file.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key() != QLatin1String("SourceFile"))
            values.append(it.value().toVariant().toString());
    return values;
}

// One file of the pngwebpgif folder with its two ways of being rewritten. Both functions take and
// return whole files, so the tests need not know which container they handle.
struct Fixture {
    const char* name;
    std::function<QByteArray(const QByteArray&)> roundTrip;
    std::function<QByteArray(const QByteArray&)> stripped;
};

// Built once and shared by the tests. The order matters: the pixel test picks the animated PNG by
// its index, 1.
const QList<Fixture>& fixtures() {
    static const QList<Fixture> list = [] {
        auto pngRoundTrip = [](const QByteArray& f) { return PNGDocument::parse(f).serialize(); };
        auto pngStripped = [](const QByteArray& f) {
            // Compared with the exact, case-sensitive chunk type. dSIG goes too, since a signature
            // over the file does not hold once other chunks are gone.
            static const QStringList metadata = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "tIME", "dSIG"};
            PNGDocument document = PNGDocument::parse(f);
            document.chunks.removeIf([](const PNGDocument::Chunk& c) { return metadata.contains(c.type); });
            return document.serialize();
        };
        auto webpRoundTrip = [](const QByteArray& f) { return RIFFDocument::parse(f).serialize(); };
        // RIFF chunk names are four bytes long, so the space at the end of "XMP " is part of the
        // name.
        auto webpStripped = [](const QByteArray& f) {
            return RIFFDocument::parse(f).removingChunks({"EXIF", "XMP ", "ICCP"}).serialize();
        };
        auto gifRoundTrip = [](const QByteArray& f) { return GIFDocument::parse(f).serialize(); };
        // strippedBlocks() gives the blocks to keep, and a new document is built around them for
        // writing.
        auto gifStripped = [](const QByteArray& f) {
            return GIFDocument{GIFDocument::parse(f).strippedBlocks()}.serialize();
        };
        return QList<Fixture>{
            {"text.png", pngRoundTrip, pngStripped},     {"animated.png", pngRoundTrip, pngStripped},
            {"lossy.webp", webpRoundTrip, webpStripped}, {"lossless.webp", webpRoundTrip, webpStripped},
            {"animated.gif", gifRoundTrip, gifStripped},
        };
    }();
    return list;
}

} // namespace

TEST(ImageContainerFixtures, WrittenBackUnchangedTheyAreIdentical) {
    for (const Fixture& fixture : fixtures()) {
        const QByteArray file = readFixture(QStringLiteral("pngwebpgif/") + fixture.name);
        // A fixture that could not be read stops here instead of being parsed as an empty file.
        ASSERT_FALSE(file.isEmpty()) << fixture.name;
        EXPECT_EQ(fixture.roundTrip(file), file) << fixture.name;
    }
}

TEST(ImageContainerFixtures, WrittenWithoutMetadataTheyKeepEveryPixel) {
    for (const Fixture& fixture : fixtures()) {
        const QByteArray file = readFixture(QStringLiteral("pngwebpgif/") + fixture.name);
        const QByteArray cleaned = fixture.stripped(file);
        // Strictly smaller, so a stripping function that removes nothing cannot pass on equal
        // pixels alone.
        EXPECT_LT(cleaned.size(), file.size()) << fixture.name;
        const QString before = pixelHash(file);
        // Two failed decodes would both give a null string and compare as equal.
        EXPECT_FALSE(before.isEmpty()) << fixture.name;
        EXPECT_EQ(pixelHash(cleaned), before) << fixture.name;
    }
    // The platform decoder shows only the first frame of an animated PNG: the other frames are
    // compared as chunks.
    const QByteArray animated = readFixture(QStringLiteral("pngwebpgif/animated.png"));
    // Keeps the animation control, frame control and frame data chunks in file order, so the
    // comparison also notices a changed order.
    auto animation = [](const QByteArray& file) {
        QList<PNGDocument::Chunk> chunks = PNGDocument::parse(file).chunks;
        chunks.removeIf(
            [](const PNGDocument::Chunk& c) { return c.type != "acTL" && c.type != "fcTL" && c.type != "fdAT"; });
        return chunks;
    };
    // One acTL, three fcTL and two fdAT chunks: the first of the three frames has its pixels in
    // the ordinary IDAT data, so only two need fdAT.
    EXPECT_EQ(animation(animated).size(), 1 + 3 + 2);
    EXPECT_EQ(animation(fixtures()[1].stripped(animated)), animation(animated));
}

TEST(ImageContainerFixtures, ExiftoolReadsTheCleanedFilesWithoutWarnings) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    for (const Fixture& fixture : fixtures()) {
        const QByteArray file = readFixture(QStringLiteral("pngwebpgif/") + fixture.name);
        const std::optional<QStringList> before = exiftoolTags(file);
        ASSERT_TRUE(before);
        // The verdict is one line by itself, so more than one means that exiftool found tags or
        // warnings to begin with.
        EXPECT_GT(before->size(), 1) << fixture.name << " carries metadata";
        const std::optional<QStringList> after = exiftoolTags(fixture.stripped(file));
        ASSERT_TRUE(after);
        // Comparing the whole list checks two things at once: a tag left behind or a warning would
        // each add a line.
        EXPECT_EQ(*after, QStringList({"[ExifTool] Validate : OK"}))
            << fixture.name << ": " << after->join(" | ").toStdString();
    }
}

TEST(ImageContainerFixtures, SnapshotsShowWhatExiftoolReports) {
    const QString folder = QStringLiteral(MOLTRA_FIXTURES_DIR "/pngwebpgif/");
    // Chooses the reader by file extension; whatever is neither PNG nor WebP is read as GIF.
    auto snapshotOf = [&](const QString& name) {
        const QByteArray file = readFixture(QStringLiteral("pngwebpgif/") + name);
        if (name.endsWith(".png"))
            return MetadataSnapshot::fromPNG(file);
        if (name.endsWith(".webp"))
            return MetadataSnapshot::fromWebP(file);
        return MetadataSnapshot::fromGIF(file);
    };
    auto ids = [](const MetadataSnapshot& s) {
        QStringList list;
        for (const MetadataField& f : s.fields)
            list.append(f.identifier);
        return list;
    };

    const MetadataSnapshot text = snapshotOf("text.png");
    EXPECT_EQ(text.capability, RemovalCapability::lossless);
    for (const char* id : {"exif.ifd0.013B", "png.text.Author", "png.text.Software", "png.text.Comment",
                           "png.text.XML:com.adobe.xmp", "png.tIME", "icc.profile"})
        EXPECT_TRUE(ids(text).contains(id)) << id;
    // Fields from the EXIF block come before those of the text chunks.
    EXPECT_LT(ids(text).indexOf("exif.ifd0.013B"), ids(text).indexOf("png.text.Author"));
    EXPECT_TRUE(text.warnings.isEmpty());

    const MetadataSnapshot animatedPNG = snapshotOf("animated.png");
    // The whole list is compared, so the animation chunks must not show up as fields.
    EXPECT_EQ(ids(animatedPNG), QStringList({"png.text.Title"}));
    EXPECT_EQ(animatedPNG.warnings.size(), 1);

    for (const char* name : {"lossy.webp", "lossless.webp"}) {
        const MetadataSnapshot webp = snapshotOf(name);
        EXPECT_EQ(webp.capability, RemovalCapability::lossless) << name;
        EXPECT_TRUE(webp.coordinate) << name;
        EXPECT_TRUE(webp.captureDate) << name;
        // The colour profile is listed last, after the EXIF and XMP fields.
        EXPECT_EQ(ids(webp).back(), "icc.profile") << name;
        EXPECT_TRUE(webp.warnings.isEmpty()) << name;
    }

    const MetadataSnapshot gif = snapshotOf("animated.gif");
    // The NETSCAPE2.0 extension holds the loop count of the animation. It is the only protected
    // field here; the other two of the three can be removed.
    QStringList protectedIds;
    for (const MetadataField& f : gif.fields)
        if (f.isProtected)
            protectedIds.append(f.identifier);
    EXPECT_EQ(protectedIds, QStringList({"gif.application.NETSCAPE2.0"}));
    EXPECT_EQ(gif.fields.size(), 3);

    // Skips only the comparison below; the checks above have already run without the tool.
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    for (const char* name : {"text.png", "animated.png", "lossy.webp", "lossless.webp", "animated.gif"}) {
        const MetadataSnapshot snapshot = snapshotOf(name);
        const std::optional<QStringList> values = exiftoolValues(folder + name);
        // An empty list would let the loop below pass without comparing anything.
        ASSERT_TRUE(values && !values->isEmpty()) << name;
        for (const QString& value : *values) {
            // The display value may hold more than exiftool's text, so containing it is enough,
            // and any field of the snapshot may be the one that shows it.
            const bool shown = std::any_of(snapshot.fields.cbegin(), snapshot.fields.cend(),
                                           [&](const MetadataField& f) { return f.displayValue.contains(value); });
            EXPECT_TRUE(shown) << name << ": " << value.toStdString();
        }
    }
}
