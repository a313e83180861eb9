/*
 * Rewrites each fixture once per suite run, writes the result to a temporary directory and lets
 * several tests compare it with its input. A snapshot of the input gives the targets, the rewriter
 * of its kind applies them, and the tests share the resulting list of paths and targets, which
 * they must only read. Our own parsers compare the coded image data, while outside tools judge
 * tags, pixels and frames and are skipped where not installed. The corpus tests do not use that
 * list: they take the same snapshot, target and rewrite steps on files read from the corpus
 * directory.
 */
#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Real files through their rewriter with the targets of "Remove Everything", checked by readers
// that share no code with ours: exiftool for the tags, ImageMagick for the pixels, ffmpeg for the
// movie frames.

using namespace moltra;
using moltra::test_support::frameSignatures;
using moltra::test_support::toolOutput;
using test_support::readFixture;

namespace {

MetadataSnapshot snapshotOf(ContainerKind kind, const QByteArray& bytes) { return KelvoEngine::snapshot(bytes, kind); }

// Gives the six rewriters one signature. A kind without a rewriter yields an empty array, not an
// error, so callers must filter kinds first. The fields that cleanJPEG reports in `retained` are
// dropped here.
QByteArray rewrite(ContainerKind kind, const QByteArray& bytes, const QSet<QString>& targets) {
    QList<RetainedField> retained;
    switch (kind) {
    case ContainerKind::jpeg:
        return KelvoEngine::cleanJPEG(bytes, targets, retained);
    case ContainerKind::png:
        return KelvoEngine::cleanPNG(bytes, targets);
    case ContainerKind::webp:
        return KelvoEngine::cleanWebP(bytes, targets);
    case ContainerKind::gif:
        return KelvoEngine::cleanGIF(bytes, targets);
    case ContainerKind::heif:
        return KelvoEngine::cleanHEIF(bytes, targets);
    case ContainerKind::quickTime:
        return KelvoEngine::cleanQuickTime(bytes, targets).joined();
    default:
        return {};
    }
}

// The targets depend on the snapshot, so it must be taken from the same bytes that are rewritten
// afterwards.
QSet<QString> everythingTargets(const MetadataSnapshot& snapshot) {
    return plan(KelvoPlan::Preset::everything).fieldsToRemove(snapshot);
}

// One entry for each entropy element, in file order, so comparing two lists also catches a scan
// that was lost, added or moved.
QList<QByteArray> entropyData(const QByteArray& jpeg) {
    QList<QByteArray> out;
    for (const JPEGDocument::Element& e : JPEGDocument::parse(jpeg).elements) {
        if (e.kind == JPEGDocument::Element::Kind::entropy)
            out.append(e.bytes);
    }
    return out;
}

// The compressed image or media data, which a rewrite must leave byte for byte as it was; also
// parses the file again with its document parser (which throws when it cannot).
QList<QByteArray> imageData(ContainerKind kind, const QByteArray& bytes) {
    QList<QByteArray> out;
    switch (kind) {
    case ContainerKind::jpeg: {
        out = entropyData(bytes);
        const JPEGDocument document = JPEGDocument::parse(bytes);
        // A further image lies behind the main one, outside the elements that entropyData()
        // parses, so its scans need a second pass. They are appended after those of the main
        // image.
        if (const auto multi = JPEGDocument::multiPicture(document, bytes)) {
            // `start` counts from the beginning of the last element, the bytes after the main
            // image, and not from the beginning of the file.
            for (const JPEGDocument::MultiPicture::Image& image : multi->images)
                out += entropyData(document.elements.last().bytes.mid(image.start, image.size));
        }
        break;
    }
    case ContainerKind::png:
        for (const PNGDocument::Chunk& chunk : PNGDocument::parse(bytes).chunks) {
            // fdAT holds the later frames of an animated PNG and begins with a sequence number, so
            // renumbered frames would count as a difference too.
            if (chunk.type == u"IDAT" || chunk.type == u"fdAT")
                out.append(chunk.data);
        }
        break;
    case ContainerKind::webp:
        for (const RIFFDocument::Chunk& chunk : RIFFDocument::parse(bytes).chunks) {
            // The prefix takes in both "VP8 " (lossy) and "VP8L" (lossless). VP8X shares it but is
            // a header whose flags say which metadata chunks exist, so it may rightly change when
            // they go.
            if (chunk.fourCC.startsWith(u"VP8") && chunk.fourCC != u"VP8X")
                out.append(chunk.payload);
            // Frames of an animation and a separate alpha plane are image data as well, though
            // their names lack the prefix.
            if (chunk.fourCC == u"ANMF" || chunk.fourCC == u"ALPH")
                out.append(chunk.payload);
        }
        break;
    case ContainerKind::gif:
        for (const GIFDocument::Block& block : GIFDocument::parse(bytes).blocks) {
            if (const auto* image = block.as<GIFDocument::Block::Image>())
                out.append(image->bytes);
        }
        break;
    case ContainerKind::heif: {
        const ISOBMFFDocument document(bytes);
        for (const ISOBMFFDocument::HEIFItem& item : document.heifItems()) {
            // Exif and mime items (XMP is stored as mime) are what a rewrite may change. The
            // placeholder keeps the entry of an item without readable data, so an item that
            // becomes unreadable only in the output shows as a difference.
            if (item.type != u"Exif" && item.type != u"mime")
                out.append(document.heifItemData(item, bytes).value_or("unreadable"));
        }
        break;
    }
    case ContainerKind::quickTime:
        // Only the payload counts, not its position: removing metadata in front of it may move the
        // box. Offsets that no longer fit the moved data would go unnoticed here, but change the
        // frames ffmpeg decodes.
        for (const ISOBMFFDocument::Box& box : ISOBMFFDocument(bytes).boxes) {
            if (box.type == u"mdat")
                out.append(box.payload);
        }
        break;
    default:
        break;
    }
    return out;
}

struct Sample {
    ContainerKind kind;
    const char* path; // under Tests/Fixtures/
};

const QList<Sample>& samples() {
    // Tests address entries by index: 2 must stay the multi-picture JPEG and 7 the animated GIF,
    // so new samples belong at the end.
    static const QList<Sample> list = {
        {ContainerKind::jpeg, "exif/camera.jpg"},
        {ContainerKind::jpeg, "jpeg/tagged.jpg"},
        {ContainerKind::jpeg, "jpeg/multipicture.jpg"},
        {ContainerKind::png, "pngwebpgif/text.png"},
        {ContainerKind::png, "pngwebpgif/animated.png"},
        {ContainerKind::webp, "pngwebpgif/lossy.webp"},
        {ContainerKind::webp, "pngwebpgif/lossless.webp"},
        {ContainerKind::gif, "pngwebpgif/animated.gif"},
        {ContainerKind::heif, "heif/exif-gps-xmp-thumb.heic"},
        {ContainerKind::quickTime, "quicktime/faststart.mov"},
        {ContainerKind::quickTime, "quicktime/moov-at-end.mov"},
        {ContainerKind::quickTime, "quicktime/fragmented.mp4"},
        // Files from the wild: a segment length two bytes short, a UTF-16 packet, a damaged EXIF
        // block, a WebP EXIF chunk with the JPEG-style header, a GIF colour profile.
        {ContainerKind::jpeg, "jpeg/short-xmp.jpg"},
        {ContainerKind::jpeg, "jpeg/utf16-xmp.jpg"},
        {ContainerKind::jpeg, "exif/camera-damaged.jpg"},
        {ContainerKind::webp, "pngwebpgif/exif-header.webp"},
        {ContainerKind::gif, "pngwebpgif/icc.gif"},
    };
    return list;
}

// Holds paths, not bytes, because the outside tools open the files themselves. `input` is the
// untouched fixture and `output` its rewritten copy.
struct Cleaned {
    Sample sample;
    QString input;
    QString output;
    QSet<QString> targets;
};

// Where exiftool shows what one of our fields holds: its group (any document) and tag name, or
// every tag of the group when the name is empty.
struct ExiftoolName {
    const char* prefix; // our identifier, or its start when it ends with "."
    const char* group;
    const char* tag;
};

// Only targets with a row here are looked up in exiftool's output; the others pass through that
// test unchecked.
const ExiftoolName exiftoolNames[] = {
    {"exif.gps.", "GPS", ""},
    {"exif.ifd0.013B", "IFD0", "Artist"},
    {"exif.exif.A431", "ExifIFD", "SerialNumber"},
    {"xmp.dc.creator", "XMP-dc", "Creator"},
    {"qt.udta.\u00A9xyz", "UserData", "GPSCoordinates"},
};

} // namespace

