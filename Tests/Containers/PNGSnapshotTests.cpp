/*
 * Checks how MetadataSnapshot::fromPNG turns the chunks of a PNG into fields, warnings and a
 * removal capability. The PNGSnapshot helpers that pick a category for a text keyword and format a
 * tIME value are also tested alone. Fields come out with EXIF first, then text, then the remaining
 * chunks in file order. A file whose chunks fail verification still gives a snapshot, but one that
 * offers re-encoding only.
 */
#include "Moltra/Containers/PNGSnapshot.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Formatting.h"

#include "ContainerBytes.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

// The size is passed because the data holds zero bytes; taken as a C string, "Author\0Jane" would
// end after "Author".
QByteArray raw(const char* text, qsizetype size) { return QByteArray(text, size); }

// A big-endian TIFF stream with one IFD0 entry: Make = "Cam".
QByteArray tinyExif() {
    // The IFD starts at offset 8 and has one entry, tag 0x010F of type ASCII. Its count of 4
    // includes the closing zero, so "Cam" fits in the entry's own value field and needs no offset.
    // The last four bytes say that no IFD follows.
    return bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'C', 'a', 'm', 0, 0, 0, 0, 0});
}

// Duplicates and order are kept, so a comparison also catches a repeated or misplaced field.
QStringList identifiers(const MetadataSnapshot& snapshot) {
    QStringList ids;
    for (const MetadataField& field : snapshot.fields)
        ids.append(field.identifier);
    return ids;
}

QString animatedWarning() { return "This is an animated PNG. Moltra keeps every animation chunk intact."; }

} // namespace

TEST(PNGSnapshot, PlainImageHasNothingToShow) {
    const QByteArray file = pngFile();
    const MetadataSnapshot snapshot = MetadataSnapshot::fromPNG(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::png);
    EXPECT_EQ(snapshot.byteCount, file.size());
    EXPECT_TRUE(snapshot.fields.isEmpty());
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    EXPECT_FALSE(snapshot.coordinate);
    EXPECT_FALSE(snapshot.captureDate);
    // The width stays unset although IHDR is present: fromPNG does not fill it in.
    EXPECT_FALSE(snapshot.pixelWidth);
    EXPECT_FALSE(snapshot.pageCount);
}

TEST(PNGSnapshot, TextCategoryByFirstMatchingRule) {
    // The keywords that fit two rules fix the order: "creation software" is a time, so creation
    // goes before software; "xml date" is software, so XML goes before date; "source gps" is
    // software, so source goes before location. Upper and lower case match alike, and a keyword
    // that fits no rule, such as the empty one, counts as identity.
    const std::pair<const char*, MetadataCategory> cases[] = {
        {"Author", MetadataCategory::identity},
        {"Creation Time", MetadataCategory::timestamps},
        {"Software", MetadataCategory::software},
        {"Source", MetadataCategory::software},
        {"GPS", MetadataCategory::location},
        {"Comment", MetadataCategory::identity},
        {"XML:com.adobe.xmp", MetadataCategory::software},
        {"date:modify", MetadataCategory::timestamps},
        {"Location", MetadataCategory::location},
        {"creation software", MetadataCategory::timestamps},
        {"xml date", MetadataCategory::software},
        {"source gps", MetadataCategory::software},
        {"", MetadataCategory::identity},
    };
    for (const auto& [keyword, category] : cases)
        EXPECT_EQ(PNGSnapshot::pngTextCategory({keyword, "", "tEXt", 0}), category) << keyword;
}

TEST(PNGSnapshot, TextFieldsFollowTheirKeyword) {
    const QByteArray xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    // Three of the chunks have an empty keyword, one for each text chunk type. Their label falls
    // back to the chunk type while the identifier stays "png.text." with nothing after it. Two
    // chunks share the keyword Author and give two fields with the same identifier.
    const MetadataSnapshot snapshot = MetadataSnapshot::fromPNG(pngFile(
        pngChunk("tEXt", raw("Author\0Jane", 11)) + pngChunk("tEXt", raw("\0anonymous", 10))
        + pngChunk("zTXt", raw("\0\0", 2) + zlibCompress("z")) + pngChunk("iTXt", raw("\0\0\0\0\0i", 6))
        + pngChunk("tEXt", raw("Author\0Joe", 10)) + pngChunk("iTXt", raw("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp)));
    ASSERT_EQ(snapshot.fields.size(), 6);
    // The size 11 is the whole chunk data: 6 bytes of keyword, the zero byte and 4 bytes of text.
    EXPECT_EQ(snapshot.fields[0], (MetadataField{"png.text.Author", "Author", "Jane", MetadataCategory::identity,
                                                 MetadataBlockKind::pngText, 11, std::nullopt, false}));
    EXPECT_EQ(snapshot.fields[1].identifier, "png.text.");
    EXPECT_EQ(snapshot.fields[1].label, "tEXt");
    EXPECT_EQ(snapshot.fields[2].label, "zTXt");
    EXPECT_EQ(snapshot.fields[2].displayValue, "z");
    EXPECT_EQ(snapshot.fields[3].label, "iTXt");
    EXPECT_EQ(snapshot.fields[4].identifier, "png.text.Author");
    EXPECT_EQ(snapshot.fields[4].displayValue, "Joe");
    EXPECT_EQ(snapshot.fields[5].identifier, "png.text.XML:com.adobe.xmp");
    EXPECT_EQ(snapshot.fields[5].category, MetadataCategory::software);
    EXPECT_EQ(snapshot.fields[5].displayValue, QString::fromUtf8(xmp));
}

TEST(PNGSnapshot, ModificationTime) {
    const QDateTime moment(QDate(2024, 1, 5), QTime(15, 4, 5), QTimeZone::utc());
    // The year is a big-endian 16-bit number, 0x07E8 = 2024, followed by month, day, hour, minute
    // and second in one byte each. An eighth byte is ignored.
    EXPECT_EQ(PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 1, 5, 15, 4, 5})), Formatting::mediumDateMediumTime(moment));
    EXPECT_EQ(PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 1, 5, 15, 4, 5, 99})),
              Formatting::mediumDateMediumTime(moment));

    // A default-constructed QLocale holds the current default, so it must be made before
    // setDefault. The default is shared by the whole process and would otherwise carry over into
    // later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString shown = PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 1, 5, 15, 4, 5}));
    QLocale::setDefault(previous);
    EXPECT_TRUE(shown.contains("Jan") && shown.contains("2024")) << shown.toStdString();

    // Data that is too short, or that gives no valid date and time (month 13, day 0, hour 24), is
    // shown as its byte count.
    EXPECT_EQ(PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 1, 5, 15, 4})), "6 bytes");
    EXPECT_EQ(PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 13, 5, 15, 4, 5})), "7 bytes");
    EXPECT_EQ(PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 1, 0, 15, 4, 5})), "7 bytes");
    EXPECT_EQ(PNGSnapshot::pngTimeValue(bytes({0x07, 0xE8, 1, 5, 24, 0, 0})), "7 bytes");

    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromPNG(pngFile(pngChunk("tIME", bytes({7, 232, 1, 5, 15, 4, 5}))));
    ASSERT_EQ(snapshot.fields.size(), 1);
    EXPECT_EQ(snapshot.fields[0],
              (MetadataField{"png.tIME", "Last Modified", Formatting::mediumDateMediumTime(moment),
                             MetadataCategory::timestamps, MetadataBlockKind::pngTime, 7, std::nullopt, false}));
}

