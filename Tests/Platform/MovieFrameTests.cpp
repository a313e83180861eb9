#include "Moltra/Platform/MovieFrame.h"

#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace moltra;
using moltra::test_support::readFixture;

namespace {

QString fixturePath(const QString& relative) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/") + relative; }

bool isMostly(QRgb pixel, int red, int green, int blue) {
    return qAbs(qRed(pixel) - red) < 40 && qAbs(qGreen(pixel) - green) < 40 && qAbs(qBlue(pixel) - blue) < 40;
}

// The fixture's frame is red on its left and blue on its right, and its display matrix turns it a
// quarter turn counterclockwise: upright, blue is on top.
void expectUprightRotatedFixture(const QImage& image) {
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(256, 512));
    EXPECT_TRUE(isMostly(image.pixel(128, 20), 0, 0, 255)) << std::hex << image.pixel(128, 20);
    EXPECT_TRUE(isMostly(image.pixel(128, 490), 255, 0, 0)) << std::hex << image.pixel(128, 490);
}

} // namespace

TEST(MovieFrame, TheRotatedMovieComesOutUprightAndWithinTheSizeFromFileAndBytes) {
    expectUprightRotatedFixture(MovieFrame::fromFile(fixturePath(QStringLiteral("movieframe/rotated.mov")), 512));
    expectUprightRotatedFixture(MovieFrame::fromBytes(readFixture(QStringLiteral("movieframe/rotated.mov")), 512));
}

TEST(MovieFrame, SmallFramesAreNotEnlargedWhateverTheLayout) {
    for (const char* name : {"faststart.mov", "moov-at-end.mov", "fragmented.mp4"}) {
        SCOPED_TRACE(name);
        const QImage image =
            MovieFrame::fromBytes(readFixture(QStringLiteral("quicktime/") + QLatin1String(name)), 512);
        EXPECT_EQ(image.size(), QSize(32, 32));
    }
}

TEST(MovieFrame, NoPictureGivesANullImage) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"audio only", readFixture(QStringLiteral("movieframe/audio-only.mov"))},
        {"empty", QByteArray()},
        {"a JPEG", readFixture(QStringLiteral("image/photo.jpg"))},
        {"the movie's first half", readFixture(QStringLiteral("movieframe/rotated.mov")).left(1000)},
        {"no media data", readFixture(QStringLiteral("quicktime/faststart.mov")).left(600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(MovieFrame::fromBytes(c.bytes, 512).isNull());
    }
}

TEST(MovieFrame, AFrameOverThePixelBudgetIsRefused) {
    const QByteArray movie = readFixture(QStringLiteral("movieframe/rotated.mov"));
    const qint64 frameBytes = 640 * 320 * 4;
    EXPECT_FALSE(MovieFrame::fromBytes(movie, 512, frameBytes).isNull());
    EXPECT_TRUE(MovieFrame::fromBytes(movie, 512, frameBytes - 1).isNull());
}

TEST(MovieFrame, FramesHeldBackBeforeTheFirstPictureComeOutOfTheSameBudget) {
    // Each 32x32 frame fits a one-frame budget, but the decoder must make more than one before it
    // shows the first.
    const QByteArray movie = readFixture(QStringLiteral("movieframe/reordered.mov"));
    const qint64 frameBytes = 32 * 32 * 4;
    EXPECT_TRUE(MovieFrame::fromBytes(movie, 512, frameBytes).isNull());
    EXPECT_EQ(MovieFrame::fromBytes(movie, 512, 8 * frameBytes).size(), QSize(32, 32));
}

TEST(MovieFrame, OnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("movie.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading without a writer would block; it must not even be tried.
    EXPECT_TRUE(MovieFrame::fromFile(fifo, 512).isNull());
    EXPECT_TRUE(MovieFrame::fromFile(dir.path(), 512).isNull());
    EXPECT_TRUE(MovieFrame::fromFile(dir.filePath(QStringLiteral("missing.mov")), 512).isNull());
}