// Google Test runs the suite setup once before the first of these tests, so the rewriting is not
// repeated for each one.
class RewrittenFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory = new QTemporaryDir;
        cleaned = new QList<Cleaned>;
        for (const Sample& sample : samples()) {
            const QByteArray input = readFixture(QString::fromLatin1(sample.path));
            ASSERT_FALSE(input.isEmpty()) << sample.path;
            const QSet<QString> targets = everythingTargets(snapshotOf(sample.kind, input));
            // Slashes become dashes so that all outputs lie in one flat directory:
            // "pngwebpgif/animated.gif" turns into "pngwebpgif-animated.gif". The folder part and
            // the suffix keep the names distinct.
            const QString name = QString::fromLatin1(sample.path).replace(u'/', u'-');
            const QString output = directory->filePath(name);
            // Declared inside the loop so that its destructor flushes and closes the file before a
            // test or tool reads it.
            QFile file(output);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(rewrite(sample.kind, input, targets));
            cleaned->append(
                {sample, QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1String(sample.path), output, targets});
        }
    }
    static void TearDownTestSuite() {
        delete cleaned;
        // Deleting the QTemporaryDir also removes the rewritten files from disk.
        delete directory;
    }

    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static inline QTemporaryDir* directory = nullptr;
    static inline QList<Cleaned>* cleaned = nullptr;
};

