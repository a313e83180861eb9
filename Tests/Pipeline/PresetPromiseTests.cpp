#include "Model/TIFFStreamBuilder.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/Limits.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// "Share Safely" removes where you were, who you are, what edited it and any hidden preview, and
// keeps the capture date and camera settings: checked on whole files, as exiftool reads them.

using namespace moltra;

namespace {

KelvoEngine::Product shareSafely(const QByteArray& bytes, const QString& extension) {
    return KelvoEngine::clean(bytes, ContainerKindDetection::detect(bytes, extension),
                              plan(KelvoPlan::Preset::shareSafely), KelvoEngine::Options{});
}

// exiftool's tags of each file, keyed "group:tag" (-G1).
QHash<QString, QJsonObject> exiftoolTags(const QStringList& paths) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QHash<QString, QJsonObject> out;
    QStringList arguments = {"-a", "-G1", "-ee", "-j", "-q", "-q"};
    arguments.append(paths);
    for (const QJsonValue& value : QJsonDocument::fromJson(test_support::toolOutput(exiftool, arguments)).array())
        out.insert(value.toObject().value("SourceFile").toString(), value.toObject());
    return out;
}

QStringList identifiers(const MetadataSnapshot& snapshot) {
    QStringList out;
    for (const MetadataField& field : snapshot.fields)
        out.append(field.identifier);
    return out;
}

// moov-at-end.mov with an XMP packet in the movie's user data, as editors write it ("XMP_").
// The movie box comes after the media data, so no chunk offset moves.
QByteArray movieWithXMP() {
    ISOBMFFDocument document(test_support::readFixture("quicktime/moov-at-end.mov"));
    ISOBMFFDocument::Box* moov = nullptr;
    for (ISOBMFFDocument::Box& box : document.boxes) {
        if (box.type == QLatin1String("moov"))
            moov = &box;
    }
    EXPECT_TRUE(moov && moov->children && document.boxes.last().type == QLatin1String("moov"));
    ISOBMFFDocument::Box atom;
    atom.type = QStringLiteral("XMP_");
    atom.payload = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                   "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                   "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xap='http://ns.adobe.com/xap/1.0/' "
                   "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xap:CreateDate='2024-05-01T10:20:30Z' "
                   "xap:CreatorTool='Editor 2' tiff:Make='Acme'><dc:creator><rdf:Seq><rdf:li>Jane Roe</rdf:li>"
                   "</rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    ISOBMFFDocument::Box* udta = moov->firstChild(u"udta");
    if (!udta) {
        ISOBMFFDocument::Box box;
        box.type = QStringLiteral("udta");
        box.children = QList<ISOBMFFDocument::Box>();
        moov->children->append(box);
        udta = &moov->children->last();
    }
    udta->children->append(atom);
    return document.serialize();
}

