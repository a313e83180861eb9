#include "Moltra/Pipeline/CleanCoordinator.h"

#include "Moltra/Pipeline/ExportService.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FileSystemTesting.h"
#include "Moltra/Platform/FolderPhotoLibrary.h"
#include "PDF/PDFTestSupport.h"
#include "Pipeline/ExiftoolTags.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Whole runs without a screen, on copies in a temporary folder: the fixtures and the shared
// corpus cleaned by the run driver and placed at every destination, the placed files read by
// tools that share no code with ours (exiftool for the tags, ImageMagick for the pixels, ffmpeg
// for movie frames, qpdf and pdftoppm for PDFs; each runs once over all files where it can), and
// the originals checked to be untouched. Every input goes beside its original under both presets; the other
// destinations take one file of each kind, which is where they differ.

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Preset = KelvoPlan::Preset;
using Status = KelvoOutcome::Status;

enum class Place { beside, folder, replace, share, photos };

QString placeName(Place place) {
    static const char* const names[] = {"beside", "folder", "replace", "share", "photos"};
    return QString::fromLatin1(names[int(place)]);
}

struct Input {
    QString name; // "fixtures/...", "corpus/..." or "cut/..."
    QString path;
    bool representative = false; // also sent to the destinations other than beside
};

// One file of one run: where its copy was, what it ended as, and where the result went.
struct Case {
    const Input* input = nullptr;
    Place place = Place::beside;
    Preset preset = Preset::shareSafely;
    QString copy;
    QString originalDigest;
    ContainerKind kind = ContainerKind::unknown;
    KelvoOutcome outcome;
    QString placed; // the cleaned file on disk, when there is one

    std::string trace() const {
        return QStringLiteral("%1 %2 %3").arg(input->name, placeName(place), rawValue(preset)).toStdString();
    }
    bool cleaned() const { return outcome.status == Status::cleaned(); }
};

const char* const kRepresentatives[] = {
    "image/photo.jpg", // GPS, Artist and orientation 6
    "jpeg/multipicture.jpg", "image/photo.png", "image/photo.webp",        "pngwebpgif/animated.gif",
    "image/photo.heic",      "image/photo.tif", "quicktime/faststart.mov", "image/photo.dng",
    "pdf/revisions.pdf", // properties, XMP and three saves
};

// Corpus PDFs the engine refuses: one is locked by a password, the other is signed.
const QStringList kRefusedPDFs = {
    "py-pdf__libreoffice-writer-password.pdf",
    "qpdf__digitally-signed.pdf",
};

void waitUntilFinished(const std::shared_ptr<CleanRun>& run) {
    if (run->isFinished())
        return;
    QSignalSpy finished(run.get(), &CleanRun::isFinishedChanged);
    ASSERT_TRUE(finished.wait(600000));
}

QString copyName(const Input& input) { return QString(input.name).replace(u'/', u'-'); }

// Runs `items` through a new coordinator to `destination` and waits for the end.
std::shared_ptr<CleanRun> cleanAll(const QList<std::shared_ptr<MediaItem>>& items, const KelvoPlan& plan,
                                   const ExportDestination& destination) {
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run =
        coordinator.start(items, {plan, destination, KelvoEngine::Options{false, 0.95}});
    waitUntilFinished(run);
    return run;
}

std::shared_ptr<MediaItem> fileItem(const QString& path) {
    return std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(path)), QFileInfo(path).fileName());
}

// What qpdf and pdftoppm say against a placed PDF: a structure fault, or a page drawn otherwise
// than the original's.
void expectSoundPDFDrawnAsItsOriginal(const QString& placed, const QString& original) {
    if (hasTool("qpdf")) {
        const std::optional<QString> problem = test_support::qpdfCheckProblem(placed, original);
        EXPECT_FALSE(problem) << problem.value_or(QString()).toStdString();
    }
    if (hasTool("pdftoppm")) {
        const auto before = renderedPages(original);
        const auto after = renderedPages(placed);
        ASSERT_TRUE(before && after);
        ASSERT_EQ(after->size(), before->size());
        for (qsizetype page = 0; page < before->size(); ++page)
            EXPECT_TRUE(after->at(page) == before->at(page)) << "page " << page + 1;
    }
}