TEST_F(RewrittenFixtures, ImageAndMediaDataAreUntouched) {
    for (const Cleaned& c : *cleaned) {
        SCOPED_TRACE(c.sample.path);
        // With no targets there would be nothing to remove, and unchanged data would prove
        // nothing.
        EXPECT_FALSE(c.targets.isEmpty());
        const QList<QByteArray> before = imageData(c.sample.kind, bytesOf(c.input));
        // Two empty lists would compare equal, so the input must yield some data first.
        EXPECT_FALSE(before.isEmpty());
        EXPECT_EQ(imageData(c.sample.kind, bytesOf(c.output)), before);
    }
}

TEST_F(RewrittenFixtures, ExiftoolFindsNoRemovedField) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    // -a keeps tags of the same name that would otherwise be hidden, -ee also reads embedded
    // documents, and -G3:1 puts the document and the specific group into each key.
    QStringList arguments = {"-a", "-G3:1", "-ee", "-j", "-q"};
    for (const Cleaned& c : *cleaned)
        arguments.append(c.output);
    const QJsonArray documents = QJsonDocument::fromJson(toolOutput(exiftool, arguments)).array();
    // Results are matched to files by index below, which needs exactly one object for each output.
    ASSERT_EQ(documents.size(), cleaned->size());

    int checked = 0;
    for (qsizetype i = 0; i < cleaned->size(); ++i) {
        const Cleaned& c = cleaned->at(i);
        SCOPED_TRACE(c.sample.path);
        const QJsonObject tags = documents[i].toObject();
        // The cleaned file reads without complaint.
        EXPECT_FALSE(tags.contains("ExifTool:Warning")) << tags.value("ExifTool:Warning").toString().toStdString();
        EXPECT_FALSE(tags.contains("ExifTool:Error")) << tags.value("ExifTool:Error").toString().toStdString();
        for (const QString& target : c.targets) {
            for (const ExiftoolName& name : exiftoolNames) {
                const QString prefix = QString::fromUtf8(name.prefix);
                // A row ending with a dot stands for a family: "exif.gps.0002" matches
                // "exif.gps.". Any other row needs the whole identifier, as "exif.ifd0.013B" does.
                if (prefix.endsWith(u'.') ? !target.startsWith(prefix) : target != prefix)
                    continue;
                ++checked;
                // Keys are "group:tag", with "DocN:" before the group for embedded documents.
                const QRegularExpression key(QStringLiteral("^(Doc[0-9-]+:)?%1:%2$")
                                                 .arg(QRegularExpression::escape(QLatin1String(name.group)),
                                                      *name.tag ? QLatin1String(name.tag) : QLatin1String(".+")));
                // For the GPS row the pattern accepts "GPS:GPSLatitude" as well as
                // "Doc1:GPS:GPSLatitude"; for the Artist row it accepts "IFD0:Artist" but no other
                // tag of IFD0.
                for (auto it = tags.begin(); it != tags.end(); ++it)
                    EXPECT_FALSE(key.match(it.key()).hasMatch())
                        << target.toStdString() << " " << it.key().toStdString();
            }
        }
    }
    // Counts pairs of target and row. If identifiers changed and no row matched any more, the
    // loops would pass without testing anything.
    EXPECT_GE(checked, 12);
}

