/*
 * Checks what is read from an image's metadata with exiv2: the keys it lists, their translation to
 * and from our identifiers, and the owner and serial number fields inside maker notes. The maker
 * note tests take the Exif stream out of a fixture, find the note in it, and hand both to
 * MakerNoteIdentity::read, which answers with fields and a coverage. The coverage matters as much
 * as the fields, since an empty list means something else when the note was not decoded. Expected
 * values are written out in tables, one row for each rule or edge.
 */
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/Exiv2Metadata.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/MakerNoteIdentity.h"
#include "Support/Support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

TEST(Exiv2Metadata, ReadsEveryBlockOfATaggedJPEG) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<Exiv2Metadata> metadata = Exiv2Metadata::read(file.readAll());
    ASSERT_TRUE(metadata.has_value());
    EXPECT_TRUE(metadata->exifKeys.contains(QStringLiteral("Exif.Image.Make")));
    EXPECT_TRUE(metadata->exifKeys.contains(QStringLiteral("Exif.GPSInfo.GPSLatitude")));
    EXPECT_TRUE(metadata->iptcKeys.contains(QStringLiteral("Iptc.Application2.City")));
    EXPECT_TRUE(metadata->xmpKeys.contains(QStringLiteral("Xmp.dc.creator")));
    EXPECT_EQ(metadata->comment, QStringLiteral("Shot from the kitchen window"));
}

TEST(Exiv2Metadata, NotAnImage) {
    EXPECT_EQ(Exiv2Metadata::read(QByteArray("plain text, not an image")), std::nullopt);
    EXPECT_EQ(Exiv2Metadata::read(QByteArray()), std::nullopt);
    // A JPEG start and an APP1 marker whose length field says 65535 bytes, with only two bytes
    // after it.
    EXPECT_EQ(Exiv2Metadata::read(QByteArray::fromHex("FFD8FFE1FFFF4578")), std::nullopt);
}

// exiv2's movie readers walk the sizes a header declares, not the bytes there are: this 80-byte
// QuickTime header kept its reader busy for minutes. Neither of our exiv2 reads hands it a movie.
TEST(Exiv2Metadata, MoviesAreNotGivenToExiv2sMovieReaders) {
    // The first four bytes, 49492a14, are a big-endian box size of about 1.2 billion, followed by
    // the type "ftyp" and the brand "qt  ".
    const QByteArray header =
        QByteArray::fromHex("49492a14667479707174202000000200717420200000000877696465000002326d646174012250ad"
                            "b074369ca8c6b2e5aa521cf1911ef22e41770b2a8b1f0888039d8576933b3ec58b836071e6749e6f");
    EXPECT_EQ(Exiv2Metadata::read(header), std::nullopt);
    // The type passed here says HEIC, so the refusal has to come from the bytes and not from the
    // caller's label.
    EXPECT_TRUE(backends::metadataProperties(header, ImageType::heic).isEmpty());

    QFile movie(QStringLiteral(MOLTRA_FIXTURES_DIR "/quicktime/faststart.mov"));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    EXPECT_EQ(Exiv2Metadata::read(movie.readAll()), std::nullopt);
}

