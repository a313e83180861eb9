/*
 * Exercises ExportService from output name to written file, for each destination: beside the
 * original, a chosen folder, the photo library, in place of the original, and a share copy. Most
 * tests start from an Original, a real file in its own temporary folder, with the identity and
 * digest taken when it was made. They export the bytes "cleaned" and then check the placement,
 * contents and mode, and that the original and its folder are as expected. Failures are forced
 * through scope objects or by changing files between two steps, so the order of the lines in those
 * tests matters.
 */
#include "Moltra/Pipeline/ExportService.h"

#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FolderPhotoLibrary.h"
#include "Moltra/Platform/InMemoryPhotoLibrary.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace moltra;
using namespace moltra::test_support;
using ExportError = ExportService::ExportError;

namespace {

const QString cleanedSuffix = QStringLiteral(" (cleaned)");

std::optional<ExportError> exportErrorOf(auto body) { return thrownError<ExportError>(body); }

// A folder with one original file in it, read as the run driver reads it.
struct Original {
    // Must stay declared before path: members are initialised in declaration order, and path is
    // built from this folder.
    QTemporaryDir dir;
    QString path;
    // Only a placeholder until the constructor body has written the file and can point to it.
    MediaSource source = MediaSource::file({});
    // Taken once, at construction. A test that edits the file afterwards therefore holds an
    // outdated identity, which is what the refusal to replace is checked with.
    FileIdentity identity;
    QString digest;

    explicit Original(const QString& name = QStringLiteral("photo.jpg"), quint32 mode = 0644)
        : path(dir.filePath(name)) {
        writeFile(path, "original bytes with GPS");
        ::chmod(QFile::encodeName(path).constData(), mode);
        source = MediaSource::file(QUrl::fromLocalFile(path));
        // Read after the write and the mode change, so it describes the file as the test finds it.
        identity = FileSystem::readWhole(path).identity;
        digest = fileDigest(path);
    }

    // Passes the stored identity, not a fresh one, so a change made since construction counts as a
    // change after the read.
    ExportPlacement exportTo(const ExportDestination& destination, ContainerKind kind = ContainerKind::jpeg) const {
        return ExportService::export_("cleaned", source, kind, destination, identity);
    }
    // Compares contents and looks for leftover staging files in the folder. It does not look at
    // the mode, nor at finished copies under other names.
    bool untouched() const { return fileDigest(path) == digest && stagingFiles(dir.path()).isEmpty(); }
};

} // namespace

TEST(ExportService, OutputNamesAreOneSafeComponentThatStillFitsANumber) {
    const QString e2 = QString::fromUtf8("é"); // two bytes of UTF-8
    struct Case {
        const char* name;
        MediaSource source;
        QString expected;
    };
    // The suffix goes before the last dot only, so "archive.tar.gz" keeps ".gz" as its extension.
    // Slashes and NUL become "_", which keeps a name such as "../../.ssh/key.jpg" from leaving the
    // target folder. An empty name, "." and ".." cannot name a file, so "file" stands in. An
    // extension too long to keep is treated as part of the stem: the name is cut and the suffix
    // comes last.
    const Case cases[] = {
        {"photo asset", MediaSource::photoAsset("id", "IMG_0042.HEIC", false), "IMG_0042 (cleaned).HEIC"},
        {"two dots", MediaSource::file(QUrl::fromLocalFile("/a/archive.tar.gz")), "archive.tar (cleaned).gz"},
        {"no extension", MediaSource::temporaryCopy(QUrl::fromLocalFile("/tmp/x"), "scan"), "scan (cleaned)"},
        {"slashes", MediaSource::photoAsset("id", "../../.ssh/key.jpg", false), ".._.._.ssh_key (cleaned).jpg"},
        {"NUL", MediaSource::photoAsset("id", QStringLiteral("a") + QChar(0) + "b.png", false), "a_b (cleaned).png"},
        {"empty", MediaSource::photoAsset("id", "", false), "file (cleaned)"},
        {"dot", MediaSource::temporaryCopy(QUrl::fromLocalFile("/tmp/x"), "."), "file (cleaned)"},
        {"dot dot", MediaSource::temporaryCopy(QUrl::fromLocalFile("/tmp/x"), ".."), "file (cleaned)"},
        // 255 bytes less " (cleaned)", " (999)" and ".jpg": 235 bytes, so 117 two-byte characters.
        {"long stem", MediaSource::photoAsset("id", e2.repeated(200) + ".jpg", false),
         e2.repeated(117) + " (cleaned).jpg"},
        {"long extension", MediaSource::photoAsset("id", "a." + QString(300, 'x'), false),
         "a." + QString(237, 'x') + " (cleaned)"},
    };
    for (const Case& c : cases) {
        const QString name = ExportService::outputName(c.source, cleanedSuffix);
        EXPECT_EQ(name, c.expected) << c.name;
        // The 6 is the room for " (999)", the longest number uniqueURL may add. The long stem
        // gives 234 + 10 + 4 = 248 bytes, 254 with the number; the long extension gives 239 + 10 =
        // 249, which reaches exactly 255.
        EXPECT_LE(name.toUtf8().size() + 6, 255) << c.name;
    }
}