// An 8 by 8 grey TIFF from a Nikon camera, with a position, whose description of
// `descriptionLength` characters comes before its maker note: a TIFF is its own EXIF stream, so
// past limits::maxMakerNoteStreamBytes the note lies beyond what the maker-note reader is given.
// The note is Nikon's: its own header and TIFF header, then a directory holding the serial number.
QByteArray nikonTIFF(qint64 descriptionLength) {
    moltra::testing::StreamBuilder tiff;
    const auto at = [&](quint32 offset) { return tiff.v32(offset); };
    const auto shortValue = [&](quint16 value) { return tiff.f16(value); };
    const QByteArray make("NIKON CORPORATION\0", 18);
    const QByteArray note =
        QByteArray("Nikon\0\x02\x10\0\0II*\0\x08\0\0\0\x01\0\x1D\0\x02\0\x08\0\0\0\x1A\0\0\0\0\0\0\0", 36)
        + QByteArray("3001234\0", 8);
    QByteArray gpsValues;
    for (const quint32 number : {48u, 1u, 51u, 1u, 2950u, 100u, 2u, 1u, 17u, 1u, 4200u, 100u})
        gpsValues.append(tiff.v32(number));
    const quint32 exifAt = 8 + 2 + 13 * 12 + 4;
    const quint32 gpsAt = exifAt + 2 + 12 + 4;
    const quint32 gpsValuesAt = gpsAt + 2 + 4 * 12 + 4;
    const quint32 makeAt = gpsValuesAt + quint32(gpsValues.size());
    const quint32 stripAt = makeAt + quint32(make.size());
    const quint32 descriptionAt = stripAt + 64;
    const quint32 noteAt = descriptionAt + quint32(descriptionLength) + 1;
    tiff.header();
    tiff.directory({
        {0x0100, 3, 1, shortValue(8)},
        {0x0101, 3, 1, shortValue(8)},
        {0x0102, 3, 1, shortValue(8)},
        {0x0103, 3, 1, shortValue(1)},
        {0x0106, 3, 1, shortValue(1)},
        {0x010E, 2, quint32(descriptionLength) + 1, at(descriptionAt)},
        {0x010F, 2, quint32(make.size()), at(makeAt)},
        {0x0111, 4, 1, at(stripAt)},
        {0x0115, 3, 1, shortValue(1)},
        {0x0116, 3, 1, shortValue(8)},
        {0x0117, 4, 1, at(64)},
        {0x8769, 4, 1, at(exifAt)},
        {0x8825, 4, 1, at(gpsAt)},
    });
    tiff.directory({{0x927C, 7, quint32(note.size()), at(noteAt)}});
    tiff.directory({
        {0x0001, 2, 2, QByteArray("N\0", 2)},
        {0x0002, 5, 3, at(gpsValuesAt)},
        {0x0003, 2, 2, QByteArray("E\0", 2)},
        {0x0004, 5, 3, at(gpsValuesAt + 24)},
    });
    QByteArray strip(64, '\0');
    for (int i = 0; i < strip.size(); ++i)
        strip[i] = char(i * 4);
    tiff.raw(gpsValues).raw(make).raw(strip).raw(QByteArray(descriptionLength, 'x') + '\0').raw(note);
    return tiff.bytes();
}

// The maker note's own bytes in a TIFF stream.
QByteArray makerNoteIn(const QByteArray& tiff) {
    const TIFFStructure structure = TIFFStructure::parse(tiff);
    const std::optional<TIFFStructure::Entry> note = structure.exif ? structure.exif->entry(0x927C) : std::nullopt;
    return note ? note->value : QByteArray();
}

QByteArray exifStreamOf(const QByteArray& file, ContainerKind kind) {
    return kind == ContainerKind::tiff ? file
                                       : JPEGDocument::exifPayload(JPEGDocument::parse(file)).value_or(QByteArray());
}

} // namespace

TEST(ShareSafely, KeepsTheCameraAndTheDateAndLosesThePositionAndTheNames) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        QString name;
        QByteArray bytes;
        QString extension;
        QStringList kept;
        QStringList gone;
    };
    const QList<Case> cases = {
        {"image/photo.webp",
         test_support::readFixture("image/photo.webp"),
         "webp",
         {"IFD0:Make", "IFD0:Model", "ExifIFD:DateTimeOriginal"},
         {"GPS:GPSLatitude", "GPS:GPSLongitude"}},
        {"tiff/blocks.tif",
         test_support::readFixture("tiff/blocks.tif"),
         "tif",
         {"IFD0:Make", "IFD0:Model", "ExifIFD:DateTimeOriginal", "IFD0:Orientation"},
         {"GPS:GPSLatitude", "IFD0:Artist", "XMP-dc:Creator", "XMP-photoshop:City", "IPTC:By-line", "IPTC:City",
          "Photoshop:URL"}},
        {"quicktime/phone.mp4",
         test_support::readFixture("quicktime/phone.mp4"),
         "mp4",
         {"Keys:Make", "Keys:CreationDate", "QuickTime:CreateDate"},
         {"Keys:GPSCoordinates", "Keys:LocationName", "UserData:LocationInformation", "Keys:Artist", "ItemList:Artist",
          "Keys:Software"}},
        {"moov-at-end.mov with XMP",
         movieWithXMP(),
         "mov",
         {"Keys:Make", "Keys:DateTimeOriginal", "XMP-xmp:CreateDate", "XMP-tiff:Make"},
         {"Keys:Location", "XMP-dc:Creator", "XMP-xmp:CreatorTool", "Keys:Artist"}},
    };
    QTemporaryDir directory;
    QStringList outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const KelvoEngine::Product product = shareSafely(c.bytes, c.extension);
        EXPECT_EQ(product.strategy,
                  c.extension == u"tif" ? KelvoStrategy::imageIOLosslessCopy : KelvoStrategy::containerSurgery);
        const QString output = directory.filePath(QString(c.name).replace(u'/', u'-') + u'.' + c.extension);
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(product.contents().joined());
        outputs.append(output);
    }
    const QHash<QString, QJsonObject> tags = exiftoolTags(outputs);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        const QJsonObject found = tags.value(outputs[i]);
        for (const QString& key : cases[i].kept)
            EXPECT_TRUE(found.contains(key)) << key.toStdString() << " went";
        for (const QString& key : cases[i].gone)
            EXPECT_FALSE(found.contains(key)) << key.toStdString() << " stayed";
    }
}

