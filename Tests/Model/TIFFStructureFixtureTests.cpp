/*
 * Checks parsing, rewriting and field removal on two complete camera blocks, one per byte order,
 * with exiftool as an independent reader. Each test loads bytes through fixture() and parses them;
 * the round-trip and removal tests then write the structure and compare what exiftoolTags()
 * reports before and after. Where exiftool gives no result for the original, those comparisons are
 * skipped, though the round trip's own checks on that block have already run.
 */
#include "Model/TIFFStreamBuilder.h"

#include "Moltra/Model/TIFFStructure.h"
#include "Support/Support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::testing;

namespace {

QByteArray fixture(const QString& name) {
    const QByteArray bytes = test_support::readFixture(QStringLiteral("tiff/") + name);
    if (bytes.isEmpty())
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return bytes;
}

// The -be in a name is used by the tests: it tells which byte order the parse must report.
const QStringList kFixtures{QStringLiteral("camera-le.exif"), QStringLiteral("camera-be.exif")};

// Every EXIF tag exiftool reads from a stream, by group and name, with numeric values; plus its
// warnings and errors, which a sound stream does not have.
std::optional<QJsonObject> exiftoolTags(const QByteArray& stream) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("stream.exif")));
    if (!file.open(QIODevice::WriteOnly) || file.write(stream) != stream.size())
        return std::nullopt;
    file.close();
    QProcess process;
    process.start(exiftool,
                  {QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-n"),
                   QStringLiteral("-EXIF:all"), QStringLiteral("-Warning"), QStringLiteral("-Error"), file.fileName()});
    // A process that never started also returns false here, so it ends in nullopt just as a run
    // over 60 seconds does.
    if (!process.waitForFinished(60000))
        return std::nullopt;
    // exiftool prints a JSON array with one object per file. Output that is not such an array
    // gives an empty object, not nullopt, so callers see missing tags rather than a skip.
    QJsonObject tags = QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject();
    // Holds the path of the temporary file, which differs from call to call and would make equal
    // streams compare unequal.
    tags.remove(QStringLiteral("SourceFile"));
    return tags;
}

} // namespace

TEST(TIFFStructureFixture, CameraBlockParsesInFull) {
    for (const QString& name : kFixtures) {
        SCOPED_TRACE(name.toStdString());
        const TIFFStructure s = parsed(fixture(name));
        EXPECT_EQ(s.isBigEndian, name.contains(QStringLiteral("-be")));
        EXPECT_EQ(s.ifd0.entry(0x010F)->value, QByteArray("Moltra Optics\0", 14));
        EXPECT_EQ(s.ifd0.entry(274)->integerValue(s.isBigEndian), 6u);
        // Must stop the test when a part is absent, since the lines below dereference these
        // optionals.
        ASSERT_TRUE(s.exif && s.gps && s.interoperability && s.thumbnail);
        EXPECT_EQ(s.exif->entry(0xA431)->value, QByteArray("SN123456\0", 9));
        EXPECT_EQ(s.gps->entries.size(), 12);
        EXPECT_EQ(s.interoperability->entry(0x0001)->value, QByteArray("R98\0", 4));
        ASSERT_TRUE(s.thumbnail->jpegData);
        EXPECT_TRUE(s.thumbnail->jpegData->startsWith("\xFF\xD8"));
        EXPECT_TRUE(s.thumbnail->jpegData->endsWith("\xFF\xD9"));
    }
}

TEST(TIFFStructureFixture, CameraBlockSurvivesARoundTrip) {
    for (const QString& name : kFixtures) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = fixture(name);
        const TIFFStructure s = parsed(original);
        const QByteArray once = TIFFStructure::serialize(s);
        const TIFFStructure again = parsed(once);
        EXPECT_EQ(TIFFStructure::serialize(again), once);
        EXPECT_EQ(again.thumbnail->jpegData, s.thumbnail->jpegData);

        const std::optional<QJsonObject> before = exiftoolTags(original);
        if (!before)
            GTEST_SKIP() << "exiftool is not installed";
        std::optional<QJsonObject> after = exiftoolTags(once);
        ASSERT_TRUE(after);
        QJsonObject expected = *before;
        // The thumbnail moves; everything else reads the same.
        expected.remove(QStringLiteral("IFD1:ThumbnailOffset"));
        after->remove(QStringLiteral("IFD1:ThumbnailOffset"));
        // Two empty results would also be equal, so a minimum count shows that exiftool really
        // read the block.
        EXPECT_GE(expected.size(), 60);
        EXPECT_EQ(*after, expected) << QJsonDocument(*after).toJson().constData();
    }
}

TEST(TIFFStructureFixture, RemovedFieldsAreGoneForExiftool) {
    const QByteArray original = fixture(QStringLiteral("camera-be.exif"));
    const TIFFStructure s = parsed(original);
    // The orientation, 0112, is asked for too, yet removing() keeps it: it is not left out of
    // `expected` below and must still read 6.
    QSet<QString> targets{TIFFStructure::thumbnailPayloadIdentifier(),
                          QStringLiteral("exif.ifd0.010F"),
                          QStringLiteral("exif.ifd0.0112"),
                          QStringLiteral("exif.exif.A431"),
                          QStringLiteral("exif.interoperability.0001"),
                          QStringLiteral("exif.interoperability.0002")};
    for (const TIFFStructure::Entry& e : s.gps->entries)
        targets.insert(TIFFStructure::fieldIdentifier(TIFFStructure::DirectoryKind::gps, e.tag));
    const QByteArray cleaned = TIFFStructure::serialize(TIFFStructure::removing(s, targets));

    const std::optional<QJsonObject> before = exiftoolTags(original);
    if (!before)
        GTEST_SKIP() << "exiftool is not installed";
    const std::optional<QJsonObject> after = exiftoolTags(cleaned);
    ASSERT_TRUE(after);
    QJsonObject expected;
    // Rebuilds what should survive from the original's tags. All IFD1 keys go with the thumbnail
    // payload, so the moved thumbnail offset needs no exception of its own here.
    for (auto it = before->begin(); it != before->end(); ++it) {
        const QString key = it.key();
        if (key.startsWith(QStringLiteral("GPS:")) || key.startsWith(QStringLiteral("IFD1:"))
            || key.startsWith(QStringLiteral("InteropIFD:")) || key == QStringLiteral("IFD0:Make")
            || key == QStringLiteral("ExifIFD:SerialNumber"))
            continue;
        expected.insert(key, it.value());
    }
    EXPECT_EQ(after->value(QStringLiteral("IFD0:Orientation")).toInt(), 6);
    EXPECT_EQ(*after, expected) << QJsonDocument(*after).toJson().constData();
}