TEST(ExportService, UniqueURLNumbersTakenNamesThenFallsBackToAUUID) {
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    EXPECT_EQ(ExportService::uniqueURL(folder, "photo (cleaned).jpg").toLocalFile(),
              dir.filePath("photo (cleaned).jpg"));

    // A file, a folder and a dangling link each count as taken.
    ASSERT_TRUE(writeFile(dir.filePath("photo (cleaned).jpg"), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("photo (cleaned) (2).jpg"));
    // The link points to nothing, so a check that follows links would call this name free. The
    // next expectation skips to (4) only if the link itself counts.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir.filePath("photo (cleaned) (3).jpg")).constData()), 0);
    EXPECT_EQ(ExportService::uniqueURL(folder, "photo (cleaned).jpg").toLocalFile(),
              dir.filePath("photo (cleaned) (4).jpg"));

    ASSERT_TRUE(writeFile(dir.filePath("scan (cleaned)"), "x"));
    // Uses up each number through 999 for both names. For the photo, (2) and (3) are already taken
    // by the folder and the link, so its files start at 4.
    for (int n = 2; n <= 999; ++n) {
        if (n >= 4) {
            ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("photo (cleaned) (%1).jpg").arg(n)), "x"));
        }
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("scan (cleaned) (%1)").arg(n)), "x"));
    }
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString withExtension = ExportService::uniqueURL(folder, "photo (cleaned).jpg").fileName();
    ASSERT_TRUE(withExtension.startsWith("photo (cleaned) ") && withExtension.endsWith(".jpg"))
        << withExtension.toStdString();
    // "photo (cleaned) " is 16 characters long and a UUID without braces is 36, so this cuts out
    // just the UUID before ".jpg".
    EXPECT_TRUE(uuid.match(withExtension.mid(16, 36)).hasMatch()) << withExtension.toStdString();
    const QString without = ExportService::uniqueURL(folder, "scan (cleaned)").fileName();
    // "scan (cleaned) " is 15 characters; with no extension, the UUID must run to the end of the
    // name.
    EXPECT_EQ(without.size(), 15 + 36) << without.toStdString();
    EXPECT_TRUE(uuid.match(without.mid(15)).hasMatch()) << without.toStdString();
}