// A movie's XMP packet is listed property by property, and the preset takes the ones it names.
TEST(ShareSafely, AMoviesXMPLosesOnlyWhatThePresetRemoves) {
    const QByteArray movie = movieWithXMP();
    const MetadataSnapshot before = KelvoEngine::snapshot(movie, ContainerKind::quickTime);
    for (const char* identifier : {"xmp.xap.CreateDate", "xmp.xap.CreatorTool", "xmp.tiff.Make", "xmp.dc.creator"})
        EXPECT_TRUE(identifiers(before).contains(QLatin1String(identifier))) << identifier;
    const KelvoEngine::Product product = shareSafely(movie, "mov");
    const QStringList after = identifiers(product.after);
    EXPECT_TRUE(after.contains("xmp.xap.CreateDate"));
    EXPECT_TRUE(after.contains("xmp.tiff.Make"));
    EXPECT_FALSE(after.contains("xmp.dc.creator"));
    EXPECT_FALSE(after.contains("xmp.xap.CreatorTool"));
    MetadataSnapshot removed;
    removed.fields = product.removedFields;
    EXPECT_TRUE(identifiers(removed).contains("xmp.dc.creator"));
}

namespace {

// exiftool's tags of one file that describe its content, keyed "group:tag" (-G1): the file
// system's, exiftool's own and computed ones left out, but its warning (a maker note it had to
// look for elsewhere than where its offsets say).
QJsonObject contentTags(const QJsonObject& tags) {
    QJsonObject out;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QString group = it.key().section(u':', 0, 0);
        if (group != u"System" && group != u"File" && (group != u"ExifTool" || it.key() == u"ExifTool:Warning")
            && group != u"Composite" && it.key() != u"SourceFile")
            out.insert(it.key(), it.value());
    }
    return out;
}

} // namespace