TEST(Exiv2Metadata, KeysForOurIdentifiers) {
    const struct {
        const char* identifier;
        std::optional<QString> key;
    } rows[] = {
        {"exif.ifd0.013B", QStringLiteral("Exif.Image.Artist")},
        {"exif.exif.9003", QStringLiteral("Exif.Photo.DateTimeOriginal")},
        {"exif.gps.0002", QStringLiteral("Exif.GPSInfo.GPSLatitude")},
        {"exif.interoperability.0001", QStringLiteral("Exif.Iop.InteroperabilityIndex")},
        {"exif.ifd1.0103", QStringLiteral("Exif.Thumbnail.Compression")},
        {"exif.ifd0.C0DE", QStringLiteral("Exif.Image.0xc0de")}, // as exiv2 lists a tag it has no name for
        {"iptc.2.80", QStringLiteral("Iptc.Application2.Byline")},
        {"iptc.1.0", QStringLiteral("Iptc.Envelope.ModelVersion")},
        {"xmp.dc.creator", QStringLiteral("Xmp.dc.creator")},
        {"xmp.xmpMM.DocumentID", QStringLiteral("Xmp.xmpMM.DocumentID")},
        {"exif.ifd1.payload", std::nullopt},
        {"exif.makernote.0001", std::nullopt},
        {"exif.gps.2", std::nullopt},
        {"iptc.2.300", std::nullopt},
        {"iptc.2.x", std::nullopt},
        {"xmp.dc.", std::nullopt},
        {"png.text.Author", std::nullopt},
        {"gif.comment.0", std::nullopt},
        {"exif", std::nullopt},
    };
    // A row without a key must be refused, not guessed at. Exif tags need all four hex digits, so
    // "exif.gps.0002" has a key and "exif.gps.2" has none. IPTC numbers are decimal, and 300 is
    // refused because a dataset number is one byte. An XMP identifier needs a name after its
    // prefix.
    for (const auto& row : rows)
        EXPECT_EQ(Exiv2Metadata::keyFor(QString::fromLatin1(row.identifier)), row.key) << row.identifier;
}

TEST(Exiv2Metadata, ListsAnXMPPropertyByItsItemsAndMembers) {
    // Filled by hand, so the result depends on listedKeys() alone and not on what exiv2 reports
    // for some file.
    Exiv2Metadata metadata;
    metadata.exifKeys = {QStringLiteral("Exif.Image.Artist")};
    metadata.iptcKeys = {QStringLiteral("Iptc.Application2.City")};
    metadata.xmpKeys = {QStringLiteral("Xmp.dc.creator"), QStringLiteral("Xmp.xmpMM.History[1]/stEvt:action"),
                        QStringLiteral("Xmp.dc.title/?xml:lang")};
    // A nested key is listed twice, as it stands and cut back to its property:
    // "Xmp.xmpMM.History[1]/stEvt:action" also gives "Xmp.xmpMM.History", and
    // "Xmp.dc.title/?xml:lang" also gives "Xmp.dc.title". Six expected Xmp and other plain or
    // nested keys plus the cut one make the seven here.
    EXPECT_EQ(metadata.listedKeys(), (QSet<QString>{"Exif.Image.Artist", "Iptc.Application2.City", "Xmp.dc.creator",
                                                    "Xmp.xmpMM.History[1]/stEvt:action", "Xmp.xmpMM.History",
                                                    "Xmp.dc.title/?xml:lang", "Xmp.dc.title"}));
}

// Our identifiers and exiv2's keys name the same entries both ways.
TEST(Exiv2Metadata, IdentifiersForItsKeys) {
    const struct {
        const char* key;
        std::optional<QString> identifier;
    } rows[] = {
        {"Exif.Photo.BodySerialNumber", QStringLiteral("exif.exif.A431")},
        {"Exif.Image.CameraSerialNumber", QStringLiteral("exif.ifd0.C62F")},
        {"Exif.Image.0xc0de", QStringLiteral("exif.ifd0.C0DE")},
        {"Exif.Thumbnail.JPEGInterchangeFormat", QStringLiteral("exif.ifd1.0201")},
        {"Iptc.Application2.City", QStringLiteral("iptc.2.90")},
        {"Xmp.aux.SerialNumber", QStringLiteral("xmp.aux.SerialNumber")},
        {"Xmp.xmpMM.History[1]/stEvt:action", QStringLiteral("xmp.xmpMM.History")},
        {"Exif.Canon.OwnerName", std::nullopt}, // maker notes are listed by MakerNoteIdentity
        {"Exif.SubImage1.ImageWidth", std::nullopt},
        {"Exif.Photo.NoSuchTag", std::nullopt},
        {"Xmp.dc", std::nullopt},
        {"Png.text", std::nullopt},
    };
    for (const auto& row : rows) {
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(Exiv2Metadata::identifierFor(key), row.identifier) << row.key;
        // The way back is checked only where nothing was lost. "Xmp.xmpMM.History[1]/stEvt:action"
        // becomes "xmp.xmpMM.History", which no longer says which item or member it came from.
        // Keys with "0x" are left to the keyFor table above, which has the same C0DE tag.
        if (row.identifier && !key.contains(u'[') && !key.contains(u"0x")) {
            EXPECT_EQ(Exiv2Metadata::keyFor(*row.identifier), key) << row.key;
        }
    }
    // Maker note identifiers translate in this direction only: the table above expects no
    // identifier for Exif.Canon.OwnerName. Motorola's has no key because exiv2 has no table for
    // that note.
    EXPECT_EQ(Exiv2Metadata::keyFor(QStringLiteral("makernote.Canon.0009")), QStringLiteral("Exif.Canon.OwnerName"));
    EXPECT_EQ(Exiv2Metadata::keyFor(QStringLiteral("makernote.Motorola.5501")), std::nullopt);
}

