#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A file whose structure could not be read says so, whatever its kind: cut short or empty, it is
// neither called clean nor offered re-encoding, and the sentence names what it lacks. Files that
// decoders draw whole although an end marker is missing, or bytes follow it, clean as before.

using namespace moltra;
using namespace moltra::test_support;

namespace {

// Where the movie box of a movie that keeps it last begins: cut there, the file holds its media
// and nothing that describes it.
qsizetype movieBoxStart(const QByteArray& movie) {
    const ISOBMFFDocument document(movie);
    for (const ISOBMFFDocument::Box& box : document.boxes) {
        if (box.type == QLatin1StringView("moov"))
            return qsizetype(box.sourceRange->lower);
    }
    return movie.size();
}

struct Damaged {
    const char* name;
    QByteArray bytes;
    const char* extension;
    const char* sentence;
};

QList<Damaged> damagedFiles() {
    const QByteArray png = readFixture("image/photo.png");
    const QByteArray movie = readFixture("quicktime/moov-at-end.mov");
    return {
        // The reproducer's shape: signature, header and colour chunks, then part of the next one.
        {"PNG cut after 57 bytes", png.first(57), "png",
         "This file is damaged or incomplete: it ends at byte 57, before its image data."},
        {"PNG cut in its image data", png.first(861), "png",
         "This file is damaged or incomplete: it ends at byte 861, in the middle of its image data."},
        {"PNG cut in its EXIF chunk", png.first(478), "png",
         "This file is damaged or incomplete: it ends at byte 478, in the middle of its “eXIf” chunk."},
        {"PNG cut in its header", png.first(20), "png",
         "This file is damaged or incomplete: it ends at byte 20, in the middle of its header."},
        {"PNG without image data", png.first(720) + png.sliced(945), "png",
         "This file is damaged or incomplete: its image data is missing."},
        // Decoders refuse a file that ends before its end chunk, even after the last of its image.
        {"PNG without its end chunk", png.chopped(12), "png",
         "This file is damaged or incomplete: it ends at byte 945, before its “IEND” chunk."},
        {"GIF cut in its image", readFixture("image/photo.gif").first(181), "gif",
         "This file is damaged or incomplete: it ends at byte 181, in the middle of its image data."},
        {"GIF cut in its colour table", readFixture("image/photo.gif").first(36), "gif",
         "This file is damaged or incomplete: it ends at byte 36, in the middle of its header."},
        {"WebP cut in its image", readFixture("image/photo.webp").first(199), "webp",
         "This file is damaged or incomplete: it ends at byte 199, in the middle of its image data."},
        {"HEIC cut in its media box", readFixture("image/photo.heic").first(594), "heic",
         "This file is damaged or incomplete: it ends at byte 594, in the middle of its image data."},
        {"HEIC cut in its item index", readFixture("image/photo.heic").first(118), "heic",
         "This file is damaged or incomplete: it ends at byte 118, before its image data."},
        {"JPEG cut before its scan", readFixture("image/photo.jpg").first(322), "jpg",
         "This file is damaged or incomplete: it ends at byte 322, before its image data."},
        {"TIFF cut in its directory", readFixture("image/photo.tif").first(95), "tif",
         "This file is damaged or incomplete: it ends at byte 95, in the middle of the directory that describes "
         "its image."},
        {"TIFF cut in its strip", readFixture("image/photo.tif").first(856), "tif",
         "This file is damaged or incomplete: it ends at byte 856, in the middle of its image data."},
        {"movie cut in its header", readFixture("quicktime/faststart.mov").first(646), "mov",
         "This file is damaged or incomplete: it ends at byte 646, in the middle of its movie header (the “moov” "
         "box)."},
        {"movie cut in its media", movie.first(346), "mov",
         "This file is damaged or incomplete: it ends at byte 346, in the middle of its media data."},
        {"movie cut before its header", movie.first(movieBoxStart(movie)), "mp4",
         "This file is damaged or incomplete: its movie header (the “moov” box) is missing."},
        {"PDF cut in half", readFixture("pdf/snapshot-plain.pdf").first(816), "pdf",
         "This file is damaged or incomplete: it ends at byte 816, before its end-of-file marker (“%%EOF”)."},
    };
}

const char* const kEmpty = "This file is empty.";

QStringList identifiersOf(const MetadataSnapshot& snapshot) {
    QStringList out;
    for (const MetadataField& field : snapshot.fields)
        out.append(field.identifier);
    return out;
}

} // namespace

