// Files written by real tools (Tests/Fixtures/pngwebpgif/make-fixtures.sh): written back unchanged
// they are identical, and written without their metadata they keep every pixel and read cleanly.

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Platform/Hashing.h"

#include "ContainerBytes.h"

#include <QBuffer>
#include <QImageReader>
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
    QBuffer buffer;
    buffer.setData(file);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QByteArray pixels;
    int frames = 0;
    QImage frame;
    while (reader.read(&frame)) {
        frame = frame.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < frame.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(frame.constScanLine(y)), frame.width() * 4);
        ++frames;
        if (!reader.canRead())
            break;
    }
    return frames == 0 ? QString() : QString::number(frames) + ":" + Hashing::sha256Hex(pixels);
}

// exiftool's reading of a file: its warnings and its metadata tags (not file-system ones).
std::optional<QStringList> exiftoolTags(const QByteArray& file) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("file")));
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return std::nullopt;
    out.close();
    QProcess process;
    process.start(exiftool, {"-a", "-G1", "-s", "-validate", "-warning", "-Artist", "-Make", "-Creator", "-Comment",
                             "-Author", "-Software", "-Title", "-ModifyDate", "-ICC_Profile", "-GPSLatitude",
                             "-XMPToolkit", out.fileName()});
    process.waitForFinished(30000);
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.simplified();
    return lines;
}

struct Fixture {
    const char* name;
    std::function<QByteArray(const QByteArray&)> roundTrip;
    std::function<QByteArray(const QByteArray&)> stripped;
};

const QList<Fixture>& fixtures() {
    static const QList<Fixture> list = [] {
        auto pngRoundTrip = [](const QByteArray& f) { return PNGDocument::parse(f).serialize(); };
        auto pngStripped = [](const QByteArray& f) {
            static const QStringList metadata = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "tIME", "dSIG"};
            PNGDocument document = PNGDocument::parse(f);
            document.chunks.removeIf([](const PNGDocument::Chunk& c) { return metadata.contains(c.type); });
            return document.serialize();
        };
        auto webpRoundTrip = [](const QByteArray& f) { return RIFFDocument::parse(f).serialize(); };
        auto webpStripped = [](const QByteArray& f) {
            return RIFFDocument::parse(f).removingChunks({"EXIF", "XMP ", "ICCP"}).serialize();
        };
        auto gifRoundTrip = [](const QByteArray& f) { return GIFDocument::parse(f).serialize(); };
        auto gifStripped = [](const QByteArray& f) {
            return GIFDocument{GIFDocument::parse(f).strippedBlocks()}.serialize();
        };
        return QList<Fixture>{
            {"text.png", pngRoundTrip, pngStripped},
            {"animated.png", pngRoundTrip, pngStripped},
            {"lossy.webp", webpRoundTrip, webpStripped},
            {"lossless.webp", webpRoundTrip, webpStripped},
            {"animated.gif", gifRoundTrip, gifStripped},
        };
    }();
    return list;
}

} // namespace

TEST(ImageContainerFixtures, WrittenBackUnchangedTheyAreIdentical) {
    for (const Fixture& fixture : fixtures()) {
        const QByteArray file = readFixture(QStringLiteral("pngwebpgif/") + fixture.name);
        ASSERT_FALSE(file.isEmpty()) << fixture.name;
        EXPECT_EQ(fixture.roundTrip(file), file) << fixture.name;
    }
}

TEST(ImageContainerFixtures, WrittenWithoutMetadataTheyKeepEveryPixel) {
    for (const Fixture& fixture : fixtures()) {
        const QByteArray file = readFixture(QStringLiteral("pngwebpgif/") + fixture.name);
        const QByteArray cleaned = fixture.stripped(file);
        EXPECT_LT(cleaned.size(), file.size()) << fixture.name;
        const QString before = pixelHash(file);
        EXPECT_FALSE(before.isEmpty()) << fixture.name;
        EXPECT_EQ(pixelHash(cleaned), before) << fixture.name;
    }
    // The platform decoder shows only the first frame of an animated PNG: the other frames are
    // compared as chunks.
    const QByteArray animated = readFixture(QStringLiteral("pngwebpgif/animated.png"));
    auto animation = [](const QByteArray& file) {
        QList<PNGDocument::Chunk> chunks = PNGDocument::parse(file).chunks;
        chunks.removeIf([](const PNGDocument::Chunk& c) { return c.type != "acTL" && c.type != "fcTL" && c.type != "fdAT"; });
        return chunks;
    };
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
        EXPECT_GT(before->size(), 1) << fixture.name << " carries metadata";
        const std::optional<QStringList> after = exiftoolTags(fixture.stripped(file));
        ASSERT_TRUE(after);
        EXPECT_EQ(*after, QStringList({"[ExifTool] Validate : OK"})) << fixture.name << ": " << after->join(" | ").toStdString();
    }
}