// Runs `action` once, on its own thread, as soon as the file system reports `mask` for `path`
// (a folder for IN_CREATE, a file for IN_CLOSE_NOWRITE). The action learns the name involved.
class FileEventTrigger {
public:
    FileEventTrigger(const QString& path, uint32_t mask, std::function<void(const QString& name)> action)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), mask);
        thread_ = std::thread([this, action = std::move(action)] {
            alignas(inotify_event) char buffer[4096];
            while (!stop_) {
                pollfd poller{fd_, POLLIN, 0};
                if (::poll(&poller, 1, 50) <= 0)
                    continue;
                const ssize_t got = ::read(fd_, buffer, sizeof buffer);
                if (got <= 0)
                    continue;
                const auto* event = reinterpret_cast<const inotify_event*>(buffer);
                action(event->len ? QFile::decodeName(event->name) : QString());
                return;
            }
        });
    }
    ~FileEventTrigger() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

private:
    int fd_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

} // namespace

class CleanRunEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work = new QTemporaryDir;
        inputs = new QList<Input>;
        cases = new QList<Case>;
        // The share folder lives in the temporary directory: this suite's own.
        const EnvironmentScope tmp("TMPDIR", QFile::encodeName(work->path()));

        for (const char* relative : kRepresentatives)
            inputs->append({QStringLiteral("fixtures/") + QLatin1String(relative),
                            QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1String(relative), true});
        // A movie cut inside its movie box: it cannot be cleaned, and must not be written.
        const QString cut = work->filePath(QStringLiteral("cut.mov"));
        writeFile(cut, readFixture(QStringLiteral("quicktime/faststart.mov")).first(600));
        inputs->append({QStringLiteral("cut/faststart.mov"), cut, false});
        QFile manifest(corpusDirectory() + QStringLiteral("/MANIFEST.tsv"));
        if (manifest.open(QIODevice::ReadOnly)) {
            manifest.readLine();
            while (!manifest.atEnd()) {
                const QString relative = QString::fromUtf8(manifest.readLine()).section(u'\t', 0, 0);
                // The corpus PDFs take a test of their own, so that they are cleaned only once.
                if (!relative.isEmpty() && !relative.startsWith(QLatin1String("pdf/")))
                    inputs->append({QStringLiteral("corpus/") + relative, corpusDirectory() + u'/' + relative, false});
            }
        }

        for (Place place : {Place::beside, Place::folder, Place::replace, Place::share, Place::photos}) {
            for (Preset preset : {Preset::shareSafely, Preset::everything})
                runOnce(place, preset);
        }
    }

    static void runOnce(Place place, Preset preset) {
        const QString root = work->filePath(placeName(place) + u'-' + rawValue(preset));
        const QString in = root + QStringLiteral("/in");
        const QString out = root + QStringLiteral("/out");
        QDir().mkpath(in);
        QDir().mkpath(out);
        const auto library =
            std::make_shared<FolderPhotoLibrary>(root + QStringLiteral("/Pictures"), root + QStringLiteral("/Videos"));
        const PhotoLibraryScope scope(library);

        QList<std::shared_ptr<MediaItem>> items;
        QList<Case> batch;
        for (const Input& input : *inputs) {
            if (place != Place::beside && !input.representative)
                continue;
            Case c;
            c.input = &input;
            c.place = place;
            c.preset = preset;
            c.copy = in + u'/' + copyName(input);
            const QByteArray bytes = fileContents(input.path);
            writeFile(c.copy, bytes);
            // A replaced original keeps its mode, whatever it is.
            if (place == Place::replace)
                QFile::setPermissions(c.copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
            c.originalDigest = Hashing::sha256Hex(bytes);
            c.kind = ContainerKindDetection::detect(bytes, QFileInfo(input.path).suffix());
            items.append(fileItem(c.copy));
            batch.append(c);
        }

        const ExportDestination destinations[] = {
            ExportDestination::alongsideOriginal(" (cleaned)"),
            ExportDestination::folder(QUrl::fromLocalFile(out), " (cleaned)"),
            ExportDestination::replaceOriginal(),
            ExportDestination::shareOnly(),
            ExportDestination::photoLibrary(),
        };
        const std::shared_ptr<CleanRun> run = cleanAll(items, plan(preset), destinations[int(place)]);
        ASSERT_EQ(run->outcomes().size(), batch.size());
        for (qsizetype i = 0; i < batch.size(); ++i) {
            Case& c = batch[i];
            c.outcome = run->outcomes()[i];
            // The photo library takes no PDF: one from a file goes beside it.
            if (place == Place::photos && c.cleaned() && c.kind != ContainerKind::pdf) {
                const QString folder =
                    c.kind == ContainerKind::quickTime ? library->videosRoot() : library->picturesRoot();
                c.placed = folder + u'/' + ExportService::outputName(items[i]->source(), " (cleaned)");
            } else if (c.outcome.outputURL) {
                c.placed = c.outcome.outputURL->toLocalFile();
            }
            cases->append(c);
        }
    }

    static void TearDownTestSuite() {
        delete cases;
        delete inputs;
        delete work;
    }

    static QList<const Case*> placedCases() {
        QList<const Case*> out;
        for (const Case& c : *cases) {
            if (c.cleaned())
                out.append(&c);
        }
        return out;
    }

    static inline QTemporaryDir* work = nullptr;
    static inline QList<Input>* inputs = nullptr;
    static inline QList<Case>* cases = nullptr;
};

