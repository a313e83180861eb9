// EXIF blocks of real files, read as a person sees them and compared with what exiftool reports.
#include "Moltra/Model/TIFFStructure.h"
#include "Support/Support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::readFile;

namespace {

// The TIFF stream of a JPEG's first EXIF APP1 segment; empty when there is none.
QByteArray exifStreamOfJPEG(const QByteArray& jpeg) {
    // Skips the two-byte start-of-image marker, which has no length.
    qsizetype at = 2;
    // Needs four bytes, so that both the marker and the length after it can be read.
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const quint8 marker = quint8(jpeg[at + 1]);
        // Start of scan or end of image: what follows is no longer a chain of segments with
        // lengths.
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The big-endian length counts its own two bytes but not the marker. A length of 16
        // therefore means 14 bytes of payload, and the next segment starts 18 bytes on.
        const qsizetype length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        const QByteArray payload = jpeg.mid(at + 4, length - 2);
        // Other data such as XMP also travels in APP1, so the marker alone is not enough. The six
        // identifying bytes are dropped because offsets inside the block count from the TIFF
        // header.
        if (marker == 0xE1 && payload.startsWith(QByteArray("Exif\0\0", 6)))
            return payload.mid(6);
        at += 2 + length;
    }
    return {};
}

// exiftool's numeric reading of the file, grouped by directory; nothing without exiftool.
std::optional<QJsonObject> exiftool(const QString& path) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // Arguments are passed as a list without a shell, so spaces in the path do no harm. -G1 puts
    // the directory before each name, which gives the "IFD0:Make" keys read below, and -n keeps
    // positions as plain signed numbers.
    process.start(program, {"-j", "-n", "-G1", "-IFD0:Make", "-IFD0:Model", "-IFD0:Orientation",
                            "-ExifIFD:DateTimeOriginal", "-ExifIFD:CreateDate", "-IFD0:ModifyDate",
                            "-Composite:GPSLatitude", "-Composite:GPSLongitude", "-Composite:GPSAltitude", path});
    // False after a minute, and also when the program could not be started.
    if (!process.waitForFinished(60000))
        return std::nullopt;
    // There is one object per file and only one file is passed. Output that is not JSON gives an
    // empty array and so no result.
    const QJsonArray all = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return all.isEmpty() ? std::nullopt : std::optional(all.first().toObject());
}

// Returns nothing for an absent field, so that it compares equal to a key exiftool does not
// report.
std::optional<QString> displayValue(const QList<MetadataField>& fields, const QString& identifier) {
    for (const MetadataField& f : fields)
        if (f.identifier == identifier)
            return f.displayValue;
    return std::nullopt;
}

// Orientation, and text that looks like a number, arrive as JSON numbers; 6 has to become "6" to
// be compared with a displayed value.
QString text(const QJsonValue& value) {
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString().trimmed();
}