TEST(ExportService, CopiesTakeAFreeNameAndTheOriginalsMode) {
    // The expected modes are worked out from the umask of the running process, so the test holds
    // under any setting. With 022, for example, 0640 stays 0640 and 0666 becomes 0644.
    const quint32 umask = FileSystem::currentUmask();
    Original original(QStringLiteral("photo.jpg"), 0640);
    const ExportPlacement first = original.exportTo(ExportDestination::alongsideOriginal(cleanedSuffix));
    EXPECT_EQ(first, (ExportPlacement{QUrl::fromLocalFile(original.dir.filePath("photo (cleaned).jpg")), {}, false}));
    EXPECT_EQ(fileContents(first.url->toLocalFile()), "cleaned");
    EXPECT_EQ(modeOf(first.url->toLocalFile()), 0640u & ~umask);
    const ExportPlacement second = original.exportTo(ExportDestination::alongsideOriginal(cleanedSuffix));
    EXPECT_EQ(second.url->fileName(), "photo (cleaned) (2).jpg");
    EXPECT_TRUE(original.untouched());

    QTemporaryDir folder;
    const auto inFolder = ExportDestination::folder(QUrl::fromLocalFile(folder.path()), cleanedSuffix);
    EXPECT_EQ(original.exportTo(inFolder).url, QUrl::fromLocalFile(folder.filePath("photo (cleaned).jpg")));
    const MediaSource asset = MediaSource::photoAsset("id", "IMG_9.HEIC", false);
    // A photo asset comes with no file identity and so no mode to copy; the new file gets the
    // usual 0666 less the umask.
    const ExportPlacement fromAsset = ExportService::export_("cleaned", asset, ContainerKind::heif, inFolder, {});
    EXPECT_EQ(fromAsset.url, QUrl::fromLocalFile(folder.filePath("IMG_9 (cleaned).HEIC")));
    EXPECT_EQ(modeOf(fromAsset.url->toLocalFile()), 0666u & ~umask);

    // A copy saved to Pictures is a copy too: a private original stays private there.
    QTemporaryDir home;
    PhotoLibraryScope pictures(std::make_shared<FolderPhotoLibrary>(home.filePath(QStringLiteral("Pictures")),
                                                                    home.filePath(QStringLiteral("Videos"))));
    // The original is a temporary and its folder goes away at the end of this statement. The saved
    // copy lies in the other folder, so it can still be checked.
    const ExportPlacement saved =
        Original(QStringLiteral("private.jpg"), 0600).exportTo(ExportDestination::photoLibrary());
    ASSERT_TRUE(saved.photoLibraryIdentifier);
    // With the folder-backed library the identifier is the path of the saved file, so it can be
    // opened directly.
    EXPECT_EQ(fileContents(*saved.photoLibraryIdentifier), "cleaned");
    EXPECT_EQ(modeOf(*saved.photoLibraryIdentifier), 0600u & ~umask);
    const ExportPlacement savedAsset =
        ExportService::export_("cleaned", asset, ContainerKind::heif, ExportDestination::photoLibrary(), {});
    EXPECT_EQ(modeOf(*savedAsset.photoLibraryIdentifier), 0666u & ~umask);

    // Neither source counts as a file the user opened, so there is no place beside it. The
    // temporary copy shows that the kind of source decides: its URL leads to a real file in a
    // writable folder, and it is still refused.
    for (const MediaSource& notAFile :
         {asset, MediaSource::temporaryCopy(QUrl::fromLocalFile(original.path), "photo.jpg")})
        EXPECT_EQ(exportErrorOf([&] {
                      ExportService::export_("x", notAFile, ContainerKind::jpeg,
                                             ExportDestination::alongsideOriginal(cleanedSuffix), {});
                  }),
                  ExportError::noWritableLocation());
}

TEST(ExportService, AFileCreatedAtTheTargetBeforeTheMoveIsNeverOverwritten) {
    Original original;
    // The name is chosen while it is free and taken on the next line, which plays out another
    // program creating the file between the choice and the move.
    const QUrl target = ExportService::uniqueURL(QUrl::fromLocalFile(original.dir.path()), "photo (cleaned).jpg");
    ASSERT_TRUE(writeFile(target.toLocalFile(), "someone else's"));

    // Calls stagedWrite directly, because a full export would choose its name again and simply
    // move on to (2).
    const auto error = exportErrorOf([&] { ExportService::stagedWrite("cleaned", target, 0644); });
    EXPECT_EQ(error, ExportError::destinationExists(target));
    EXPECT_EQ(error->localizedDescription(),
              "A file named photo (cleaned).jpg already exists and Moltra would not overwrite it.");
    EXPECT_EQ(fileContents(target.toLocalFile()), "someone else's");
    // The staging file would lie in this same folder, so this also shows that the refused write
    // removed it.
    EXPECT_TRUE(original.untouched());
}

