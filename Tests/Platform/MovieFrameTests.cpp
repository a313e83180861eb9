#include "Moltra/Platform/MovieFrame.h"

#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QTemporaryDir>
#include <QtEndian>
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

QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

QByteArray box(const char* type, const QByteArray& payload) {
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char* type, const QByteArray& payload) { return box(type, be32(0) + payload); }

// A Photo-JPEG movie whose one chunk repeats `jpeg` `samples` times: the sample table declares the
// count in a few bytes, whatever the file holds. `tracks` copies of the track.
QByteArray photoJPEGMovie(const QByteArray& jpeg, quint32 samples, int tracks) {
    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + be32(0) + QByteArray("qt  "));
    const QByteArray mdat = box("mdat", jpeg);
    const QByteArray matrix =
        be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x40000000);
    const QByteArray entry =
        box("jpeg", QByteArray(6, '\0') + QByteArray::fromHex("0001") + QByteArray(16, '\0')
                        + QByteArray::fromHex("00100010") + be32(0x480000) + be32(0x480000) + be32(0)
                        + QByteArray::fromHex("0001") + QByteArray(32, '\0') + QByteArray::fromHex("0018ffff"));
    const QByteArray stbl =
        box("stbl", fullBox("stsd", be32(1) + entry) + fullBox("stts", be32(1) + be32(samples) + be32(1))
                        + fullBox("stsc", be32(1) + be32(1) + be32(samples) + be32(1))
                        + fullBox("stsz", be32(quint32(jpeg.size())) + be32(samples))
                        + fullBox("stco", be32(1) + be32(quint32(ftyp.size() + 8))));
    const QByteArray mdia =
        box("mdia", fullBox("mdhd", be32(0) + be32(0) + be32(1000) + be32(samples) + be32(0))
                        + fullBox("hdlr", be32(0) + QByteArray("vide") + QByteArray(13, '\0')) + box("minf", stbl));
    QByteArray traks;
    for (int i = 1; i <= tracks; ++i)
        traks += box("trak", box("tkhd", be32(3) + be32(0) + be32(0) + be32(quint32(i)) + be32(0) + be32(1)
                                             + QByteArray(16, '\0') + matrix + be32(0) + be32(0))
                                 + mdia);
    const QByteArray mvhd =
        fullBox("mvhd", be32(0) + be32(0) + be32(1000) + be32(1) + be32(0x10000) + QByteArray::fromHex("0100")
                            + QByteArray(10, '\0') + matrix + QByteArray(24, '\0') + be32(quint32(tracks + 1)));
    return ftyp + mdat + box("moov", mvhd + traks);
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