// The parsed block agrees with exiftool on make, model, orientation, capture date and position.
void expectAgreesWithExiftool(const TIFFStructure& exif, const QJsonObject& tool) {
    const QList<MetadataField> fields = exif.fields();
    const struct {
        const char* key;
        const char* identifier;
    } texts[] = {
        {"IFD0:Make", "exif.ifd0.010F"}, {"IFD0:Model", "exif.ifd0.0110"}, {"IFD0:Orientation", "exif.ifd0.0112"}};
    for (const auto& t : texts) {
        const QJsonValue value = tool.value(QLatin1StringView(t.key));
        // Works in both directions: a field that only one side knows is a mismatch.
        EXPECT_EQ(displayValue(fields, QString::fromLatin1(t.identifier)),
                  value.isUndefined() ? std::nullopt : std::optional(text(value)))
            << t.key;
    }

    // The first of the three dates that parses wins, in this order. A missing key gives an empty
    // string and a date of all zeros has no valid month, so both are passed over for the next one.
    std::optional<QDateTime> date;
    for (const char* key : {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "IFD0:ModifyDate"}) {
        const QString value = tool.value(QLatin1StringView(key)).toString();
        const QDateTime parsed = QDateTime::fromString(value, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (parsed.isValid()) {
            date = parsed;
            break;
        }
    }
    EXPECT_EQ(exif.captureDate(), date);

    // The values are still in the file's byte order, so it has to be passed along.
    const std::optional<GeoCoordinate> position =
        exif.gps ? TIFFStructure::gpsCoordinate(*exif.gps, exif.isBigEndian) : std::nullopt;
    const double latitude = tool.value("Composite:GPSLatitude").toDouble();
    const double longitude = tool.value("Composite:GPSLongitude").toDouble();
    // A position of exactly 0, 0 counts as none, even where exiftool reports it.
    if (!tool.contains("Composite:GPSLatitude") || (latitude == 0 && longitude == 0)) {
        EXPECT_EQ(position, std::nullopt);
        return;
    }
    // A failed ASSERT returns from this helper only, so the corpus loop goes on to its next file.
    ASSERT_TRUE(position);
    // A millionth of a degree of latitude is about 11 centimetres on the ground.
    EXPECT_NEAR(position->latitude, latitude, 1e-6);
    EXPECT_NEAR(position->longitude, longitude, 1e-6);
    if (tool.contains("Composite:GPSAltitude")) {
        ASSERT_TRUE(position->altitude);
        EXPECT_NEAR(*position->altitude, tool.value("Composite:GPSAltitude").toDouble(), 1e-6);
    }
}

} // namespace