// Serial numbers and owner names in every place a camera writes them: the EXIF tags, the maker
// note (decoded by exiv2, or a directory behind a known header), XMP's aux namespace, a movie's
// item list and a camera maker's movie atom. Share Safely takes each and keeps the camera
// settings and the date; Location Only takes the position and nothing else.
TEST(ShareSafely, TakesSerialNumbersAndOwnerNamesWhereverTheyStand) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        const char* fixture;
        KelvoPlan::Preset preset;
        QStringList kept;
        QStringList gone;
    };
    const QStringList camera = {"IFD0:Make",       "IFD0:Model",  "ExifIFD:ExposureTime",
                                "ExifIFD:FNumber", "ExifIFD:ISO", "ExifIFD:DateTimeOriginal"};
    const QList<Case> cases = {
        {"identity/camera-identity.jpg",
         KelvoPlan::Preset::shareSafely,
         camera + QStringList{"ExifIFD:LensModel", "XMP-aux:Lens"},
         {"ExifIFD:OwnerName", "ExifIFD:SerialNumber", "ExifIFD:LensSerialNumber", "Canon:OwnerName",
          "Canon:SerialNumber", "XMP-aux:SerialNumber", "XMP-aux:OwnerName", "GPS:GPSLatitude"}},
        {"identity/plain-maker-note.jpg", KelvoPlan::Preset::shareSafely, camera, {"Motorola:SerialNumber"}},
        {"identity/album-artist.mp4",
         KelvoPlan::Preset::shareSafely,
         {"Keys:Make", "Keys:Model", "QuickTime:CreateDate"},
         {"ItemList:AlbumArtist", "ItemList:Artist", "ItemList:Title"}},
        {"identity/nikon-movie.mov",
         KelvoPlan::Preset::shareSafely,
         {"QuickTime:Duration"},
         {"Nikon:SerialNumber", "Nikon:LensSerialNumber"}},
    };
    QTemporaryDir directory;
    QStringList paths;
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.fixture);
        const QByteArray bytes = test_support::readFixture(name);
        const KelvoEngine::Product product =
            KelvoEngine::clean(bytes, ContainerKindDetection::detect(bytes, QFileInfo(name).suffix()), plan(c.preset),
                               KelvoEngine::Options{});
        EXPECT_EQ(product.strategy, KelvoStrategy::containerSurgery) << c.fixture;
        const QString output = directory.filePath(QFileInfo(name).fileName());
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(product.contents().joined());
        paths.append(output);
        // Location Only of the same file: the position goes, every other tag stays as it was.
        if (name.endsWith(u".jpg")) {
            const KelvoEngine::Product located =
                KelvoEngine::clean(bytes, ContainerKind::jpeg, plan(KelvoPlan::Preset::locationOnly), {});
            // As we read it back too: the maker note and all read from it stay, and only the
            // position is called removed.
            const auto makerNoteRows = [](const MetadataSnapshot& snapshot) {
                QStringList rows;
                for (const MetadataField& field : snapshot.fields)
                    if (field.block == MetadataBlockKind::makerNote)
                        rows.append(field.identifier + u'=' + field.displayValue);
                return rows.join(u", ").toStdString();
            };
            EXPECT_EQ(makerNoteRows(located.after), makerNoteRows(located.before)) << c.fixture;
            for (const MetadataField& field : located.removedFields)
                EXPECT_EQ(field.category, MetadataCategory::location) << field.identifier.toStdString();
            QFile locatedFile(output + QStringLiteral(".location.jpg"));
            ASSERT_TRUE(locatedFile.open(QIODevice::WriteOnly));
            locatedFile.write(located.contents().joined());
            paths.append(locatedFile.fileName());
            paths.append(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + name);
        }
    }
    const QHash<QString, QJsonObject> tags = exiftoolTags(paths);
    for (qsizetype i = 0, path = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].fixture);
        const QJsonObject found = tags.value(paths[path++]);
        for (const QString& key : cases[i].kept)
            EXPECT_TRUE(found.contains(key)) << key.toStdString() << " went";
        for (const QString& key : cases[i].gone)
            EXPECT_FALSE(found.contains(key)) << key.toStdString() << " stayed";
        if (!QString::fromLatin1(cases[i].fixture).endsWith(u".jpg"))
            continue;
        QJsonObject located = contentTags(tags.value(paths[path++]));
        QJsonObject original = contentTags(tags.value(paths[path++]));
        for (auto it = original.begin(); it != original.end();) {
            if (it.key().startsWith(u"GPS:")) {
                EXPECT_FALSE(located.contains(it.key())) << it.key().toStdString();
                it = original.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(located, original);
    }
}

// A maker note cannot be edited inside: it goes whole when the plan removes what it holds, the
// outcome saying why; kept by choice it keeps them, unless one of them was chosen too.
TEST(MakerNote, GoesWholeForWhatItHoldsAndSaysWhy) {
    const QByteArray bytes = test_support::readFixture("identity/camera-identity.jpg");
    const auto clean = [&](KelvoPlan plan) {
        return KelvoEngine::clean(bytes, ContainerKind::jpeg, plan, KelvoEngine::Options{});
    };
    const auto has = [](const MetadataSnapshot& snapshot, const char* identifier) {
        return identifiers(snapshot).contains(QLatin1String(identifier));
    };
    const KelvoEngine::Product shared = clean(plan(KelvoPlan::Preset::shareSafely));
    EXPECT_FALSE(has(shared.after, "exif.exif.927C"));
    EXPECT_FALSE(has(shared.after, "makernote.Canon.0009"));
    EXPECT_TRUE(has(shared.after, "exif.exif.829A")); // exposure stays
    EXPECT_EQ(
        shared.removalReasons,
        (QHash<QString, QString>{{"exif.exif.927C", "It held the owner's name and the camera's serial number."}}));

    KelvoPlan kept = plan(KelvoPlan::Preset::shareSafely);
    kept.fieldOverrides.insert("exif.exif.927C", false);
    const KelvoEngine::Product keeping = clean(kept);
    EXPECT_TRUE(has(keeping.after, "exif.exif.927C"));
    EXPECT_TRUE(has(keeping.after, "makernote.Canon.000C"));
    EXPECT_FALSE(has(keeping.after, "exif.exif.A431"));
    EXPECT_TRUE(keeping.removalReasons.isEmpty());
    EXPECT_TRUE(keeping.verification.passed());

    KelvoPlan chosen = plan(KelvoPlan::Preset::locationOnly);
    chosen.fieldOverrides.insert("makernote.Canon.0009", true);
    const KelvoEngine::Product owner = clean(chosen);
    EXPECT_FALSE(has(owner.after, "exif.exif.927C"));
    EXPECT_TRUE(has(owner.after, "exif.exif.A430")); // the EXIF owner tag was not chosen
    EXPECT_EQ(owner.removalReasons.value("exif.exif.927C"), QStringLiteral("It held the owner's name."));

    // Remove Everything takes the note for its own category: no reason beyond the plan's.
    EXPECT_TRUE(clean(plan(KelvoPlan::Preset::everything)).removalReasons.isEmpty());
}

