/*
 * Runs the HEIF reader and the item removal on a file made by a real encoder, where the
 * neighbouring tests use built ones. Each test loads the fixture, edits it in memory and compares
 * items, item bytes and decoded pixels before and after. exiftool serves as a second, independent
 * reader when it is installed; without it the removal test is reported as skipped after its own
 * checks have run.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/ImageSource.h"

#include "Containers/BMFFTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using HEIFItem = ISOBMFFDocument::HEIFItem;

namespace {

QByteArray fixture(const char* name) {
    return readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/heif/") + QString::fromLatin1(name));
}

// exiftool's reading of one tag, or nothing when exiftool is not installed.
std::optional<QString> exiftoolTag(const QByteArray& file, const QString& tag) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.heic"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return std::nullopt;
    // Closing flushes the buffered bytes, so the other process sees the complete file.
    out.close();
    QProcess process;
    // -s3 prints the bare value without a tag name, and -n keeps numbers unformatted, so a
    // latitude can be compared by its leading digits.
    process.start(exiftool, {QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-") + tag, path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Returns the first match. A missing type records a failure but does not stop the caller, which
// goes on with 0.
quint32 idOfType(const QList<HEIFItem>& items, const QString& type) {
    for (const auto& item : items) {
        if (item.type == type)
            return item.id;
    }
    ADD_FAILURE() << "no item of type " << type.toStdString();
    return 0;
}

} // namespace

TEST(HEIFFixtures, EncoderOutputListsItsItems) {
    const QByteArray file = fixture("exif-gps-xmp-thumb.heic");
    ASSERT_FALSE(file.isEmpty());
    const ISOBMFFDocument document(file);
    EXPECT_EQ(document.serialize(), file);
    QStringList types;
    for (const auto& item : document.heifItems())
        types << item.type;
    EXPECT_EQ(types, (QStringList{"hvc1", "grid", "Exif", "mime", "hvc1", "grid"}));
    const auto exif = document.heifExifPayload(file);
    ASSERT_TRUE(exif);
    // The payload must start at the TIFF byte-order mark, so whatever the item stores ahead of it
    // has been skipped.
    EXPECT_TRUE(exif->startsWith("MM") || exif->startsWith("II"));
    const auto xmp = document.heifXMPPacket(file);
    ASSERT_TRUE(xmp);
    EXPECT_TRUE(xmp->contains(u"Test Person"));
}

TEST(HEIFFixtures, RemovingExifAndXMPKeepsEveryImageByte) {
    const QByteArray file = fixture("exif-gps-xmp-thumb.heic");
    const ISOBMFFDocument before(file);
    const auto items = before.heifItems();
    const quint32 exif = idOfType(items, "Exif");
    const quint32 xmp = idOfType(items, "mime");

    // Both items go in one call, so the remaining locations are adjusted once for the two cuts
    // together.
    const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({exif, xmp}, file);
    const ISOBMFFDocument after(cleaned);
    EXPECT_FALSE(after.heifExifPayload(cleaned));
    EXPECT_FALSE(after.heifXMPPacket(cleaned));
    // Searching the raw bytes catches data that is no longer listed but was left behind in the
    // file.
    EXPECT_FALSE(cleaned.contains("Test Person"));
    EXPECT_FALSE(cleaned.contains("TestCam"));
    // The images, the thumbnail and both grids keep exactly their bytes, so they decode as before.
    QList<HEIFItem> kept;
    for (const auto& item : items) {
        if (item.id != exif && item.id != xmp)
            kept << item;
    }
    // Equality here also means that the kept items retain their identifiers and order; nothing is
    // renumbered.
    EXPECT_EQ(after.heifItems(), kept);
    for (const auto& item : std::as_const(kept)) {
        SCOPED_TRACE(item.id);
        // The bytes are looked up through the rewritten locations in the new file and compared
        // with those found through the old locations in the old file.
        const auto data = after.heifItemData(item, cleaned);
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, *before.heifItemData(item, file));
    }

    // The decoder sees the same picture, grid included.
    const QImage pixelsBefore = ImageSource(file).image();
    // Two images that both failed to decode would compare equal, so the original has to be proven
    // readable first.
    ASSERT_FALSE(pixelsBefore.isNull());
    EXPECT_EQ(ImageSource(cleaned).image(), pixelsBefore);

    const auto gpsBefore = exiftoolTag(file, QStringLiteral("GPSLatitude"));
    if (!gpsBefore)
        GTEST_SKIP() << "exiftool is not installed";
    EXPECT_TRUE(gpsBefore->startsWith(u"48.858"));
    // An empty result means that exiftool ran and found no such tag.
    EXPECT_EQ(exiftoolTag(cleaned, QStringLiteral("GPSLatitude")), QString());
    EXPECT_EQ(exiftoolTag(cleaned, QStringLiteral("ImageSize")), exiftoolTag(file, QStringLiteral("ImageSize")));
}

TEST(HEIFFixtures, AnUnrecognisedBoxBeforeTheMediaDataIsListedAndRemoved) {
    const QByteArray original = fixture("exif-gps-xmp-thumb.heic");
    const QByteArray vendor = box("vnd1", "2024:05:06 07:08:09 MCC 208");
    const QByteArray file = withTopLevelBox(original, 2, vendor);
    // Confirms that the inserted box left the item locations valid; otherwise the removal below
    // would start from a broken file.
    ASSERT_EQ(ImageSource(file).image(), ImageSource(original).image());

    // Other fields of the fixture are filtered out, so just the entries for unrecognised boxes are
    // compared.
    const auto boxFields = [](const QByteArray& bytes) {
        QStringList identifiers;
        for (const MetadataField& field : MetadataSnapshot::fromHEIF(bytes).fields) {
            if (field.identifier.startsWith(u"heif.box."))
                identifiers << field.identifier;
        }
        return identifiers;
    };
    EXPECT_EQ(boxFields(original), QStringList());
    EXPECT_EQ(boxFields(file), QStringList{"heif.box.vnd1"});
    // Every location moves back with it: the encoder's own bytes return.
    EXPECT_EQ(ISOBMFFDocument::removingHEIFItems({}, file, {"vnd1"}), original);
}
