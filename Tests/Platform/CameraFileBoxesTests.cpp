// LibRaw's CR3 reader goes round for ever on a box it cannot step over, so a file built of boxes is
// walked by our own reader before LibRaw is given it.

#include "Moltra/Platform/ImageBackends.h"
#include "Support/PhotoJPEGMovie.h"
#include "Support/ReproducerFiles.h"
#include "Support/Support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;
using photo_jpeg_movie::be32;
using photo_jpeg_movie::box;

namespace {

// High half first, as box sizes are big-endian: 272 becomes 00 00 00 00 00 00 01 10.
QByteArray be64(quint64 value) { return be32(quint32(value >> 32)) + be32(quint32(value)); }

// A box with a 64-bit size.
QByteArray largeBox(const char* type, const QByteArray& body) {
    // A 32-bit size of 1 says that the real size follows the type. That size includes the 16-byte
    // header, so a body of 256 bytes is written as 272.
    return be32(1) + QByteArray(type, 4) + be64(quint64(16 + body.size())) + body;
}

// Canon's metadata list as a camera writes it, with `extra` at its end.
QByteArray canonBoxes(const QByteArray& extra = {}) {
    // Everything before `extra` is well formed, so a test that adds a bad box there knows what
    // caused the refusal.
    const QByteArray tables = box("CCDT", QByteArray(16, '\x01')) + box("CCDT", QByteArray(16, '\x02'));
    return cr3LayoutBox() + box("CCTP", QByteArray(12, '\0') + tables) + box("CMT1", QByteArray("II*\0", 4)) + extra;
}

// A track whose sample description holds Canon's raw sample entry and its picture's box.
QByteArray track(const QByteArray& sampleEntry) {
    // Eight bytes of fields come before the entries, so a reader must step over them to find the
    // first box.
    const QByteArray stsd = box("stsd", QByteArray(8, '\0') + sampleEntry);
    return box("trak",
               box("tkhd", QByteArray(84, '\0'))
                   + box("mdia", box("minf", box("dinf", box("dref", QByteArray(8, '\0') + box("url ", be32(1))))
                                                 + box("stbl", stsd + box("co64", QByteArray(16, '\0'))))));
}

// The inner box starts only after 82 bytes of fixed fields. A body of 40 bytes, used in one case
// below, therefore ends before its list of boxes could begin.
QByteArray rawEntry(const QByteArray& inside = box("JPEG", be32(0))) {
    return box("CRAW", QByteArray(82, '\0') + inside);
}

QByteArray canonUUID() { return QByteArray("\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16); }

// The media data comes last and has a 64-bit size by default, so the ordinary file also exercises
// that form of header.
QByteArray cr3(const QByteArray& moovBody, const QByteArray& after = largeBox("mdat", QByteArray(256, '\x7F'))) {
    return box("ftyp", QByteArray("crx ") + be32(1) + QByteArray("crx isom")) + box("moov", moovBody) + after;
}

// `canonExtra` damages the list inside the uuid box and `entry` the one inside the track, so each
// nested list can be broken on its own.
QByteArray cameraMoov(const QByteArray& canonExtra = {}, const QByteArray& entry = rawEntry()) {
    return box("uuid", canonUUID() + canonBoxes(canonExtra)) + box("mvhd", QByteArray(100, '\0')) + track(entry);
}

} // namespace

// Sizes that give no way forward are refused: 0, or 4 where the header alone takes 8. So is a size
// of 64 with 16 bytes left, and 3 stray bytes that cannot hold a header. Media data may run past
// the end of the file, but the movie box may not: the first box takes 24 bytes, so a cut at 200
// leaves 176 of it. Movies and HEIF images are refused although built of boxes, while files not
// built of boxes pass.
TEST(CameraFileBoxes, OnlyACR3WhoseEveryListIsBoxesFromEndToEndReachesLibRaw) {
    // Kept whole because two cases derive from it, one by cutting 100 of the 256 media bytes and
    // one by adding 8 zero bytes.
    const QByteArray camera = cr3(cameraMoov());
    const struct {
        const char* name;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"laid out as a camera writes it", camera, true},
        {"another maker's box of its own, not a list",
         cr3(cameraMoov() + box("uuid", QByteArray(16, '\x11') + be32(0))), true},
        {"media data cut short at the end", camera.left(camera.size() - 100), true},
        {"a box of 0 bytes in Canon's list", cr3(cameraMoov(QByteArray(8, '\0'))), false},
        {"a 64-bit size of 0", cr3(cameraMoov(QByteArray("\0\0\0\1CMT3", 8) + be64(0))), false},
        {"a box shorter than its header", cr3(cameraMoov(be32(4) + QByteArray("CMT3"))), false},
        {"a box past the end of its list", cr3(cameraMoov(be32(64) + QByteArray("CMT3") + QByteArray(8, '\0'))), false},
        {"bytes after the last box of a list", cr3(cameraMoov(QByteArray(3, '\0'))), false},
        {"a bad box in the raw sample entry", cr3(cameraMoov({}, rawEntry(QByteArray(8, '\0')))), false},
        {"a sample entry shorter than its fields", cr3(cameraMoov({}, box("CRAW", QByteArray(40, '\0')))), false},
        {"the movie box cut short", cr3(cameraMoov()).left(200), false},
        {"a box after the media data", camera + QByteArray(8, '\0'), false},
        {"the reproducer's shape", cr3WithAnEmptyBox(), false},
        {"a movie", box("ftyp", QByteArray("qt  ") + be32(0) + QByteArray("qt  ")) + box("moov", {}), false},
        {"a HEIF image", box("ftyp", QByteArray("heic") + be32(0) + QByteArray("mif1heic")) + box("meta", be32(0)),
         false},
        {"a TIFF-based camera file", QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(64, '\0'), true},
        {"a few bytes", QByteArray("\0\0\0\x08", 4), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backends::rawBoxesReadable(c.bytes), c.readable) << c.name;
}

TEST(CameraFileBoxesRealFile, TheCorpusCR3IsReadableAndItsMutationIsNot) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    QFile real(corpusDirectory() + QStringLiteral("/raw/exiftool__CanonRaw.cr3"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    EXPECT_TRUE(backends::rawBoxesReadable(real.readAll()));
    // This file is optional: if it cannot be opened, the test passes on the first check alone. It
    // is looked for beside the corpus directory, not in it.
    QFile mutated(corpusDirectory() + QStringLiteral("/../repro/cr3-libraw-hang.cr3"));
    if (mutated.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(backends::rawBoxesReadable(mutated.readAll()));
    }
}