namespace {

// The TIFF stream inside a JPEG fixture's Exif segment, or empty bytes if the file has none.
QByteArray exifOf(const char* fixture) {
    const std::optional<QByteArray> payload = JPEGDocument::exifPayload(JPEGDocument::parse(readFixture(fixture)));
    return payload.value_or(QByteArray());
}

// The value of tag 0x927C, the MakerNote, from the stream's Exif directory, or empty bytes if the
// directory has no such entry. The stream must have an Exif directory, since structure.exif is
// used without asking.
QByteArray makerNoteOf(const QByteArray& tiff) {
    const TIFFStructure structure = TIFFStructure::parse(tiff);
    const std::optional<TIFFStructure::Entry> note = structure.exif->entry(0x927C);
    return note ? note->value : QByteArray();
}

} // namespace

// Who owns the camera and which camera it is, as the maker notes of the common makers say, and
// as the notes exiv2 has no table for say behind a known header.
TEST(MakerNoteIdentity, ReadsOwnersAndSerialNumbers) {
    using Kind = MakerNoteIdentity::Kind;
    const QByteArray canon = exifOf("identity/camera-identity.jpg");
    const QByteArray motorola = exifOf("identity/plain-maker-note.jpg");
    // The last number is not the length of the text: "Jane Example" has 12 characters against 32,
    // and the ten-digit serial number has 4, the size of a 32-bit integer. Motorola's 10 below is
    // nine characters and one byte more.
    const QList<MakerNoteIdentity> canonFields{{"makernote.Canon.0009", Kind::ownerName, "Jane Example", 32},
                                               {"makernote.Canon.000C", Kind::serialNumber, "1234567890", 4}};
    EXPECT_EQ(MakerNoteIdentity::read(canon, makerNoteOf(canon)).fields, canonFields);
    EXPECT_EQ(MakerNoteIdentity::read(canon).fields, canonFields); // exiv2 finds Canon's note by the make
    EXPECT_EQ(MakerNoteIdentity::read(motorola, makerNoteOf(motorola)).fields,
              (QList<MakerNoteIdentity>{{"makernote.Motorola.5501", Kind::serialNumber, "ZX1234567", 10}}));
    // Without the note's bytes nothing is found here, unlike Canon's above, because exiv2 does not
    // decode this maker's note itself.
    EXPECT_TRUE(MakerNoteIdentity::read(motorola).fields.isEmpty());
    EXPECT_TRUE(MakerNoteIdentity::read(exifOf("exif/camera.jpg")).fields.isEmpty());
    EXPECT_TRUE(MakerNoteIdentity::read(QByteArray()).fields.isEmpty());

    // The whole-file reading of the independent check lists the same.
    const std::optional<Exiv2Metadata> metadata = Exiv2Metadata::read(readFixture("identity/camera-identity.jpg"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->makerNoteIdentity, canonFields);
    EXPECT_EQ(metadata->xmpNamespaces.value("aux"), QStringLiteral("http://ns.adobe.com/exif/1.0/aux/"));
}

// exiv2 copies every value a directory names, so a long stream is read only up to the note's end:
// a note there is read as in a short stream; one ending past the bound, or given as no part of the
// stream, is not read at all.
TEST(MakerNoteIdentity, ALongStreamIsReadUpToTheNotesEnd) {
    const QByteArray canon = exifOf("identity/camera-identity.jpg");
    // The filler alone is as long as the bound, so the stream exceeds it whatever the fixture's
    // size. It goes at the end, which leaves every offset inside the Canon stream valid.
    const QByteArray longer = canon + QByteArray(limits::maxMakerNoteStreamBytes, '\x55');
    const QByteArray note = makerNoteOf(longer);
    ASSERT_FALSE(note.isEmpty());
    EXPECT_EQ(MakerNoteIdentity::read(longer, note), MakerNoteIdentity::read(canon, makerNoteOf(canon)));
    // No fields, but marked unread, so that a caller can tell this from a note that was read and
    // names no one.
    const MakerNoteIdentity::Reading unread{{}, MakerNoteIdentity::Coverage::unread};
    EXPECT_EQ(MakerNoteIdentity::read(longer), unread);
    // This constructor copies the bytes, so the note has the right content at an address outside
    // the stream, and its end in the stream is unknown.
    EXPECT_EQ(MakerNoteIdentity::read(longer, QByteArray(note.constData(), note.size())), unread);
    // A slice of the stream itself, but its end is the stream's end, which lies past the bound.
    EXPECT_EQ(MakerNoteIdentity::read(longer, sharedSlice(longer, longer.size() - note.size(), note.size())), unread);
}

// Only a note read whole is known to name no one beyond what was read from it: one exiv2 has no
// table for, one it cannot decode, and one holding a block it leaves as bytes are told apart.
TEST(MakerNoteIdentity, SaysHowMuchOfTheNoteItCouldRead) {
    using Coverage = MakerNoteIdentity::Coverage;
    // These samples come from the fuzzing corpus directory, not from the fixtures.
    const auto seed = [](const char* name) {
        return readFile(QStringLiteral(MOLTRA_FUZZ_CORPUS_DIR "/MakerNoteIdentity/") + QLatin1String(name));
    };
    const QByteArray plain = exifOf("identity/plain-maker-note.jpg");
    const QByteArray trailCamera = exifOf("identity/unknown-maker-note.jpg");
    const QByteArray sony = seed("sony-enciphered-block.tif");
    // A little-endian TIFF header pointing to a directory at offset 8, which claims 65535 entries
    // and ends there. The length of 10 is given because a plain C string would stop at the first
    // NUL, after "II*".
    const QByteArray brokenPlain("II*\0\x08\0\0\0\xFF\xFF", 10);
    const struct {
        const char* name;
        QByteArray tiff;
        QByteArray note;
        Coverage coverage;
        // How many fields the reading must hold, checked beside the coverage because a partly
        // decoded note can still give some: Sony's gives one.
        qsizetype fields;
    } rows[] = {
        {"Canon, decoded", exifOf("identity/camera-identity.jpg"), {}, Coverage::whole, 2},
        {"Motorola, a directory behind its header", plain, makerNoteOf(plain), Coverage::whole, 1},
        {"a maker exiv2 has no table for", trailCamera, makerNoteOf(trailCamera), Coverage::undecoded, 0},
        {"the same, not known to be there", trailCamera, {}, Coverage::whole, 0},
        {"Motorola's header before no directory", brokenPlain, QByteArray("MOT\0\1\1\1\1\xFF\xFF", 10),
         Coverage::undecoded, 0},
        {"a note of NULs and blanks", trailCamera, QByteArray("\0\0  \0", 5), Coverage::whole, 0},
        {"Sony, holding its enciphered block", sony, makerNoteOf(sony), Coverage::undecodedBlocks, 1},
        {"a stream exiv2 cannot decode", QByteArray("MM\0*\xFF\xFF\xFF\xFF", 8), QByteArray("note"), Coverage::unread,
         0},
    };
    for (const auto& row : rows) {
        // An empty note means the caller knows of none. The trail camera's stream is therefore
        // whole without its note and undecoded with it, though the stream is the same. A note of
        // NULs and blanks counts as whole because it holds nothing that could be missed.
        const MakerNoteIdentity::Reading reading = MakerNoteIdentity::read(row.tiff, row.note);
        EXPECT_EQ(reading.coverage, row.coverage) << row.name;
        EXPECT_EQ(reading.fields.size(), row.fields) << row.name;
    }
}

TEST(MakerNoteIdentity, KindsOfIdentifiers) {
    using Kind = MakerNoteIdentity::Kind;
    // The kind follows from the identifier alone, with no file read. Group and tag both count, and
    // the tag needs four digits, so "makernote.Canon.9" has no kind. A431 is a serial number too,
    // but in the Exif directory, so it is none of the maker note kinds.
    const struct {
        const char* identifier;
        std::optional<Kind> kind;
    } rows[] = {
        {"makernote.Canon.0009", Kind::ownerName},
        {"makernote.Canon.000C", Kind::serialNumber},
        {"makernote.Canon.0015", std::nullopt}, // the serial number's format
        {"makernote.Canon.0096", Kind::internalSerialNumber},
        {"makernote.OlympusEq.0202", Kind::lensSerialNumber},
        {"makernote.OlympusEq.1003", Kind::accessorySerialNumber},
        {"makernote.Olympus.0404", Kind::serialNumber}, // exiv2 calls it "Firmware"
        {"makernote.Pentax.0215", Kind::internalSerialNumber},
        {"makernote.Motorola.5501", Kind::serialNumber},
        {"makernote.Canon.0001", std::nullopt},
        {"makernote.Image.A431", std::nullopt}, // no maker note
        {"makernote.Canon.9", std::nullopt},
        {"exif.exif.A431", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MakerNoteIdentity::kindOf(QString::fromLatin1(row.identifier)), row.kind) << row.identifier;
}

// Real notes: each maker's serial number or owner, where exiftool finds one too.
TEST(MakerNoteIdentity, CorpusNotesOfEveryMaker) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    using Coverage = MakerNoteIdentity::Coverage;
    const struct {
        const char* file;
        // Compared as a list, so the order counts: this Canon file gives 000C before 0009, the
        // reverse of the fixture above.
        QStringList identifiers;
        // Rows that name no coverage expect a whole reading. For Sony and Nikon that means the
        // note was read and gave no identifying field, while Apple's empty list only says that
        // nothing could be decoded.
        Coverage coverage = Coverage::whole;
    } rows[] = {
        {"jpeg/exiftool__Canon.jpg", {"makernote.Canon.000C", "makernote.Canon.0009"}},
        {"jpeg/exiftool__Panasonic.jpg", {"makernote.Panasonic.0025"}},
        {"jpeg/exiftool__Pentax.jpg", {"makernote.Pentax.0215"}},
        {"jpeg/exiftool__Motorola.jpg", {"makernote.Motorola.5501"}},
        {"tiff/jvoisin__dirty.tiff", {"makernote.Olympus.0404"}},
        {"jpeg/exiftool__Sony.jpg", {}},
        {"jpeg/exiftool__Nikon.jpg", {}},
        // Makers exiv2 0.27 has no table for.
        {"jpeg/exiftool__Apple.jpg", {}, Coverage::undecoded},
        {"jpeg/exiftool__Kodak.jpg", {}, Coverage::undecoded},
        {"jpeg/exiftool__GoPro.jpg", {}, Coverage::undecoded},
    };
    for (const auto& row : rows) {
        const QByteArray file = readFile(corpusDirectory() + u'/' + QLatin1String(row.file));
        // A TIFF file is itself the stream to read; from a JPEG the Exif payload has to be taken
        // out first.
        const QByteArray tiff = QByteArray(row.file).endsWith(".tiff") ? file : [&] {
            return JPEGDocument::exifPayload(JPEGDocument::parse(file)).value_or(QByteArray());
        }();
        QStringList found;
        const MakerNoteIdentity::Reading reading = MakerNoteIdentity::read(tiff, makerNoteOf(tiff));
        for (const MakerNoteIdentity& field : reading.fields) {
            found.append(field.identifier);
            // The files are real, so only the presence of a value is checked and not its text.
            EXPECT_FALSE(field.value.isEmpty()) << row.file;
        }
        EXPECT_EQ(found, row.identifiers) << row.file;
        EXPECT_EQ(reading.coverage, row.coverage) << row.file;
    }
}