TEST_F(CleanRunEndToEnd, EveryFileEndsAsItShouldAndOnlyCleanedFilesAreWritten) {
    int cleaned = 0;
    for (const Case& c : *cases) {
        SCOPED_TRACE(c.trace());
        EXPECT_EQ(c.outcome.sourceName, QFileInfo(c.copy).fileName());
        if (c.kind == ContainerKind::raw) {
            EXPECT_EQ(c.outcome.status, Status::skipped(explanation(RemovalCapability::protectedFormat)));
            EXPECT_TRUE(c.outcome.status.reason.endsWith("so Moltra leaves it untouched."));
            ASSERT_TRUE(c.outcome.before);
            EXPECT_EQ(c.outcome.before->byteCount, QFileInfo(c.input->path).size());
        } else if (c.input->name.startsWith(u"cut/")) {
            EXPECT_EQ(c.outcome.status.kind, Status::Kind::failed);
        } else {
            EXPECT_TRUE(c.cleaned() || c.outcome.status == Status::nothingToRemove())
                << c.outcome.status.reason.toStdString();
        }
        if (!c.cleaned()) {
            EXPECT_FALSE(c.outcome.outputURL);
            continue;
        }
        ++cleaned;
        ASSERT_TRUE(c.outcome.after && c.outcome.strategy && c.outcome.verification);
        EXPECT_TRUE(c.outcome.verification->passed());
        EXPECT_NE(c.outcome.strategy, KelvoStrategy::reencode); // re-encoding was off
        // What was verified is what was placed.
        EXPECT_EQ(QFileInfo(c.placed).size(), c.outcome.after->byteCount);
        EXPECT_EQ(c.outcome.outputURL.has_value(), c.place != Place::photos || c.kind == ContainerKind::pdf);
        if (c.place == Place::photos && c.kind == ContainerKind::pdf) {
            const MediaSource source = MediaSource::file(QUrl::fromLocalFile(c.copy));
            EXPECT_EQ(c.placed, QFileInfo(c.copy).path() + u'/' + ExportService::outputName(source, " (cleaned)"));
        }
    }
    EXPECT_GE(cleaned, 70);
}

TEST_F(CleanRunEndToEnd, OriginalsStayUntouchedAndNothingElseIsLeft) {
    QSet<QString> expected; // every file that should exist in the run folders
    for (const Case& c : *cases) {
        SCOPED_TRACE(c.trace());
        const bool replaced = c.place == Place::replace && c.cleaned();
        if (replaced) {
            EXPECT_EQ(c.placed, c.copy);
            EXPECT_NE(fileDigest(c.copy), c.originalDigest);
            EXPECT_EQ(modeOf(c.copy), 0640u);
        } else {
            EXPECT_EQ(fileDigest(c.copy), c.originalDigest);
        }
        expected.insert(c.copy);
        if (!c.placed.isEmpty())
            expected.insert(c.placed);
    }
    // Beside the copies only the cleaned files; no staging file anywhere.
    QDirIterator it(work->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == work->filePath("cut.mov"))
            continue;
        ++seen;
        EXPECT_TRUE(expected.contains(path)) << path.toStdString();
    }
    EXPECT_EQ(seen, expected.size());
}

TEST_F(CleanRunEndToEnd, ExiftoolFindsNoRemovedFieldAndNoPositionInAPlacedFile) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QStringList arguments = {"-a", "-G3:1", "-ee", "-j", "-D", "-q", "-q"};
    for (const Case* c : placedCases())
        arguments.append(c->placed);
    QHash<QString, QJsonObject> documents;
    for (const QJsonValue& value : QJsonDocument::fromJson(toolOutput(exiftool, arguments)).array())
        documents.insert(value.toObject().value("SourceFile").toString(), value.toObject());

    int removed = 0;
    for (const Case* c : placedCases()) {
        SCOPED_TRACE(c->trace());
        ASSERT_TRUE(documents.contains(c->placed));
        const QJsonObject tags = documents.value(c->placed);
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const QString group = it.key().section(u':', -2, -2);
            const QString tag = it.key().section(u':', -1);
            EXPECT_FALSE(group == u"GPS" || tag.startsWith(u"GPS")) << it.key().toStdString();
        }
        const QStringList left = tagsOfRemovedFields(tags, c->outcome.removedFields);
        EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
        removed += int(c->outcome.removedFields.size());
    }
    EXPECT_GT(removed, 200);
}