TEST(ExportService, AReadOnlyFolderFailsTheWriteAndLeavesNothing) {
    Original original;
    QTemporaryDir parent;
    const QString folder = parent.filePath("read-only");
    ASSERT_TRUE(QDir().mkdir(folder));
    std::optional<ExportError> error;
    {
        // The block ends this scope before the folder is inspected below.
        ReadOnlyFolderScope readOnly(folder, {parent.path(), original.dir.path()});
        error = exportErrorOf(
            [&] { original.exportTo(ExportDestination::folder(QUrl::fromLocalFile(folder), cleanedSuffix)); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ExportError::Kind::writeFailed);
    EXPECT_TRUE(error->localizedDescription().startsWith("The cleaned file could not be written: "));
    // Hidden and System are included so that a leftover with a leading dot, or a broken link,
    // would also make the folder count as not empty.
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(original.untouched());

    // Replacing an original whose folder refuses new files cannot stage the swap.
    {
        ReadOnlyFolderScope readOnly(original.dir.path(), {});
        error = exportErrorOf([&] { original.exportTo(ExportDestination::replaceOriginal()); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ExportError::Kind::writeFailed);
    EXPECT_TRUE(original.untouched());
}

TEST(ExportService, AFullDiskNamesTheFolderOrTheOriginalAndLeavesNothing) {
    Original original;
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("Cleaned Photos"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // The temporary folder has a generated name, so the name expected in the message is looked up.
    const QString beside = QFileInfo(original.dir.path()).fileName();
    struct Case {
        ExportDestination destination;
        QString named;
    };
    // A failed copy names the folder it was meant for, while a failed replace names the original
    // file.
    const Case cases[] = {
        {ExportDestination::folder(QUrl::fromLocalFile(folder), cleanedSuffix), QStringLiteral("Cleaned Photos")},
        {ExportDestination::alongsideOriginal(cleanedSuffix), beside},
        {ExportDestination::replaceOriginal(), QStringLiteral("photo.jpg")},
    };
    // Stays in force to the end of the test, so every case meets the same full disk.
    const WriteFailureScope full(ENOSPC);
    for (const Case& c : cases) {
        const auto error = exportErrorOf([&] { original.exportTo(c.destination); });
        ASSERT_TRUE(error) << c.named.toStdString();
        EXPECT_EQ(error->localizedDescription(), QString::fromUtf8("The cleaned file could not be written: “") + c.named
                                                     + QString::fromUtf8("”: No space left on device"));
    }
    EXPECT_TRUE(original.untouched());
    // Lists the whole folder, because untouched() looks only for staging files and would miss a
    // partly written "photo (cleaned).jpg".
    EXPECT_EQ(QDir(original.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("photo.jpg")});
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(ExportService, ReplaceSwapsInTheBytesOnlyForAnUnchangedFile) {
    Original original(QStringLiteral("private.jpg"), 0600);
    EXPECT_EQ(original.exportTo(ExportDestination::replaceOriginal()),
              (ExportPlacement{QUrl::fromLocalFile(original.path), {}, true}));
    EXPECT_EQ(fileContents(original.path), "cleaned");
    // A replaced file keeps its mode exactly; the umask is not applied here as it is for copies.
    EXPECT_EQ(modeOf(original.path), 0600u);
    EXPECT_EQ(stagingFiles(original.dir.path()), QStringList());

    Original edited;
    ASSERT_TRUE(writeFile(edited.path, "edited by another program"));
    // The digest follows the edit but the identity does not. So the export sees a changed file,
    // while untouched() at the end guards the edited contents.
    edited.digest = fileDigest(edited.path);
    struct Case {
        const char* name;
        MediaSource source;
        std::optional<FileIdentity> identity;
        const char* text;
    };
    // A missing identity is refused like a changed one, since nothing proves the file is still the
    // one that was read. The photo asset has no identity either but gets the other text, so the
    // kind of source is judged first.
    const Case cases[] = {
        {"changed after the read", edited.source, edited.identity,
         "Moltra would not replace the original: the original changed while it was being cleaned"},
        {"no identity of a read", edited.source, std::nullopt,
         "Moltra would not replace the original: the original changed while it was being cleaned"},
        {"photo asset", MediaSource::photoAsset("id", "photo.jpg", false), std::nullopt,
         "Moltra would not replace the original: only files opened from disk can be replaced in place"},
        {"temporary copy", MediaSource::temporaryCopy(QUrl::fromLocalFile(edited.path), "photo.jpg"), edited.identity,
         "Moltra would not replace the original: only files opened from disk can be replaced in place"},
    };
    for (const Case& c : cases) {
        const auto error = exportErrorOf([&] {
            ExportService::export_("cleaned", c.source, ContainerKind::jpeg, ExportDestination::replaceOriginal(),
                                   c.identity);
        });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), ExportError::Kind::replaceRefused) << c.name;
        EXPECT_EQ(error->localizedDescription(), QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_TRUE(edited.untouched());
}

TEST(ExportService, ShareCopiesArePrivateAndNumbered) {
    QTemporaryDir temp;
    // Set before the first export, so the shared folder is created inside temp and goes away with
    // it.
    EnvironmentScope tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    Original original;
    const ExportPlacement first = original.exportTo(ExportDestination::shareOnly());
    const ExportPlacement second = original.exportTo(ExportDestination::shareOnly());
    const QString shared = FileSystem::privateTemporaryDirectory() + "/Moltra Shared";
    EXPECT_EQ(first, (ExportPlacement{QUrl::fromLocalFile(shared + "/photo (cleaned).jpg"), {}, false}));
    EXPECT_EQ(second.url, QUrl::fromLocalFile(shared + "/photo (cleaned) (2).jpg"));
    EXPECT_EQ(fileContents(first.url->toLocalFile()), "cleaned");
    // The original has mode 0644, so 0600 shows that a share copy does not take over the
    // original's mode.
    EXPECT_EQ(modeOf(first.url->toLocalFile()), 0600u);
    EXPECT_EQ(modeOf(shared), 0700u);
    EXPECT_EQ(modeOf(FileSystem::privateTemporaryDirectory()), 0700u);
    EXPECT_TRUE(original.untouched());
}

TEST(ExportService, PhotoLibrarySavesMoviesAsVideosUnderTheCleanedName) {
    auto library = std::make_shared<InMemoryPhotoLibrary>();
    PhotoLibraryScope scope(library);
    const MediaSource clip = MediaSource::photoAsset("id", "clip.MOV", true);
    const ExportPlacement movie =
        ExportService::export_("movie", clip, ContainerKind::quickTime, ExportDestination::photoLibrary(), {});
    // The file name comes from the second argument, not from the URL, whose last part is just "x".
    ExportService::export_("photo", MediaSource::temporaryCopy(QUrl::fromLocalFile("/tmp/x"), "IMG.heic"),
                           ContainerKind::heif, ExportDestination::photoLibrary(), {});
    library->setSaveGivesNoIdentifier(true);
    // The clip is marked as a video but exported as JPEG, and it must be saved as a photo: the
    // container kind decides, not the flag on the source.
    const ExportPlacement noIdentifier =
        ExportService::export_("photo", clip, ContainerKind::jpeg, ExportDestination::photoLibrary(), {});

    const QList<InMemoryPhotoLibrary::Saved> saved = library->saved();
    // The entries are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].fileName, "clip (cleaned).MOV");
    EXPECT_TRUE(saved[0].isVideo);
    EXPECT_EQ(saved[1].fileName, "IMG (cleaned).heic");
    EXPECT_FALSE(saved[1].isVideo);
    EXPECT_FALSE(saved[2].isVideo);
    EXPECT_EQ(movie, (ExportPlacement{std::nullopt, saved[0].identifier, false}));
    // The identifier is present but empty. A caller can thus tell a save that gave no identifier
    // from an export that did not go to the library, where the value is absent.
    EXPECT_EQ(noIdentifier.photoLibraryIdentifier, QString());

    // A failure in the library reaches the caller as the library's own error and is not wrapped in
    // an ExportError.
    library->setSaveFailure(QStringLiteral("No space."));
    EXPECT_EQ(thrownError<PhotoLibraryAccess::AccessError>([&] {
                  ExportService::export_("x", clip, ContainerKind::jpeg, ExportDestination::photoLibrary(), {});
              }),
              PhotoLibraryAccess::AccessError::saveFailed(QStringLiteral("No space.")));
}

TEST(ExportDestination, EqualityHashingAndTexts) {
    const QUrl a = QUrl::fromLocalFile("/a");
    // The three folder entries differ from one another in the URL, the suffix or both, so leaving
    // either out of the comparison or the hash would show.
    const ExportDestination destinations[] = {
        ExportDestination::alongsideOriginal(cleanedSuffix),
        ExportDestination::alongsideOriginal(" (clean)"),
        ExportDestination::folder(a, cleanedSuffix),
        ExportDestination::folder(QUrl::fromLocalFile("/b"), cleanedSuffix),
        ExportDestination::folder(a, " (clean)"),
        ExportDestination::photoLibrary(),
        ExportDestination::replaceOriginal(),
        ExportDestination::shareOnly(),
    };
    QSet<size_t> hashes;
    for (size_t i = 0; i < std::size(destinations); ++i) {
        hashes.insert(qHash(destinations[i], 3));
        // Covers each pair in both directions and each value against itself, so equality must be
        // symmetric and hold only on the diagonal.
        for (size_t j = 0; j < std::size(destinations); ++j)
            EXPECT_EQ(destinations[i] == destinations[j], i == j) << i << " vs " << j;
    }
    // A set drops duplicates, so the full count means no two destinations share a hash under seed
    // 3.
    EXPECT_EQ(hashes.size(), qsizetype(std::size(destinations)));
    // Equal values built separately must hash alike, or a lookup in a QSet or QHash would miss
    // them.
    EXPECT_EQ(qHash(ExportDestination::folder(a, cleanedSuffix), 3), qHash(destinations[2], 3));

    EXPECT_EQ(title(destinations[3]), QStringLiteral("Save to Folder…"));
    EXPECT_EQ(title(ExportDestination::photoLibrary()), "Save to Pictures");
    EXPECT_EQ(explanation(ExportDestination::photoLibrary()),
              "A new copy is added to your Pictures folder, or to Videos for a movie. The original stays exactly as it "
              "is.");
    EXPECT_EQ(title(ExportDestination::replaceOriginal()), "Replace Original");
}