TEST_F(RewrittenFixtures, ImageMagickSeesTheSamePixels) {
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (identify.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    // %i is the file name and %# a hash of the pixels, printed for each frame. The doubled
    // backslash leaves the newline escape for ImageMagick to interpret.
    QStringList arguments = {"-format", "%i %#\\n"};
    for (const Cleaned& c : *cleaned) {
        if (c.sample.kind != ContainerKind::quickTime)
            arguments << c.input << c.output;
    }
    const QHash<QString, QStringList> signatures = frameSignatures(toolOutput(identify, arguments));
    for (const Cleaned& c : *cleaned) {
        if (c.sample.kind == ContainerKind::quickTime)
            continue;
        SCOPED_TRACE(c.sample.path);
        // value() gives an empty list for a path that is not there, so two files ImageMagick could
        // not read would otherwise count as equal.
        EXPECT_FALSE(signatures.value(c.input).isEmpty());
        EXPECT_EQ(signatures.value(c.output), signatures.value(c.input));
    }
    EXPECT_EQ(signatures.value(cleaned->at(7).input).size(), 2); // both frames of the animated GIF
}

TEST_F(RewrittenFixtures, FfmpegDecodesTheSameFrames) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const Cleaned& c : *cleaned) {
        if (c.sample.kind != ContainerKind::quickTime)
            continue;
        SCOPED_TRACE(c.sample.path);
        const auto frames = [&](const QString& path) {
            // framemd5 prints a line with timing and hash for each decoded frame, so a shifted
            // frame fails like a changed one. The map takes video streams only.
            return toolOutput(ffmpeg, {"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
        };
        const QByteArray before = frames(c.input);
        // Guards against empty output on both sides, which would compare equal. Header lines count
        // towards the ten.
        EXPECT_GE(before.count('\n'), 10);
        EXPECT_EQ(frames(c.output), before);
    }
}

TEST_F(RewrittenFixtures, TheFurtherImageOfAMultiPictureFileIsCleanedInPlace) {
    const Cleaned& c = cleaned->at(2);
    ASSERT_EQ(QString::fromLatin1(c.sample.path), "jpeg/multipicture.jpg");
    EXPECT_TRUE(c.targets.contains("exif.exif.A431"));
    const QByteArray output = bytesOf(c.output);
    const JPEGDocument document = JPEGDocument::parse(output);
    const std::optional<JPEGDocument::MultiPicture> multi = JPEGDocument::multiPicture(document, output);
    ASSERT_TRUE(multi);
    ASSERT_EQ(multi->images.size(), 1);
    const QByteArray second = document.elements.last().bytes.mid(multi->images[0].start, multi->images[0].size);
    // Equal sizes mean that the index entry covers everything after the main image, so the
    // rewritten file's index still fits its data.
    EXPECT_EQ(second.size(), document.elements.last().bytes.size());
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(second);
    EXPECT_FALSE(snapshot.coordinate);
    // Fields that were not targeted may stay, so the test does not ask for an empty list.
    for (const MetadataField& field : snapshot.fields)
        EXPECT_FALSE(c.targets.contains(field.identifier)) << field.identifier.toStdString();
}

// The shared corpus: every image and movie of a rewritable kind either fails with the engine's
// error or gives bytes that its parser reads again.
TEST(RewriterCorpus, EveryFileRewritesOrFailsCleanly) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QString root = test_support::corpusDirectory();
    QFile manifest(root + QStringLiteral("/MANIFEST.tsv"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // Drops the first line; paths are taken from the second line on, as the text before the first
    // tab.
    manifest.readLine();
    int rewritten = 0;
    while (!manifest.atEnd()) {
        const QString path = QString::fromUtf8(manifest.readLine()).section(u'\t', 0, 0);
        QFile file(root + u'/' + path);
        // A listed file that cannot be opened is passed over; the minimum at the end keeps a
        // mostly absent corpus from passing.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray input = file.readAll();
        const ContainerKind kind = ContainerKindDetection::detect(input, QFileInfo(path).suffix());
        // Keep this list in step with the switches in rewrite() and imageData(). Another kind
        // would give empty output, which imageData() accepts without throwing, and be counted as
        // rewritten.
        if (kind != ContainerKind::jpeg && kind != ContainerKind::png && kind != ContainerKind::webp
            && kind != ContainerKind::gif && kind != ContainerKind::heif && kind != ContainerKind::quickTime)
            continue;
        SCOPED_TRACE(path.toStdString());
        QByteArray output;
        try {
            // Snapshot and rewrite share the try block, so a refusal by either is judged alike. An
            // exception of any other type fails the test.
            output = rewrite(kind, input, everythingTargets(snapshotOf(kind, input)));
        } catch (const KelvoEngine::EngineError& error) {
            EXPECT_EQ(error.kind(), KelvoEngine::EngineError::Kind::rewriteFailed);
            continue;
        } catch (const ISOBMFFDocument::HEIFError&) {
            // This error is an accepted outcome for HEIF input only, not for movies or other
            // kinds.
            EXPECT_EQ(kind, ContainerKind::heif);
            continue;
        }
        // The returned data is not compared here; the call only has to parse the output again.
        EXPECT_NO_THROW(imageData(kind, output));
        ++rewritten;
    }
    EXPECT_GT(rewritten, 20);
}

// This file's index comes from a larger photo: its entries point past the end, so no further
// image is in the file and the bytes after the image are loose data, listed and removed as such.
TEST(RewriterCorpus, AnIndexFromAnotherFileAddressesNothing) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    QFile file(test_support::corpusDirectory() + QStringLiteral("/jpeg/exiftool__ExifTool.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    EXPECT_FALSE(JPEGDocument::multiPicture(JPEGDocument::parse(input), input));
    const QSet<QString> targets = everythingTargets(MetadataSnapshot::fromJPEG(input));
    EXPECT_TRUE(targets.contains("jpeg.trailing"));
    QList<RetainedField> retained;
    const JPEGDocument output = JPEGDocument::parse(KelvoEngine::cleanJPEG(input, targets, retained));
    // Checked on the output parsed afresh: loose data would be its last element.
    EXPECT_NE(output.elements.last().kind, JPEGDocument::Element::Kind::trailing);
}