TEST_F(CleanRunEndToEnd, ImageMagickSeesTheOriginalPixelsInEveryPlacedImage) {
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (identify.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QStringList arguments = {"-quiet", "-format", "%i %#\\n"};
    QList<const Case*> compared;
    QSet<QString> originals;
    for (const Case* c : placedCases()) {
        if (c->kind == ContainerKind::quickTime || c->kind == ContainerKind::pdf)
            continue;
        compared.append(c);
        arguments.append(c->placed);
        if (!originals.contains(c->input->path)) {
            originals.insert(c->input->path);
            arguments.append(c->input->path);
        }
    }
    const QHash<QString, QStringList> signatures = frameSignatures(toolOutput(identify, arguments));
    int checked = 0;
    for (const Case* c : compared) {
        SCOPED_TRACE(c->trace());
        if (signatures.value(c->input->path).isEmpty())
            continue; // ImageMagick cannot read the original either
        EXPECT_EQ(signatures.value(c->placed), signatures.value(c->input->path));
        ++checked;
    }
    EXPECT_GE(checked, 50);
}

TEST_F(CleanRunEndToEnd, FfmpegDecodesTheOriginalFramesFromEveryPlacedMovie) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto frames = [&](const QString& path) {
        return toolOutput(ffmpeg, {"-v", "error", "-i", path, "-map", "0:v?", "-map", "0:a?", "-f", "framemd5", "-"});
    };
    QHash<QString, QByteArray> originals;
    int movies = 0;
    for (const Case* c : placedCases()) {
        if (c->kind != ContainerKind::quickTime)
            continue;
        SCOPED_TRACE(c->trace());
        if (!originals.contains(c->input->path))
            originals.insert(c->input->path, frames(c->input->path));
        if (originals.value(c->input->path).isEmpty())
            continue; // ffmpeg finds no stream it can decode in the original either
        EXPECT_EQ(frames(c->placed), originals.value(c->input->path));
        // Our own check of the media, on the two files as they are on disk.
        EXPECT_TRUE(VerificationReport::movieCheck(fileContents(c->input->path), fileContents(c->placed)).passed);
        ++movies;
    }
    EXPECT_GE(movies, 10);
}

TEST_F(CleanRunEndToEnd, QpdfAndPdftoppmFindEveryPlacedPDFSoundAndDrawnAsItsOriginal) {
    int pdfs = 0;
    for (const Case& c : *cases) {
        if (c.kind != ContainerKind::pdf)
            continue;
        SCOPED_TRACE(c.trace());
        ASSERT_TRUE(c.cleaned()) << c.outcome.status.reason.toStdString();
        expectSoundPDFDrawnAsItsOriginal(c.placed, c.input->path);
        ++pdfs;
    }
    EXPECT_EQ(pdfs, 10); // one PDF to each of five places under two presets
}

// The corpus PDFs in whole runs beside their originals under both presets, in one test so that
// cleaning them, the slow part, happens once.
TEST(CleanRunPDFCorpus, EachIsPlacedBesideItsOriginalAsASoundCleanFileOrRefusedAsExpected) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir corpus(corpusDirectory() + QStringLiteral("/pdf"));
    const QStringList names = corpus.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    QTemporaryDir dir;
    QList<std::pair<QString, QList<MetadataField>>> placed; // file and what was removed from it
    for (const Preset preset : {Preset::shareSafely, Preset::everything}) {
        const QString in = dir.filePath(rawValue(preset));
        QDir().mkpath(in);
        QList<std::shared_ptr<MediaItem>> items;
        for (const QString& name : names) {
            ASSERT_TRUE(writeFile(in + u'/' + name, fileContents(corpus.filePath(name))));
            items.append(fileItem(in + u'/' + name));
        }
        const std::shared_ptr<CleanRun> run =
            cleanAll(items, plan(preset), ExportDestination::alongsideOriginal(" (cleaned)"));
        ASSERT_EQ(run->outcomes().size(), names.size());
        QStringList expectedFiles = names;
        for (qsizetype i = 0; i < names.size(); ++i) {
            SCOPED_TRACE((names[i] + u' ' + rawValue(preset)).toStdString());
            const KelvoOutcome& outcome = run->outcomes()[i];
            const QString copy = in + u'/' + names[i];
            EXPECT_EQ(fileDigest(copy), fileDigest(corpus.filePath(names[i])));
            if (kRefusedPDFs.contains(names[i])) {
                EXPECT_EQ(outcome.status.kind, Status::Kind::failed);
            } else {
                EXPECT_TRUE(outcome.status == Status::cleaned() || outcome.status == Status::nothingToRemove())
                    << outcome.status.reason.toStdString();
            }
            if (outcome.status != Status::cleaned()) {
                EXPECT_FALSE(outcome.outputURL);
                continue;
            }
            const MediaSource source = MediaSource::file(QUrl::fromLocalFile(copy));
            const QString output = in + u'/' + ExportService::outputName(source, " (cleaned)");
            ASSERT_EQ(outcome.outputURL, QUrl::fromLocalFile(output));
            ASSERT_TRUE(outcome.after && outcome.verification);
            EXPECT_TRUE(outcome.verification->passed());
            EXPECT_EQ(QFileInfo(output).size(), outcome.after->byteCount);
            expectSoundPDFDrawnAsItsOriginal(output, copy);
            expectedFiles.append(QFileInfo(output).fileName());
            placed.append({output, outcome.removedFields});
        }
        // Beside the originals only the cleaned files: no staging file, nothing for a refused one.
        expectedFiles.sort();
        EXPECT_EQ(QDir(in).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expectedFiles);
    }
    EXPECT_GE(placed.size(), 20);

    if (!hasTool("exiftool"))
        return;
    QStringList arguments = {"-a", "-G3:1", "-j", "-D", "-q", "-q"};
    for (const auto& [file, removed] : placed)
        arguments.append(file);
    QHash<QString, QJsonObject> documents;
    for (const QJsonValue& value : QJsonDocument::fromJson(toolOutput("exiftool", arguments)).array())
        documents.insert(value.toObject().value("SourceFile").toString(), value.toObject());
    for (const auto& [file, removed] : placed) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(documents.contains(file));
        const QStringList left = tagsOfRemovedFields(documents.value(file), removed);
        EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
    }
}