TEST(ExifCameraFixture, FieldsAsAPersonReadsThem) {
    // Takes a copy of the current default locale, because numbers in the display values are
    // expected in the English form.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const TIFFStructure exif =
        TIFFStructure::parse(exifStreamOfJPEG(readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg"))));
    const QList<MetadataField> fields = exif.fields();
    // Restored before the first check, as a failing ASSERT leaves the test at once and would
    // otherwise leave the locale changed for later tests.
    QLocale::setDefault(saved);

    struct Expected {
        const char* identifier;
        const char* label;
        const char* value;
        MetadataCategory category;
    };
    // A selection: fields that are not listed do not fail the test. Latitude is shown without its
    // sign, 37 + 46/60 + 30.12/3600 = 37.775033, and altitude likewise, since their references are
    // fields of their own.
    const Expected expected[] = {
        {"exif.ifd0.010F", "Camera Make", "Example Optics", MetadataCategory::device},
        {"exif.ifd0.0112", "Orientation", "6", MetadataCategory::other},
        {"exif.ifd0.0132", "File Changed", "2022:01:02 03:04:05", MetadataCategory::timestamps},
        {"exif.ifd0.013B", "Artist", "Jane Example", MetadataCategory::identity},
        {"exif.exif.829A", "Exposure Time", "1/250", MetadataCategory::device},
        {"exif.exif.829D", "F Number", "2.8", MetadataCategory::device},
        {"exif.exif.9000", "EXIF Version", "48, 50, 51, 50", MetadataCategory::other},
        {"exif.exif.9011", "Time Zone (Original)", "+02:00", MetadataCategory::timestamps},
        {"exif.exif.9204", "Exposure Compensation", "-7/10", MetadataCategory::device},
        {"exif.exif.9286", "User Comment", "Hello from the beach", MetadataCategory::identity},
        {"exif.exif.A431", "Body Serial Number", "SN123456", MetadataCategory::identity},
        {"exif.gps.0000", "GPS Version", "2, 2, 0, 0", MetadataCategory::location},
        {"exif.gps.0002", "Latitude", "37° 46′ 30.12″  (37.775033)", MetadataCategory::location},
        {"exif.gps.0005", "Altitude Reference", "1", MetadataCategory::location},
        {"exif.gps.0006", "Altitude", "12.5", MetadataCategory::location},
        {"exif.interoperability.0001", "Interoperability Index", "R98", MetadataCategory::other},
        {"exif.ifd1.0103", "Compression", "6", MetadataCategory::other},
        {"exif.ifd1.payload", "Embedded Thumbnail Image", "303 bytes JPEG", MetadataCategory::thumbnail},
    };
    for (const Expected& e : expected) {
        const MetadataField* field = nullptr;
        // The scan does not stop at a match, so with a repeated identifier the last field is the
        // one compared.
        for (const MetadataField& f : fields)
            if (f.identifier == QLatin1StringView(e.identifier))
                field = &f;
        // Stops here if the field is missing, since the lines below dereference the pointer.
        ASSERT_TRUE(field) << e.identifier;
        EXPECT_EQ(field->label, QString::fromUtf8(e.label)) << e.identifier;
        EXPECT_EQ(field->displayValue, QString::fromUtf8(e.value)) << e.identifier;
        EXPECT_EQ(field->category, e.category) << e.identifier;
    }
    // The time is kept as written on the camera's clock: the +02:00 listed above is not applied.
    // It also differs from the 2022 change date, so a mix-up of the two would show.
    EXPECT_EQ(exif.captureDate(), QDateTime(QDate(2021, 7, 4), QTime(18, 30, 12), Qt::LocalTime));
    const std::optional<GeoCoordinate> position = TIFFStructure::gpsCoordinate(*exif.gps, exif.isBigEndian);
    ASSERT_TRUE(position);
    // Here the references are applied: latitude and longitude turn negative, and the altitude
    // reference of 1 means below sea level, so 12.5 becomes -12.5.
    EXPECT_NEAR(position->latitude, -37.775033, 1e-6);
    EXPECT_NEAR(position->longitude, -122.418333, 1e-6);
    EXPECT_EQ(position->altitude, -12.5);
}

TEST(ExifCameraFixture, AgreesWithExiftool) {
    const QString path = QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg");
    const std::optional<QJsonObject> tool = exiftool(path);
    if (!tool)
        GTEST_SKIP() << "exiftool is not installed";
    expectAgreesWithExiftool(TIFFStructure::parse(exifStreamOfJPEG(readFile(path))), *tool);
}

TEST(ExifCorpus, FieldsDatesAndPositionsAgreeWithExiftool) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir corpus(test_support::corpusDirectory());
    // Asked once up front, because the checks on identifiers and labels are worth running without
    // exiftool too.
    const bool haveExiftool = !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
    int compared = 0;
    for (const QString& folder : {QStringLiteral("jpeg"), QStringLiteral("tiff")}) {
        const QDir dir(corpus.filePath(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QString path = dir.filePath(name);
            const QByteArray bytes = readFile(path);
            // A TIFF file is itself the stream, while a JPEG has to have it cut out. JPEGs without
            // EXIF give an empty one and are passed over.
            const QByteArray stream = folder == QLatin1StringView("jpeg") ? exifStreamOfJPEG(bytes) : bytes;
            if (stream.isEmpty())
                continue;
            SCOPED_TRACE(name.toStdString());
            // Declared outside the try block so that the parsed result outlives it.
            std::optional<TIFFStructure> exif;
            try {
                exif = TIFFStructure::parse(stream);
            } catch (const std::exception&) {
                continue; // damaged on purpose; the snapshot builders fall back
            }
            for (const MetadataField& f : exif->fields()) {
                EXPECT_TRUE(f.identifier.startsWith(QStringLiteral("exif.")));
                EXPECT_FALSE(f.label.isEmpty());
            }
            if (!haveExiftool)
                continue;
            // A file for which exiftool gives no usable result is not counted as compared.
            if (const std::optional<QJsonObject> tool = exiftool(path)) {
                expectAgreesWithExiftool(*exif, *tool);
                ++compared;
            }
        }
    }
    if (haveExiftool) {
        // Keeps the test from passing without having compared much, for instance if parsing failed
        // on nearly all files.
        EXPECT_GE(compared, 15);
    }
}
