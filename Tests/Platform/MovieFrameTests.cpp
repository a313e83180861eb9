#include "Moltra/Platform/MovieFrame.h"

#include "Moltra/Platform/MovieFrameTesting.h"
#include "Support/FileTestSupport.h"
#include "Support/PhotoJPEGMovie.h"
#include "Support/Support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace moltra;
using moltra::test_support::photoJPEGMovie;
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

// A sample table, or a track list, declared in a few bytes must not make the demuxer build an
// index of gigabytes: each track's index is bounded, and so is the number of tracks.
TEST(MovieFrame, DeclaredSampleAndTrackCountsAreBounded) {
    const QByteArray jpeg = readFixture(QStringLiteral("image/photo.jpg"));
    const QSize jpegSize = QImage::fromData(jpeg).size();
    const struct {
        const char* name;
        quint32 samples;
        int tracks;
        bool picture;
    } cases[] = {
        {"one sample", 1, 1, true},
        {"a few tracks", 1, 8, true},
        {"an index over the allocation bound", quint32(limits::maxMovieFrameAllocationBytes / 24 + 1), 1, false},
        {"more tracks than allowed", 1, limits::maxMovieFrameStreams + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = MovieFrame::fromBytes(photoJPEGMovie(jpeg, c.samples, c.tracks), 512);
        EXPECT_EQ(image.size(), c.picture ? jpegSize : QSize(0, 0));
    }
}

// swscale writes whole SIMD blocks: straight into a picture of exactly its rows, a width that is
// not a multiple of 16 pixels wrote past the end. The rows are followed (and preceded) by guard
// bytes, since the sanitizers cannot see into the system's uninstrumented conversion library.
TEST(MovieFrameConversion, WritesOnlyThePictureRowsAtEveryWidth) {
    QList<QSize> sizes;
    for (int width = 1; width <= 64; ++width)
        for (int height : {2, 7})
            sizes.append(QSize(width, height));
    sizes += {QSize(216, 384), QSize(250, 250), QSize(300, 200)};
    constexpr qsizetype guard = 256;
    constexpr uchar untouched = 0xA5;
    // What decoders give: 8-bit 4:2:0 limited and full range, 10-bit 4:2:0 (phone HEVC), NV12.
    for (const char* format : {"yuv420p", "yuvj420p", "yuv420p10le", "nv12"}) {
        for (const QSize size : std::as_const(sizes)) {
            SCOPED_TRACE(testing::Message() << format << " " << size.width() << "x" << size.height());
            const qsizetype row = qsizetype(size.width()) * 4;
            QByteArray buffer(guard + row * size.height() + guard, char(untouched));
            auto* picture = reinterpret_cast<uchar*>(buffer.data()) + guard;
            ASSERT_TRUE(MovieFrameTesting::convertSyntheticFrame(size, format, picture, row));
            const auto spoiled = [&](qsizetype from, qsizetype to) {
                return std::any_of(buffer.cbegin() + from, buffer.cbegin() + to,
                                   [](char byte) { return uchar(byte) != untouched; });
            };
            EXPECT_FALSE(spoiled(0, guard)) << "written before the picture";
            EXPECT_FALSE(spoiled(buffer.size() - guard, buffer.size())) << "written after the picture";
            // Every pixel written, opaque.
            qsizetype unwritten = 0;
            for (qsizetype alpha = 3; alpha < row * size.height(); alpha += 4)
                unwritten += picture[alpha] != 0xFF;
            EXPECT_EQ(unwritten, 0);
        }
    }
}