// Failures forced at each step: the original stays as it was and no staging file is left.
class CleanRunFailure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath("in"));
        QDir().mkpath(dir.filePath("out"));
    }
    // Padding after a movie's media, copied like the media: it makes writing the cleaned movie take a while.
    static QByteArray largeFreeBox() {
        QByteArray freeBox(24 * 1000 * 1000, '\0');
        const quint32 size = quint32(freeBox.size());
        for (int i = 0; i < 4; ++i)
            freeBox[i] = char(size >> (24 - 8 * i));
        freeBox.replace(4, 4, "free");
        return freeBox;
    }
    QString copyOf(const QString& fixture, const QString& name, const QByteArray& extra = {}) {
        const QString path = dir.filePath("in/" + name);
        EXPECT_TRUE(writeFile(path, readFixture(fixture) + extra));
        return path;
    }
    void expectNothingLeft() {
        EXPECT_TRUE(stagingFiles(dir.filePath("in")).isEmpty());
        EXPECT_TRUE(stagingFiles(dir.filePath("out")).isEmpty());
    }

    QTemporaryDir dir;
};

TEST_F(CleanRunFailure, AResultThatFailsVerificationIsNotWritten) {
    const QString path = copyOf("verification/raw-profile.png", "profile.png");
    const QByteArray before = fileContents(path);
    const std::shared_ptr<CleanRun> run =
        cleanAll({fileItem(path)}, plan(Preset::locationOnly), ExportDestination::alongsideOriginal(" (cleaned)"));
    ASSERT_EQ(run->outcomes().size(), 1);
    const KelvoOutcome& outcome = run->outcomes()[0];
    EXPECT_EQ(outcome.status.kind, Status::Kind::failed);
    EXPECT_TRUE(outcome.status.reason.startsWith("The cleaned file did not pass verification"))
        << outcome.status.reason.toStdString();
    EXPECT_EQ(fileContents(path), before);
    EXPECT_EQ(QDir(dir.filePath("in")).entryList(QDir::Files | QDir::Hidden), QStringList{"profile.png"});
}

