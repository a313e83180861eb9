/*
 * Cleans a list of real files once per preset and re-encoding setting, then checks the results
 * from several sides. The suite setup does all the cleaning, keeps each run with its product or
 * error in shared static lists, and writes each product to a temporary folder. The tests read
 * those lists without changing them, so they can run in any order. The first holds each run
 * against the table of expected errors and the product's own report. The others pass the written
 * outputs to an external tool and match its answers to the runs by file path; each is skipped when
 * its tool is not installed.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Pipeline/ExiftoolTags.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The whole clean of real files, without a screen: fixtures and the shared corpus under "Share
// Safely" and "Remove Everything", with re-encoding off and on. Every product is read by tools
// that share no code with ours: exiftool for the tags, ImageMagick for the pixels, ffmpeg for
// movie frames. Each tool runs once over all outputs, not once per file.

using namespace moltra;
using moltra::test_support::frameSignatures;
using moltra::test_support::toolOutput;

namespace {

using Preset = KelvoPlan::Preset;

// One file to clean. The name is a label that the expected failures are looked up by, while the
// path is where the bytes are read from.
struct Input {
    QString name; // relative to the fixtures ("fixtures/...") or the corpus ("corpus/...")
    QString path;
    // Stays unknown until the suite setup has read the bytes and detected the kind.
    ContainerKind kind = ContainerKind::unknown;
    // Each preset here is run with re-encoding off and on, so the default of two gives four runs.
    QList<Preset> presets{Preset::shareSafely, Preset::everything};
};

// One clean of one input under one preset and one re-encoding setting. It points into the suite's
// input list, so that list must not grow or be freed while runs exist.
struct Cleaning {
    const Input* input = nullptr;
    Preset preset = Preset::shareSafely;
    bool reencoding = false;
    // Empty when the clean threw one of the errors the setup catches; the error text is then set
    // instead, and no output is written.
    std::optional<KelvoEngine::Product> product;
    QString error;  // the error's description when there is no product
    QString output; // the product written to disk
};

// Runs that end in an error, and the error. Anything else must give a product.
struct ExpectedFailure {
    // Must equal the input's name exactly, prefix included. A row whose file is not among the
    // inputs matches nothing and does no harm.
    const char* name;
    std::optional<Preset> preset; // any when absent
    // Covers both settings when absent.
    std::optional<bool> reencoding;
    const char* error;
};

// Compared as whole text with the error the engine gives, so a change of wording there has to be
// made here too.
const char* const kProtected =
    "This is a camera RAW negative. Its internal layout is proprietary and rewriting it risks destroying an image you "
    "cannot recover, so Moltra leaves it untouched.";

// An empty preset or setting in a row works as a wildcard. A row with both empty covers all four
// runs of its file, while the raw-profile row covers one of that file's six: location only,
// without re-encoding. Its other five runs must give a product.
const QList<ExpectedFailure>& expectedFailures() {
    static const QList<ExpectedFailure> table = {
        {"fixtures/image/photo.dng", {}, {}, kProtected},
        {"corpus/raw/exiftool__CanonRaw.cr2", {}, {}, kProtected},
        {"corpus/raw/exiftool__CanonRaw.cr3", {}, {}, kProtected},
        {"corpus/raw/exiftool__CanonRaw.crw", {}, {}, kProtected},
        {"corpus/raw/exiftool__DNG.dng", {}, {}, kProtected},
        {"corpus/raw/exiftool__FujiFilm.raf", {}, {}, kProtected},
        {"corpus/raw/exiftool__Minolta.mrw", {}, {}, kProtected},
        {"corpus/raw/exiftool__Nikon.nef", {}, {}, kProtected},
        {"corpus/raw/exiftool__Panasonic.rw2", {}, {}, kProtected},
        {"cut/faststart.mov",
         {},
         {},
         "This file is damaged or incomplete: it ends at byte 600, in the middle of its movie header (the “moov” "
         "box)."},
        {"fixtures/verification/raw-profile.png", Preset::locationOnly, false,
         "The cleaned file did not pass verification, so it was discarded. Cross-check failed: the system still "
         "reports GPS data."},
    };
    return table;
}

// The first row that fits the name, preset and setting wins. No value means that the run has to
// end in a product.
std::optional<QString> expectedError(const Cleaning& run) {
    for (const ExpectedFailure& failure : expectedFailures()) {
        if (run.input->name == QLatin1String(failure.name) && (!failure.preset || *failure.preset == run.preset)
            && (!failure.reencoding || *failure.reencoding == run.reencoding))
            return QString::fromUtf8(failure.error);
    }
    return std::nullopt;
}

// Paths below the fixtures directory; the setup puts "fixtures/" before them to form the input
// names. Each entry adds four cleans.
const char* const kFixtures[] = {
    "exif/camera.jpg",
    "exif/camera-damaged.jpg",
    "jpeg/tagged.jpg",
    "jpeg/multipicture.jpg",
    "jpeg/short-xmp.jpg",
    "jpeg/utf16-xmp.jpg",
    "iptc/tiny.jpg",
    "image/photo.jpg",
    "image/photo.png",
    "image/photo.gif",
    "image/photo.webp",
    "image/photo.heic",
    "image/photo.tif",
    "image/photo.dng",
    "pngwebpgif/text.png",
    "pngwebpgif/animated.png",
    "pngwebpgif/lossy.webp",
    "pngwebpgif/lossless.webp",
    "pngwebpgif/exif-header.webp",
    "pngwebpgif/animated.gif",
    "pngwebpgif/icc.gif",
    "heif/exif-gps-xmp-thumb.heic",
    "heif/plain.heic",
    "tiff/blocks.tif",
    "tiff/image-tags.tif",
    "quicktime/faststart.mov",
    "quicktime/moov-at-end.mov",
    "quicktime/fragmented.mp4",
    "quicktime/phone.mp4",
    "quicktime/3gpp.3gp",
    "verification/gps-left.jpg",
    "verification/artist-left.jpg",
    "verification/raw-profile.png",
    "verification/animated.webp",
    "identity/camera-identity.jpg",
    "identity/plain-maker-note.jpg",
    "identity/album-artist.mp4",
    "identity/nikon-movie.mov",
};

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and took every byte; a short write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Also forms part of each output's file name, so two presets with the same text would overwrite
// each other's files.
QString presetName(Preset preset) { return rawValue(preset); }

std::string traceOf(const Cleaning& run) {
    return QStringLiteral("%1 %2 %3")
        .arg(run.input->name, presetName(run.preset), run.reencoding ? "re-encoding" : "")
        .toStdString();
}

// exiftool's JSON for every file it is given, by the file's path.
QHash<QString, QJsonObject> exiftoolDocuments(const QString& exiftool, const QStringList& arguments) {
    // Keyed by the path as exiftool repeats it from the command line, so a lookup must use the
    // same string that was passed in. Output that is not a JSON array gives an empty table and no
    // error.
    QHash<QString, QJsonObject> documents;
    for (const QJsonValue& value : QJsonDocument::fromJson(toolOutput(exiftool, arguments)).array())
        documents.insert(value.toObject().value("SourceFile").toString(), value.toObject());
    return documents;
}

} // namespace

// Holds the one pass of cleaning that all the tests here share. The members are static because the
// test framework builds a new fixture object for each test.
class EngineEndToEnd : public ::testing::Test {
protected:
    // The order matters: the input list has to be complete, extra presets included, before the
    // first run is made.
    static void SetUpTestSuite() {
        directory = new QTemporaryDir;
        inputs = new QList<Input>;
        runs = new QList<Cleaning>;

        for (const char* relative : kFixtures) {
            const QString path = QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1String(relative);
            inputs->append({QStringLiteral("fixtures/") + QLatin1String(relative), path});
        }
        // A movie cut inside its header: nothing of it can be read, so it must not pass as clean.
        const QString cut = directory->filePath(QStringLiteral("cut-faststart.mov"));
        // The cut has to fall inside the movie header, and the 600 appears again in the expected
        // sentence as the byte where the file ends. Moving the cut means changing both.
        writeAll(cut, readAll(QStringLiteral(MOLTRA_FIXTURES_DIR "/quicktime/faststart.mov")).first(600));
        inputs->append({QStringLiteral("cut/faststart.mov"), cut});

        // The corpus is optional. Without a manifest that opens, only the fixtures and the cut
        // movie are cleaned.
        const QString corpus = test_support::corpusDirectory();
        QFile manifest(corpus + QStringLiteral("/MANIFEST.tsv"));
        if (manifest.open(QIODevice::ReadOnly)) {
            // Drops the first line, which is not read as a file entry.
            manifest.readLine();
            while (!manifest.atEnd()) {
                // The path is the first tab-separated column. The line is read with its line end,
                // which is lost only by cutting at the tab, so each row needs a second column.
                const QString relative = QString::fromUtf8(manifest.readLine()).section(u'\t', 0, 0);
                if (!relative.isEmpty() && !relative.startsWith(QLatin1String("pdf/")))
                    inputs->append({QStringLiteral("corpus/") + relative, corpus + u'/' + relative});
            }
        }
        // The raw-profile PNG is also cleaned for its location alone.
        for (Input& input : *inputs) {
            // This file then has three presets and so six runs.
            if (input.name == QLatin1String("fixtures/verification/raw-profile.png"))
                input.presets.append(Preset::locationOnly);
        }

        // Each run keeps the address of its input, so nothing may be added to the list from here
        // on: growing it could move the elements and leave the pointers dangling.
        for (Input& input : *inputs) {
            const QByteArray bytes = readAll(input.path);
            input.kind = ContainerKindDetection::detect(bytes, QFileInfo(input.path).suffix());
            // Built from pointer and length to force a deep copy. A plain copy would share the
            // buffer, and a clean that wrote through it would change both sides of the comparison
            // below unnoticed.
            const QByteArray untouched(bytes.constData(), bytes.size());
            for (Preset preset : std::as_const(input.presets)) {
                for (bool reencoding : {false, true}) {
                    Cleaning run;
                    run.input = &input;
                    run.preset = preset;
                    run.reencoding = reencoding;
                    KelvoEngine::Options options;
                    options.allowReencoding = reencoding;
                    // These two error types become text to compare with the table. An exception of
                    // another type is not recorded as a run and breaks off the setup.
                    try {
                        run.product = KelvoEngine::clean(bytes, input.kind, plan(preset), options);
                    } catch (const KelvoEngine::EngineError& error) {
                        run.error = error.localizedDescription();
                    } catch (const ISOBMFFDocument::HEIFError& error) {
                        run.error = error.localizedDescription();
                    }
                    if (run.product) {
                        // Names are unique per run, and slashes turn into dashes to keep the files
                        // in one folder: "fixtures/image/photo.png" without re-encoding becomes
                        // "fixtures-image-photo.png-", the preset, then "-kept.png". The name is
                        // copied first because replacing works in place, and the input's own name
                        // is still needed for lookups.
                        run.output = directory->filePath(QStringLiteral("%1-%2-%3.%4")
                                                             .arg(QString(input.name).replace(u'/', u'-'))
                                                             .arg(presetName(preset))
                                                             .arg(reencoding ? "reencoded" : "kept")
                                                             .arg(QFileInfo(input.path).suffix()));
                        writeAll(run.output, run.product->contents().joined());
                    }
                    runs->append(run);
                }
            }
            // Checked once after all runs of the input, since they all read the same buffer.
            EXPECT_EQ(bytes, untouched) << input.name.toStdString();
        }
    }
    // The temporary folder takes the written outputs with it, so nothing may read them after this.
    static void TearDownTestSuite() {
        delete runs;
        delete inputs;
        delete directory;
    }

    // Leaves out the runs that ended in an error. The pointers lead into the shared list and hold
    // until the suite is torn down.
    static QList<const Cleaning*> products() {
        QList<const Cleaning*> out;
        for (const Cleaning& run : *runs) {
            if (run.product)
                out.append(&run);
        }
        return out;
    }

    static inline QTemporaryDir* directory = nullptr;
    static inline QList<Input>* inputs = nullptr;
    static inline QList<Cleaning>* runs = nullptr;
};

TEST_F(EngineEndToEnd, EveryFileGivesAProductOrItsExpectedError) {
    int corpusFiles = 0;
    for (const Input& input : *inputs)
        corpusFiles += input.name.startsWith(QLatin1String("corpus/"));
    // Only a note, so the suite can pass on a machine without the corpus.
    if (corpusFiles == 0)
        std::cout << "[ NOTE     ] corpus not present: fixtures only\n";
    for (const Cleaning& run : *runs) {
        SCOPED_TRACE(traceOf(run));
        const std::optional<QString> expected = expectedError(run);
        if (expected) {
            // A run that wrongly gives a product fails here as well, because its error text is
            // empty.
            EXPECT_EQ(run.error, *expected);
            continue;
        }
        // Ends the whole test at the first run without a product, as the checks below read from
        // it.
        ASSERT_TRUE(run.product) << run.error.toStdString();
        const KelvoEngine::Product& product = *run.product;
        EXPECT_TRUE(product.verification.passed());
        EXPECT_EQ(product.before.byteCount, QFileInfo(run.input->path).size());
        EXPECT_EQ(product.after.byteCount, product.contents().size());
        // A verification with a single check is taken to mean that there was nothing to remove,
        // and then the output must equal the input byte for byte. With more checks the condition
        // holds by itself.
        const bool nothingToDo = product.verification.checks.size() == 1;
        EXPECT_TRUE(!nothingToDo || product.contents().joined() == readAll(run.input->path));
        // Movies must not be re-encoded even when the options allow it; other kinds may be, but
        // only then.
        if (!run.reencoding || run.input->kind == ContainerKind::quickTime) {
            EXPECT_NE(product.strategy, KelvoStrategy::reencode);
        }
        // The removed list is the truth: it holds every field of the before snapshot that the after
        // snapshot lacks, targeted or not, and none that is still there.
        QSet<QString> after;
        // Fields are compared by identifier. With a and b before and only b after, the removed
        // list must name a: leaving a out fails the last loop, and listing b fails the middle one.
        for (const MetadataField& field : product.after.fields)
            after.insert(field.identifier);
        QSet<QString> removed;
        for (const MetadataField& field : product.removedFields) {
            removed.insert(field.identifier);
            EXPECT_FALSE(after.contains(field.identifier)) << field.identifier.toStdString();
        }
        for (const MetadataField& field : product.before.fields) {
            EXPECT_TRUE(after.contains(field.identifier) || removed.contains(field.identifier))
                << field.identifier.toStdString() << " went without a word";
        }
        if (plan(run.preset).categories.contains(MetadataCategory::location)) {
            EXPECT_FALSE(product.after.coordinate);
        }
    }
}

TEST_F(EngineEndToEnd, ExiftoolFindsNoRemovedFieldAndNoPositionWhereLocationWent) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    const QList<const Cleaning*> cleaned = products();
    // Duplicate tags and embedded documents are asked for too, since a value left behind in either
    // would otherwise not be seen.
    QStringList arguments = {"-a", "-G3:1", "-ee", "-j", "-D", "-q", "-q"};
    for (const Cleaning* run : cleaned)
        arguments.append(run->output);
    const QHash<QString, QJsonObject> documents = exiftoolDocuments(exiftool, arguments);

    int checked = 0;
    for (const Cleaning* run : cleaned) {
        SCOPED_TRACE(traceOf(*run));
        // Without this, an output exiftool said nothing about would give an empty tag set and pass
        // the checks below.
        ASSERT_TRUE(documents.contains(run->output));
        const QJsonObject tags = documents.value(run->output);
        if (plan(run->preset).categories.contains(MetadataCategory::location)) {
            for (auto it = tags.begin(); it != tags.end(); ++it) {
                const QString group = test_support::exiftoolGroup(it.key());
                // The name is what follows the last colon, so "XMP-exif:GPSLatitude" is caught by
                // its name although its group is not GPS.
                const QString tag = it.key().section(u':', -1);
                EXPECT_FALSE(group == u"GPS" || tag.startsWith(u"GPS")) << it.key().toStdString();
            }
        }
        const QStringList left = test_support::tagsOfRemovedFields(tags, run->product->removedFields);
        EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
        checked += int(run->product->removedFields.size());
    }
    // Guards against passing on nothing: the sum counts the fields reported as removed over all
    // products.
    EXPECT_GT(checked, 100);
}

// What a preset promises, read by a tool that shares no code with ours: no tag of a category the
// plan removes is left, each tag classified by exiftool's group (the namespace, for XMP) and its id
// with our category rules.
TEST_F(EngineEndToEnd, ExiftoolFindsNoTagOfACategoryThePlanRemoves) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    const QList<const Cleaning*> cleaned = products();
    QStringList arguments = {"-a", "-G3:1", "-ee", "-j", "-D", "-q", "-q"};
    for (const Cleaning* run : cleaned)
        arguments.append(run->output);
    const QHash<QString, QJsonObject> documents = exiftoolDocuments(exiftool, arguments);
    int classified = 0;
    for (const Cleaning* run : cleaned) {
        SCOPED_TRACE(traceOf(*run));
        const QJsonObject tags = documents.value(run->output);
        const QSet<MetadataCategory> removed = plan(run->preset).categories;
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const std::optional<MetadataCategory> category =
                test_support::categoryOfExiftoolTag(it.key(), test_support::exiftoolId(tags, it.key()));
            // Tags that our rules put in no category are passed over and not counted.
            if (!category)
                continue;
            ++classified;
            EXPECT_FALSE(removed.contains(*category))
                << it.key().toStdString() << " (" << rawValue(*category).toStdString() << ")";
        }
    }
    // An output missing from exiftool's answer adds no tags and fails nothing by itself; this
    // bound catches a tool or classifier that yields next to nothing.
    EXPECT_GT(classified, 100);
}

// Who took a photo, read by a tool that shares no code with ours: wherever a plan removes
// identity, no tag whose name holds "Serial" or "Owner" keeps a value, in any group exiftool
// reads (EXIF, maker notes, vendor blocks, XMP, movie atoms, embedded documents).
TEST_F(EngineEndToEnd, ExiftoolFindsNoSerialNumberOrOwnerWhereIdentityWent) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QList<const Cleaning*> cleaned;
    // No tag ids are asked for here: with them, each JSON value would be an object and not plain
    // text, and the test for an empty string below would fail.
    QStringList arguments = {"-a", "-G1", "-ee", "-j", "-q", "-q"};
    for (const Cleaning* run : products()) {
        if (plan(run->preset).categories.contains(MetadataCategory::identity)) {
            cleaned.append(run);
            arguments.append(run->output);
        }
    }
    const QHash<QString, QJsonObject> documents = exiftoolDocuments(exiftool, arguments);
    int checked = 0;
    for (const Cleaning* run : cleaned) {
        SCOPED_TRACE(traceOf(*run));
        const QJsonObject tags = documents.value(run->output);
        ASSERT_FALSE(tags.isEmpty());
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const QString name = it.key().section(u':', -1);
            if (!name.contains(u"Serial", Qt::CaseInsensitive) && !name.contains(u"Owner", Qt::CaseInsensitive))
                continue;
            // A tag may stay if its text is blank, so three spaces pass. A number counts as a
            // value, even 0.
            const bool empty = it.value().isString() && it.value().toString().trimmed().isEmpty();
            EXPECT_TRUE(empty) << it.key().toStdString() << ": " << it.value().toVariant().toString().toStdString();
        }
        // Counts files, not tags, as a clean file may hold no matching tag at all.
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

TEST_F(EngineEndToEnd, ImageMagickSeesTheSamePixelsUnlessReencoded) {
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (identify.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QList<const Cleaning*> compared;
    // Prints one line per frame with the path and a hash of its pixels. The doubled backslash
    // leaves the line break for ImageMagick to expand.
    QStringList arguments = {"-quiet", "-format", "%i %#\\n"};
    QSet<QString> originals;
    for (const Cleaning* run : products()) {
        // Re-encoded pixels may differ, movies are compared through ffmpeg, and an output
        // identical to its original has nothing to show.
        if (run->product->strategy == KelvoStrategy::reencode || run->input->kind == ContainerKind::quickTime
            || run->product->contents().joined() == readAll(run->input->path))
            continue;
        compared.append(run);
        arguments.append(run->output);
        // Several runs share an original, which is passed once; passing it again would print its
        // frame lines a second time.
        if (!originals.contains(run->input->path)) {
            originals.insert(run->input->path);
            arguments.append(run->input->path);
        }
    }
    const QHash<QString, QStringList> signatures = frameSignatures(toolOutput(identify, arguments));
    for (const Cleaning* run : compared) {
        SCOPED_TRACE(run->input->name.toStdString() + " " + presetName(run->preset).toStdString());
        if (signatures.value(run->input->path).isEmpty())
            continue; // ImageMagick cannot read the original either
        EXPECT_EQ(signatures.value(run->output), signatures.value(run->input->path));
    }
    EXPECT_GT(compared.size(), 40);
}

TEST_F(EngineEndToEnd, FfmpegDecodesTheSameMovieFrames) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    // Gives a hash for each decoded video and audio frame. The question marks keep a file that
    // lacks one of the two stream types from being an error.
    const auto frames = [&](const QString& path) {
        return toolOutput(ffmpeg, {"-v", "error", "-i", path, "-map", "0:v?", "-map", "0:a?", "-f", "framemd5", "-"});
    };
    QHash<QString, QByteArray> originals;
    int movies = 0;
    for (const Cleaning* run : products()) {
        if (run->input->kind != ContainerKind::quickTime
            || run->product->contents().joined() == readAll(run->input->path))
            continue;
        if (run->reencoding)
            continue; // never re-encoded, so the same movie as without leave
        SCOPED_TRACE(run->input->name.toStdString() + " " + presetName(run->preset).toStdString());
        // The original is decoded once and its result kept for the other presets.
        if (!originals.contains(run->input->path))
            originals.insert(run->input->path, frames(run->input->path));
        if (originals.value(run->input->path).isEmpty())
            continue; // nothing ffmpeg can decode (a movie header without samples)
        EXPECT_EQ(frames(run->output), originals.value(run->input->path));
        // Reached only after a real comparison, so unchanged or undecodable movies do not count
        // towards the minimum.
        ++movies;
    }
    EXPECT_GE(movies, 5);
}
