/*
 * Exercises how PhotoLibraryAccess picks a resource, reads it, saves a copy and asks for
 * permission. Its functions take no library argument, so a test that needs a library installs one
 * through a PhotoLibraryScope before the first call and keeps that scope alive. Three tests also
 * hold a shared pointer to the in-memory library, to script statuses, answers and failures between
 * calls and to read back what happened. Failures arrive as thrown AccessError values and are
 * compared as optionals. The last test runs the same calls against real files in a temporary
 * directory.
 */
#include "Moltra/Pipeline/PhotoLibraryAccess.h"

#include "Moltra/Platform/FolderPhotoLibrary.h"
#include "Moltra/Platform/InMemoryPhotoLibrary.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;
using Type = PhotoLibrary::ResourceType;
using Status = PhotoLibrary::AuthorizationStatus;
using Level = PhotoLibrary::AccessLevel;
using AccessError = PhotoLibraryAccess::AccessError;

namespace {

// An empty optional never equals an AccessError, so comparing the result directly also fails when
// the body throws nothing.
std::optional<AccessError> accessErrorOf(auto body) { return thrownError<AccessError>(body); }

} // namespace

TEST(PhotoLibraryAccess, PreferredResourceWinsOverListOrder) {
    struct Case {
        const char* name;
        QList<Type> types;
        bool isVideo;
        // An index into types, or nullopt when there is nothing to choose from.
        std::optional<qsizetype> expected;
    };
    // The first two rows swap the same two kinds and expect 1, then 0: the kind decides, not the
    // position. In the fourth row a plain video at 1 beats even a full-size paired one at 0. For a
    // photo, {other, pairedVideo} gives 0, so a paired video does not stand in for the still.
    const Case cases[] = {
        {"video and full-size video", {Type::video, Type::fullSizeVideo}, true, 1},
        {"full-size video first", {Type::fullSizeVideo, Type::video}, true, 0},
        {"paired kinds of a video", {Type::pairedVideo, Type::fullSizePairedVideo}, true, 1},
        {"video before paired", {Type::fullSizePairedVideo, Type::video}, true, 1},
        {"photo and full-size photo", {Type::photo, Type::fullSizePhoto}, false, 1},
        {"a photo ignores videos", {Type::video, Type::photo}, false, 1},
        {"adjustment data and paired video on a photo", {Type::other, Type::pairedVideo}, false, 0},
        {"no resources", {}, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoLibraryAccess::preferredResourceIndex(c.types, c.isVideo), c.expected) << c.name;
}

TEST(PhotoLibraryAccess, OriginalDataReadsThePreferredResourceOrSaysWhyNot) {
    auto library = std::make_shared<InMemoryPhotoLibrary>();
    PhotoLibraryScope scope(library);
    // The preferred resource comes second and has its own bytes, so reading "original" shows that
    // the choice was applied and not just the first entry taken.
    library->addAsset(QStringLiteral("movie"), true,
                      {{Type::video, "small", {}}, {Type::fullSizeVideo, "original", {}}});
    library->addAsset(QStringLiteral("empty"), false, {});
    library->addAsset(QStringLiteral("cloud"), false, {{Type::photo, {}, QStringLiteral("The download failed.")}});

    EXPECT_EQ(PhotoLibraryAccess::originalData(QStringLiteral("movie")), "original");
    struct Case {
        const char* identifier;
        AccessError expected;
        const char* text;
    };
    // "gone" was never added, so the lookup itself fails; "empty" is found but has no resource to
    // pick. The library's own failure text is carried into the readFailed message.
    const Case cases[] = {
        {"gone", AccessError::assetNotFound(), "That photo is no longer in your Pictures folder."},
        {"empty", AccessError::noOriginalResource(), "The original file for that photo could not be found."},
        {"cloud", AccessError::readFailed(QStringLiteral("The download failed.")),
         "The photo could not be read: The download failed."},
    };
    for (const Case& c : cases) {
        const auto error = accessErrorOf([&] { PhotoLibraryAccess::originalData(QString::fromLatin1(c.identifier)); });
        EXPECT_EQ(error, c.expected) << c.identifier;
        // EXPECT_EQ above does not stop the test, so a missing error is replaced by an empty
        // string here instead of being dereferenced.
        EXPECT_EQ(error ? error->localizedDescription() : QString(), QString::fromUtf8(c.text)) << c.identifier;
    }
}

TEST(PhotoLibraryAccess, SaveAsksOnceWhenUndeterminedAndDecidesOnTheStatusAfterwards) {
    auto library = std::make_shared<InMemoryPhotoLibrary>();
    PhotoLibraryScope scope(library);

    // A status already decided is final: the save is refused and the request count stays at 0.
    library->setAuthorizationStatus(Level::addOnly, Status::denied);
    EXPECT_EQ(accessErrorOf([&] { PhotoLibraryAccess::save("x", QStringLiteral("a.jpg"), false, 0644); }),
              AccessError::notAuthorised());
    EXPECT_EQ(library->authorizationRequests(Level::addOnly), 0);

    library->setAuthorizationStatus(Level::addOnly, Status::notDetermined);
    // The answer becomes the outcome of the one request, and the save is then refused on it.
    library->setAuthorizationAnswer(Level::addOnly, Status::denied);
    EXPECT_EQ(accessErrorOf([&] { PhotoLibraryAccess::save("x", QStringLiteral("a.jpg"), false, 0644); }),
              AccessError::notAuthorised());
    EXPECT_EQ(library->authorizationRequests(Level::addOnly), 1);

    // Restricted passes here just as limited and authorized do; of the decided statuses, only
    // denied blocks a save.
    for (Status allowed : {Status::restricted, Status::limited, Status::authorized}) {
        library->setAuthorizationStatus(Level::addOnly, allowed);
        EXPECT_FALSE(PhotoLibraryAccess::save("x", QStringLiteral("a.jpg"), false, 0644).isEmpty());
    }
    // One for each pass of the loop; the two refused saves above stored nothing.
    EXPECT_EQ(library->saved().size(), 3);

    // The status is still authorized from the last pass, so this error comes from the saving step
    // and not from the permission check.
    library->setSaveFailure(QStringLiteral("The disk is full."));
    const auto failed = accessErrorOf([&] { PhotoLibraryAccess::save("x", QStringLiteral("a.jpg"), false, 0644); });
    EXPECT_EQ(failed, AccessError::saveFailed(QStringLiteral("The disk is full.")));
    EXPECT_EQ(failed->localizedDescription(),
              QStringLiteral("The cleaned copy could not be saved to your Pictures folder: The disk is full."));
    library->setSaveFailure(std::nullopt);
    // A save that yields no identifier still counts as a success and returns an empty string
    // without throwing. The failure set earlier has to be cleared first, or it would throw again.
    library->setSaveGivesNoIdentifier(true);
    EXPECT_EQ(PhotoLibraryAccess::save("x", QStringLiteral("a.jpg"), false, 0644), QString());
}

TEST(PhotoLibraryAccess, ReadAuthorizationAsksOnlyWhenUndetermined) {
    auto library = std::make_shared<InMemoryPhotoLibrary>();
    PhotoLibraryScope scope(library);
    // Reading uses the readWrite level, whose status and request count are kept apart from
    // addOnly. Limited is returned as it stands, without a request.
    library->setAuthorizationStatus(Level::readWrite, Status::limited);
    EXPECT_EQ(PhotoLibraryAccess::requestReadAuthorization(), Status::limited);
    EXPECT_EQ(library->authorizationRequests(Level::readWrite), 0);
    library->setAuthorizationStatus(Level::readWrite, Status::notDetermined);
    library->setAuthorizationAnswer(Level::readWrite, Status::authorized);
    EXPECT_EQ(PhotoLibraryAccess::requestReadAuthorization(), Status::authorized);
    EXPECT_EQ(library->authorizationRequests(Level::readWrite), 1);
}

TEST(PhotoLibraryAccess, TheFolderLibraryRoundTripsAndFindsNothingOutsideItsRoots) {
    // Declared before the scope, so the directory is deleted only after the scope has ended.
    QTemporaryDir home;
    const QString pictures = home.filePath(QStringLiteral("Pictures"));
    PhotoLibraryScope scope(std::make_shared<FolderPhotoLibrary>(pictures, home.filePath(QStringLiteral("Videos"))));

    // The identifier is the full path of the saved file, which is why it can be handed straight
    // back to originalData.
    const QString identifier = PhotoLibraryAccess::save("cleaned", QStringLiteral("IMG_2 (cleaned).HEIC"), false, 0644);
    EXPECT_EQ(identifier, pictures + QStringLiteral("/IMG_2 (cleaned).HEIC"));
    EXPECT_EQ(PhotoLibraryAccess::originalData(identifier), "cleaned");
    EXPECT_EQ(PhotoLibraryAccess::requestReadAuthorization(), Status::authorized);

    const QString outside = home.filePath(QStringLiteral("elsewhere.jpg"));
    // The file must really exist: only then does assetNotFound show that the library refuses paths
    // outside its two folders, rather than that nothing was there.
    ASSERT_TRUE(writeFile(outside, "x"));
    EXPECT_EQ(accessErrorOf([&] { PhotoLibraryAccess::originalData(outside); }), AccessError::assetNotFound());

    // A write error of the folder library is a failed save, never a refused permission.
    ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("Videos")), "a file where the folder should be"));
    // Passing true for a video sends the save to Videos, where a plain file now occupies the
    // folder's path.
    const auto error =
        accessErrorOf([&] { PhotoLibraryAccess::save("movie", QStringLiteral("clip.mov"), true, 0644); });
    // Stops the test here if nothing was thrown, since the next line dereferences the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AccessError::Kind::saveFailed);
}