TEST_F(CleanRunFailure, AFolderThatRefusesFilesFailsTheFileOnly) {
    const QString path = copyOf("image/photo.jpg", "photo.jpg");
    const QByteArray before = fileContents(path);
    // The file work runs on the pipeline's thread, so that is where the folder must refuse it.
    // (waitForDone would end the pool's thread, and the scope with it).
    std::unique_ptr<ReadOnlyFolderScope> readOnly;
    const auto onWorker = [](std::function<void()> work) {
        std::promise<void> done;
        CleanCoordinator::worker().start([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    };
    onWorker([&] { readOnly = std::make_unique<ReadOnlyFolderScope>(dir.filePath("out"), QStringList{dir.path()}); });
    const std::shared_ptr<CleanRun> run =
        cleanAll({fileItem(path)}, plan(Preset::everything),
                 ExportDestination::folder(QUrl::fromLocalFile(dir.filePath("out")), " (cleaned)"));
    onWorker([&] { readOnly.reset(); });

    ASSERT_EQ(run->outcomes().size(), 1);
    EXPECT_EQ(run->outcomes()[0].status.kind, Status::Kind::failed);
    EXPECT_TRUE(run->outcomes()[0].status.reason.startsWith("The cleaned file could not be written: "))
        << run->outcomes()[0].status.reason.toStdString();
    EXPECT_EQ(fileContents(path), before);
    EXPECT_TRUE(QDir(dir.filePath("out")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    expectNothingLeft();
}

// A large movie, so that its staging file takes a while to write: a file appears at the chosen
// name meanwhile, and the run must not overwrite it.
TEST_F(CleanRunFailure, AFileCreatedAtTheTargetDuringTheRunIsNotOverwritten) {
    const QString path = copyOf("quicktime/faststart.mov", "movie.mov", largeFreeBox());
    const QByteArray before = fileContents(path);
    const QString target = dir.filePath("out/movie (cleaned).mov");
    std::atomic<bool> planted = false;
    std::shared_ptr<CleanRun> run;
    {
        const FileEventTrigger trigger(dir.filePath("out"), IN_CREATE, [&](const QString& name) {
            if (name.startsWith(".moltra-"))
                planted = writeFile(target, "someone else's file");
        });
        run = cleanAll({fileItem(path)}, plan(Preset::everything),
                       ExportDestination::folder(QUrl::fromLocalFile(dir.filePath("out")), " (cleaned)"));
    }
    ASSERT_EQ(run->outcomes().size(), 1);
    if (!planted || run->outcomes()[0].status == Status::cleaned())
        GTEST_SKIP() << "the file could not be planted before the move";
    EXPECT_EQ(run->outcomes()[0].status,
              Status::failed(
                  ExportService::ExportError::destinationExists(QUrl::fromLocalFile(target)).localizedDescription()));
    EXPECT_EQ(fileContents(target), "someone else's file");
    EXPECT_EQ(fileContents(path), before);
    expectNothingLeft();
}

// Edited by someone else once the run has read it: the original is not replaced, and a movie,
// whose media is copied from its file only when the cleaned copy is written, is not copied either.
TEST_F(CleanRunFailure, AnOriginalEditedAfterItsReadIsNeitherReplacedNorCopiedFrom) {
    const QString refused =
        ExportService::ExportError::replaceRefused(ExportService::ExportError::Detail::replaceChanged)
            .localizedDescription();
    // A photo is read and closed; a movie is mapped, which keeps it open until the run is done with
    // it, so the edit follows its first read instead.
    const struct {
        const char* fixture;
        const char* name;
        uint32_t after;
        bool replace;
        QString reason;
    } cases[] = {
        {"image/photo.jpg", "photo.jpg", IN_CLOSE_NOWRITE, true, refused},
        {"quicktime/faststart.mov", "movie.mov", IN_ACCESS, true, refused},
        {"quicktime/faststart.mov", "beside.mov", IN_ACCESS, false,
         QString::fromUtf8("The cleaned file could not be written: “beside.mov” changed while Moltra was working "
                           "with it.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray extra = c.replace ? QByteArray() : largeFreeBox();
        const QString path = copyOf(c.fixture, c.name, extra);
        std::shared_ptr<CleanRun> run;
        {
            // Once the run has read the file, someone else saves a change to it.
            const FileEventTrigger trigger(path, c.after, [&](const QString&) {
                QFile file(path);
                if (file.open(QIODevice::Append))
                    file.write("edited");
            });
            run = cleanAll({fileItem(path)}, plan(Preset::everything),
                           c.replace ? ExportDestination::replaceOriginal()
                                     : ExportDestination::alongsideOriginal(" (cleaned)"));
        }
        ASSERT_EQ(run->outcomes().size(), 1);
        if (run->outcomes()[0].status == Status::cleaned()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": the edit came after the write\n";
            continue;
        }
        EXPECT_EQ(run->outcomes()[0].status, Status::failed(c.reason));
        EXPECT_EQ(fileContents(path), readFixture(c.fixture) + extra + "edited");
        EXPECT_EQ(QDir(dir.filePath("in")).entryList({"*(cleaned)*"}, QDir::Files), QStringList());
        expectNothingLeft();
    }
}

// The disk fills up while a movie's media is copied, beside it or over it: the file fails with the
// reason, the original keeps its bytes, and no partial or staging file is left.
TEST_F(CleanRunFailure, AMovieWhoseDiskFillsWhileItsMediaIsCopiedLeavesNoPartialFile) {
    for (const bool kernel : {true, false}) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(kernel ? "kernel copy" : "read-write loop")
                         + (replace ? ", replace" : ", beside"));
            const QString name = QStringLiteral("movie-%1-%2.mov").arg(int(kernel)).arg(int(replace));
            const QString path = copyOf("quicktime/faststart.mov", name);
            FileSystemTesting::setKernelRangeCopy(kernel);
            std::shared_ptr<CleanRun> run;
            {
                const WriteFailureScope full(ENOSPC);
                run = cleanAll({fileItem(path)}, plan(Preset::everything),
                               replace ? ExportDestination::replaceOriginal()
                                       : ExportDestination::alongsideOriginal(" (cleaned)"));
            }
            FileSystemTesting::setKernelRangeCopy(true);
            ASSERT_EQ(run->outcomes().size(), 1);
            const Status& status = run->outcomes()[0].status;
            EXPECT_EQ(status.kind, Status::Kind::failed);
            EXPECT_TRUE(status.reason.startsWith("The cleaned file could not be written: ")
                        && status.reason.endsWith("No space left on device"))
                << status.reason.toStdString();
            EXPECT_EQ(fileContents(path), readFixture("quicktime/faststart.mov"));
            expectNothingLeft();
        }
    }
    EXPECT_EQ(QDir(dir.filePath("in")).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// Replacing would leave the old bytes under every other name of the file, or overwrite a file its
// owner made read-only: both are refused with the reason, and every name keeps its bytes.
TEST_F(CleanRunFailure, AnOriginalWithOtherNamesOrMadeReadOnlyIsNotReplaced) {
    const QString linked = copyOf("image/photo.jpg", "linked.jpg");
    const QString otherName = dir.filePath("in/album copy.jpg");
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(otherName).constData()), 0);
    const QString readOnly = copyOf("image/photo.jpg", "read-only.jpg");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString digest = fileDigest(linked);

    const std::shared_ptr<CleanRun> run = cleanAll({fileItem(linked), fileItem(readOnly)}, plan(Preset::everything),
                                                   ExportDestination::replaceOriginal());
    ASSERT_EQ(run->outcomes().size(), 2);
    EXPECT_EQ(run->outcomes()[0].status,
              Status::failed("Moltra would not replace the original: this file has other names (hard links) that "
                             "would keep its metadata; save a copy instead"));
    EXPECT_EQ(run->outcomes()[1].status,
              Status::failed("Moltra would not replace the original: the file is read-only; save a copy instead, or "
                             "make it writable first"));
    for (const QString& path : {linked, otherName, readOnly})
        EXPECT_EQ(fileDigest(path), digest) << path.toStdString();
    expectNothingLeft();
}

namespace {

bool writeNative(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Names as the directory holds them: QDir decodes them, and two can become one.
QList<QByteArray> nativeEntries(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray nativeContents(const QByteArray& path) {
    try {
        return FileSystem::readWhole(FileNames::fromNativePath(path)).bytes;
    } catch (const FileSystem::Failure&) {
        return {};
    }
}

} // namespace

// "bad\xff.jpg" is a legal Linux name. Through QString alone it becomes "bad\uFFFD.jpg", which
// is missing, or names the look-alike beside it.
TEST(CleanRunOddNames, ANameThatIsNotUTF8IsReadCleanedAndReplacedUnderItsOwnBytes) {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // QTemporaryDir cannot remove what it cannot name; on every way out, failed checks included.
    const std::unique_ptr<const QByteArray, void (*)(const QByteArray*)> emptied(&folder, [](const QByteArray* path) {
        for (const QByteArray& name : nativeEntries(*path))
            ::unlink(*path + '/' + name);
    });
    const QByteArray original = folder + "/bad\xff.jpg";
    const QByteArray lookAlike = folder + "/bad\xef\xbf\xbd.jpg";
    const QByteArray photo = readFixture("image/photo.jpg");
    const QByteArray other = readFixture("image/photo-changed.jpg");
    ASSERT_TRUE(writeNative(original, photo));
    ASSERT_TRUE(writeNative(lookAlike, other));
    // As a drop or the desktop entry hands the file over.
    const QUrl url = QUrl::fromEncoded("file://" + original.toPercentEncoding("/"));
    const auto item = [&] { return std::make_shared<MediaItem>(MediaSource::file(url), url.fileName()); };

    MediaLoader loader;
    const auto loaded = item();
    loaded->setLoader(&loader);
    QCoro::waitFor(loaded->load());
    EXPECT_EQ(loaded->loadState(), MediaItem::LoadState::ready());
    EXPECT_EQ(loaded->byteCount(), photo.size());

    const std::shared_ptr<CleanRun> beside =
        cleanAll({item()}, plan(Preset::everything), ExportDestination::alongsideOriginal(" (cleaned)"));
    ASSERT_EQ(beside->outcomes().size(), 1);
    const KelvoOutcome& copied = beside->outcomes()[0];
    ASSERT_EQ(copied.status, Status::cleaned()) << copied.status.reason.toStdString();
    ASSERT_TRUE(copied.outputURL && copied.after);
    const QByteArray copy = folder + "/bad\xff (cleaned).jpg";
    EXPECT_EQ(FileNames::nativePath(FileNames::localPath(*copied.outputURL)), copy);
    const QByteArray cleaned = nativeContents(copy);
    EXPECT_EQ(cleaned.size(), copied.after->byteCount);
    EXPECT_EQ(nativeContents(original), photo);

    const std::shared_ptr<CleanRun> replaced =
        cleanAll({item()}, plan(Preset::everything), ExportDestination::replaceOriginal());
    ASSERT_EQ(replaced->outcomes().size(), 1);
    EXPECT_EQ(replaced->outcomes()[0].status, Status::cleaned()) << replaced->outcomes()[0].status.reason.toStdString();
    EXPECT_EQ(nativeContents(original), cleaned);

    EXPECT_EQ(nativeContents(lookAlike), other);
    EXPECT_EQ(nativeEntries(folder),
              (QList<QByteArray>{"bad\xef\xbf\xbd.jpg", "bad\xff (cleaned).jpg", "bad\xff.jpg"}));
}

// The photo library takes no PDF: one from a file goes beside it, any other to the share folder.
TEST(CleanRunPDF, APDFBoundForThePhotoLibraryGoesBesideItsFileOrToTheShareFolder) {
    QTemporaryDir dir;
    const EnvironmentScope tmp("TMPDIR", QFile::encodeName(dir.path()));
    const PhotoLibraryScope scope(
        std::make_shared<FolderPhotoLibrary>(dir.filePath("Pictures"), dir.filePath("Videos")));
    const QByteArray pdf = readFixture("pdf/revisions.pdf");
    ASSERT_TRUE(writeFile(dir.filePath("report.pdf"), pdf));
    ASSERT_TRUE(writeFile(dir.filePath("picked-copy"), pdf));
    const QList<std::shared_ptr<MediaItem>> items = {
        fileItem(dir.filePath("report.pdf")),
        std::make_shared<MediaItem>(
            MediaSource::temporaryCopy(QUrl::fromLocalFile(dir.filePath("picked-copy")), "notes.pdf"), "notes.pdf"),
    };
    const std::shared_ptr<CleanRun> run = cleanAll(items, plan(Preset::everything), ExportDestination::photoLibrary());
    ASSERT_EQ(run->outcomes().size(), 2);
    for (const KelvoOutcome& outcome : run->outcomes())
        ASSERT_EQ(outcome.status, Status::cleaned()) << outcome.status.reason.toStdString();

    const QString beside = dir.filePath("report (cleaned).pdf");
    const QString shared = FileSystem::privateTemporaryDirectory() + "/Moltra Shared/notes (cleaned).pdf";
    EXPECT_EQ(run->outcomes()[0].outputURL, QUrl::fromLocalFile(beside));
    EXPECT_EQ(run->outcomes()[1].outputURL, QUrl::fromLocalFile(shared));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Pictures")));
    EXPECT_EQ(fileContents(dir.filePath("report.pdf")), pdf);
    EXPECT_EQ(fileContents(dir.filePath("picked-copy")), pdf);

    const QString placed[] = {beside, shared};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(placed[i].toStdString());
        const KelvoOutcome& outcome = run->outcomes()[i];
        ASSERT_TRUE(outcome.after);
        EXPECT_EQ(QFileInfo(placed[i]).size(), outcome.after->byteCount);
        EXPECT_FALSE(outcome.removedFields.isEmpty());
        expectSoundPDFDrawnAsItsOriginal(placed[i], dir.filePath("report.pdf"));
        if (!hasTool("exiftool"))
            continue;
        const auto tagsOf = [](const QString& path) {
            const std::optional<ToolRun> exif = runTool("exiftool", {"-a", "-G3:1", "-j", "-D", path});
            return exif ? QJsonDocument::fromJson(exif->output).array().at(0).toObject() : QJsonObject();
        };
        // exiftool shows the removed fields in the original and none of them in the placed file.
        EXPECT_FALSE(tagsOfRemovedFields(tagsOf(dir.filePath("report.pdf")), outcome.removedFields).isEmpty());
        const QJsonObject tags = tagsOf(placed[i]);
        ASSERT_FALSE(tags.isEmpty());
        const QStringList left = tagsOfRemovedFields(tags, outcome.removedFields);
        EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
    }
}