TEST(DamagedFile, SaysWhatIsMissingAndIsNeitherCleanNorOfferedReencoding) {
    QList<Damaged> files = damagedFiles();
    for (const char* extension : {"jpg", "png", "gif", "webp", "heic", "tif", "mov", "mp4", "pdf", "dng", "txt"})
        files.append({"an empty file", QByteArray(), extension, kEmpty});
    for (const Damaged& file : std::as_const(files)) {
        SCOPED_TRACE(std::string(file.name) + " ." + file.extension);
        const ContainerKind kind = ContainerKindDetection::detect(file.bytes, QLatin1StringView(file.extension));
        const MetadataSnapshot snapshot = KelvoEngine::snapshot(file.bytes, kind);
        EXPECT_EQ(snapshot.damage, QString::fromUtf8(file.sentence));
        EXPECT_EQ(snapshot.warnings, QStringList(QString::fromUtf8(file.sentence)));
        EXPECT_EQ(snapshot.capability, RemovalCapability::unsupported);
        // A plan that removes nothing cannot call it clean either.
        for (const KelvoPlan& plan : {moltra::plan(KelvoPlan::Preset::shareSafely), KelvoPlan{}}) {
            for (const bool reencoding : {false, true}) {
                KelvoEngine::Options options;
                options.allowReencoding = reencoding;
                const std::optional<KelvoEngine::EngineError> error =
                    thrownError<KelvoEngine::EngineError>([&] { KelvoEngine::clean(file.bytes, kind, plan, options); });
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind(), KelvoEngine::EngineError::Kind::damaged);
                EXPECT_EQ(error->localizedDescription(), QString::fromUtf8(file.sentence));
            }
        }
    }
}

// Judged by what the structure lacks, not by whether it ends as the format says: decoders draw
// these, so they clean as they always did.
TEST(DamagedFile, WhatDecodersDrawCleansAsBefore) {
    const QByteArray jpeg = readFixture("image/photo.jpg");
    const QByteArray png = readFixture("image/photo.png");
    const QByteArray gif = readFixture("image/photo.gif");
    ASSERT_TRUE(jpeg.endsWith("\xFF\xD9") && gif.endsWith(';'));
    const struct {
        const char* name;
        QByteArray bytes;
        ContainerKind kind;
    } rows[] = {
        {"JPEG without its end marker", jpeg.chopped(2), ContainerKind::jpeg},
        {"JPEG cut in its scan", jpeg.first(967), ContainerKind::jpeg},
        {"JPEG with bytes after its end", jpeg + "trailing", ContainerKind::jpeg},
        {"PNG with bytes after its end", png + "trailing", ContainerKind::png},
        {"GIF without its trailer", gif.chopped(1), ContainerKind::gif},
        {"WebP with bytes after its RIFF", readFixture("image/photo.webp") + "trailing", ContainerKind::webp},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KelvoEngine::snapshot(row.bytes, row.kind).damage, std::nullopt);
        const KelvoEngine::Product product =
            KelvoEngine::clean(row.bytes, row.kind, plan(KelvoPlan::Preset::shareSafely), KelvoEngine::Options{});
        EXPECT_TRUE(product.verification.passed());
        EXPECT_FALSE(identifiersOf(product.before).isEmpty());
    }
}

// On load a damaged file gets no verdict, only the reason; in a run it fails with it, never
// skipped as a camera negative or called clean. Every kind goes through the loader, whose own
// checks (a movie's boxes, a camera file's reader) come before or beside the snapshot.
TEST(DamagedFile, ItsLoadFailsWithTheReasonAndARunFailsTheFile) {
    QList<Damaged> files = damagedFiles();
    for (const char* extension : {"jpg", "png", "gif", "webp", "heic", "tif", "dng", "mov", "mp4", "pdf"})
        files.append({"an empty file", QByteArray(), extension, kEmpty});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MediaLoader loader;
    QList<std::shared_ptr<MediaItem>> items;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = folder.filePath(QStringLiteral("%1.%2").arg(i).arg(QLatin1String(files[i].extension)));
        ASSERT_TRUE(writeFile(path, files[i].bytes));
        items.append(
            std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(path)), QFileInfo(path).fileName()));
        items.last()->setLoader(&loader);
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(std::string(files[i].name) + " ." + files[i].extension);
        QCoro::waitFor(items[i]->load());
        EXPECT_FALSE(items[i]->snapshot());
        EXPECT_EQ(items[i]->loadState(), MediaItem::LoadState::failed(QString::fromUtf8(files[i].sentence)));
    }

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(
        items, {plan(KelvoPlan::Preset::shareSafely), ExportDestination::alongsideOriginal(" (cleaned)"), {}});
    if (!run->isFinished()) {
        QSignalSpy finished(run.get(), &CleanRun::isFinishedChanged);
        ASSERT_TRUE(finished.wait(120000));
    }
    ASSERT_EQ(run->outcomes().size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(std::string(files[i].name) + " ." + files[i].extension);
        EXPECT_EQ(run->outcomes()[i].status, KelvoOutcome::Status::failed(QString::fromUtf8(files[i].sentence)));
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), files.size());
}

// No real file changes verdict: every fixture and corpus file reads as before, undamaged.
TEST(DamagedFileRealFiles, NoFixtureOrCorpusFileIsCalledDamaged) {
    QStringList roots{QStringLiteral(MOLTRA_FIXTURES_DIR)};
    if (hasCorpus())
        roots.append(corpusDirectory());
    qsizetype read = 0;
    for (const QString& root : std::as_const(roots)) {
        QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QByteArray bytes = readFile(path);
            const ContainerKind kind = ContainerKindDetection::detect(bytes, QFileInfo(path).suffix());
            if (kind == ContainerKind::unknown)
                continue;
            EXPECT_EQ(KelvoEngine::snapshot(bytes, kind).damage, std::nullopt) << path.toStdString();
            ++read;
        }
    }
    EXPECT_GT(read, 100);
}