TEST(PNGSnapshot, FieldsInSpecifiedOrder) {
    // The eXIf chunk comes fifth here but its field comes first, and the text field moves ahead of
    // the first iCCP. The second eXIf gives neither a field nor a warning, though its content is
    // no TIFF stream.
    const MetadataSnapshot snapshot = MetadataSnapshot::fromPNG(pngFile(
        pngChunk("iCCP", raw("p\0\0xyz", 6)) + pngChunk("tEXt", raw("A\0a", 3)) + pngChunk("dSIG", QByteArray(300, 's'))
        + pngChunk("tIME", bytes({7, 232, 1, 5, 15, 4, 5})) + pngChunk("eXIf", tinyExif())
        + pngChunk("iCCP", raw("q\0\0abcdefgh", 11)) + pngChunk("eXIf", QByteArray("ignored second"))));
    EXPECT_EQ(identifiers(snapshot),
              QStringList({"exif.ifd0.010F", "png.text.A", "icc.profile", "png.dSIG", "png.tIME", "icc.profile"}));
    // The size covers the whole iCCP data, with profile name, zero byte and method byte: 3 + 3
    // here and 3 + 8 for the second one.
    EXPECT_EQ(snapshot.fields[2], MetadataSnapshot::iccField(6));
    EXPECT_EQ(snapshot.fields[3],
              (MetadataField{"png.dSIG", "Digital Signature", "300 bytes", MetadataCategory::identity,
                             MetadataBlockKind::containerOther, 300, std::nullopt, false}));
    EXPECT_EQ(snapshot.fields[5], MetadataSnapshot::iccField(11));
    EXPECT_TRUE(snapshot.warnings.isEmpty());
}

TEST(PNGSnapshot, Warnings) {
    // One acTL and three pairs of fcTL and fdAT make seven animation chunks, yet they give a
    // single warning.
    QByteArray frames = pngChunk("acTL", bytes({0, 0, 0, 3, 0, 0, 0, 0}));
    for (int i = 0; i < 3; ++i)
        frames += pngChunk("fcTL", QByteArray(26, char(i))) + pngChunk("fdAT", QByteArray(8, char(i)));
    const MetadataSnapshot animated = MetadataSnapshot::fromPNG(pngFile(frames));
    EXPECT_EQ(animated.warnings, QStringList({animatedWarning()}));

    const QByteArray badExif("not a TIFF stream");
    const MetadataSnapshot both = MetadataSnapshot::fromPNG(pngFile(pngChunk("eXIf", badExif) + frames));
    // The expected wording comes from the EXIF reader itself, so this test fixes the order of the
    // two warnings and not the EXIF text.
    const QStringList exifWarnings = MetadataSnapshot::readEXIFPayload(badExif).warnings;
    ASSERT_EQ(exifWarnings.size(), 1);
    EXPECT_EQ(both.warnings, QStringList({exifWarnings.first(), animatedWarning()}));
    EXPECT_EQ(identifiers(both), QStringList({"exif.opaque"}));
}

TEST(PNGSnapshot, UnverifiableChunksFallBackToReencoding) {
    QByteArray file = pngFile(pngChunk("tEXt", raw("Author\0Jane", 11)));
    // Changing one letter leaves the stored checksum stale, which makes the chunk unverifiable.
    file[file.indexOf("Jane")] = 'j';
    const MetadataSnapshot snapshot = MetadataSnapshot::fromPNG(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::png);
    EXPECT_EQ(snapshot.capability, RemovalCapability::reencodeOnly);
    // value(0) gives an empty string for an empty list, so a missing warning fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(snapshot.warnings.value(0),
              "The PNG chunk structure could not be verified, so Moltra will fall back to re-encoding.");
    // Text from a chunk that failed its checksum must not be shown as metadata.
    EXPECT_FALSE(identifiers(snapshot).contains("png.text.Author"));
}