// A maker note whose fields could not all be listed may name the owner or the camera unseen: a
// plan that removes identity takes it whole and says why; one that does not keeps it as it was.
TEST(MakerNote, OneThatCouldNotBeListedGoesWithIdentityAndStaysOtherwise) {
    const QByteArray pastTheBound = nikonTIFF(300'000);
    ASSERT_GT(pastTheBound.size(), limits::maxMakerNoteStreamBytes);
    // Within the bound the same note is read, and names the camera.
    EXPECT_TRUE(identifiers(KelvoEngine::snapshot(nikonTIFF(1000), ContainerKind::tiff))
                    .contains(QStringLiteral("makernote.Nikon3.001D")));
    const struct {
        const char* name;
        QByteArray file;
        ContainerKind kind;
        const char* unlisted;
        const char* reason;
        const char* warning; // the inspector's, naming the note by the make
    } rows[] = {
        {"a TIFF whose note lies past the bound", pastTheBound, ContainerKind::tiff, "makernote.unread",
         "Moltra could not read it, so it may have named the owner or the camera.",
         "Moltra could not read the NIKON CORPORATION maker note in this file, so any owner's name or serial number "
         "in it could not be listed. A plan that removes identity removes the whole note."},
        {"a JPEG whose note no library decodes", test_support::readFixture("identity/unknown-maker-note.jpg"),
         ContainerKind::jpeg, "makernote.undecoded",
         "Moltra cannot decode this maker's notes, so it may have named the owner or the camera.",
         "Moltra cannot decode the TrailCam maker note in this file, so any owner's name or serial number in it "
         "could not be listed. A plan that removes identity removes the whole note."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto clean = [&](KelvoPlan::Preset preset) {
            return KelvoEngine::clean(row.file, row.kind, plan(preset), KelvoEngine::Options{});
        };
        const MetadataSnapshot before = KelvoEngine::snapshot(row.file, row.kind);
        EXPECT_TRUE(identifiers(before).contains(QLatin1String(row.unlisted)));
        EXPECT_EQ(before.warnings, QStringList(QString::fromUtf8(row.warning)));

        const KelvoEngine::Product shared = clean(KelvoPlan::Preset::shareSafely);
        EXPECT_TRUE(shared.verification.passed());
        EXPECT_FALSE(identifiers(shared.after).contains("exif.exif.927C"));
        EXPECT_TRUE(makerNoteIn(exifStreamOf(shared.contents().joined(), row.kind)).isEmpty());
        EXPECT_EQ(shared.removalReasons, (QHash<QString, QString>{{"exif.exif.927C", row.reason}}));

        const KelvoEngine::Product located = clean(KelvoPlan::Preset::locationOnly);
        EXPECT_TRUE(located.verification.passed());
        EXPECT_TRUE(shared.after.coordinate == std::nullopt && located.after.coordinate == std::nullopt);
        EXPECT_EQ(makerNoteIn(exifStreamOf(located.contents().joined(), row.kind)),
                  makerNoteIn(exifStreamOf(row.file, row.kind)));
        EXPECT_TRUE(located.removalReasons.isEmpty());
    }
}
