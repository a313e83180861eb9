/*
 * Exercises a photo library that is nothing but two folders, one for pictures and one for videos,
 * with file paths as asset identifiers. Saving returns a path, the path fetches an asset, the
 * asset lists its resources, and a resource yields the bytes. The tests follow that chain, then
 * check that paths leading out of the two folders are refused at fetching and again at reading.
 */
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FolderPhotoLibrary.h"

#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace moltra;
using namespace moltra::test_support;
using Type = PhotoLibrary::ResourceType;

namespace {

// A home of its own with Pictures and Videos in it.
struct TestHome {
    // The order of the members matters: they are initialised from top to bottom, and each uses the
    // ones above it. Only paths are formed here, the folders are not created, so a save has to
    // make its own.
    QTemporaryDir home;
    QString pictures = home.filePath(QStringLiteral("Pictures"));
    QString videos = home.filePath(QStringLiteral("Videos"));
    FolderPhotoLibrary library{pictures, videos};
};

} // namespace

TEST(FolderPhotoLibrary, RootsAreTheUsersPicturesAndVideosFolders) {
    QTemporaryDir home;
    EnvironmentScope homeScope("HOME", QFile::encodeName(home.path()));
    // Qt looks up renamed user folders in user-dirs.dirs under this path. The new home has no such
    // file, so the default names apply whatever the machine's user has set.
    EnvironmentScope configScope("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QStandardPaths::setTestModeEnabled(true);
    FolderPhotoLibrary library;
    // Test mode applies to the whole process, so it is switched off as soon as the library is
    // built.
    QStandardPaths::setTestModeEnabled(false);
    EXPECT_EQ(library.picturesRoot(), home.filePath(QStringLiteral("Pictures")));
    EXPECT_EQ(library.videosRoot(), home.filePath(QStringLiteral("Videos")));
    EXPECT_EQ(library.authorizationStatus(PhotoLibrary::AccessLevel::addOnly),
              PhotoLibrary::AuthorizationStatus::authorized);
}

TEST(FolderPhotoLibrary, SavesUnderAFreeNameAndReadsItBack) {
    TestHome t;
    // The third argument picks the root: false saves under Pictures, true under Videos.
    const std::optional<QString> photo =
        t.library.save("jpeg bytes", QStringLiteral("IMG_1 (cleaned).jpg"), false, 0640);
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo, t.pictures + QStringLiteral("/IMG_1 (cleaned).jpg"));
    // The number goes in front of the extension, so the second file keeps its type.
    EXPECT_EQ(*t.library.save("again", QStringLiteral("IMG_1 (cleaned).jpg"), false, 0644),
              t.pictures + QStringLiteral("/IMG_1 (cleaned) (2).jpg"));
    const std::optional<QString> movie =
        t.library.save("movie bytes", QStringLiteral("clip (cleaned).mov"), true, 0644);
    EXPECT_EQ(*movie, t.videos + QStringLiteral("/clip (cleaned).mov"));
    // A name from outside cannot reach another folder.
    EXPECT_EQ(*t.library.save("x", QStringLiteral("../escape.jpg"), false, 0644),
              t.pictures + QStringLiteral("/.._escape.jpg"));
    EXPECT_EQ(modeOf(*photo), 0640u);

    const std::optional<PhotoLibrary::Asset> asset = t.library.fetchAsset(*movie);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->isVideo);
    const QList<PhotoLibrary::Resource> resources = t.library.resources(*asset);
    ASSERT_EQ(resources.size(), 1);
    EXPECT_EQ(resources[0].type, Type::video);
    EXPECT_EQ(resources[0].originalFilename, QStringLiteral("clip (cleaned).mov"));
    EXPECT_EQ(t.library.readData(resources[0]), "movie bytes");
    // value(0) gives an empty resource when the list is empty, so a fault ends in a failed
    // comparison instead of an invalid access.
    EXPECT_EQ(t.library.resources(*t.library.fetchAsset(*photo)).value(0).type, Type::photo);
}

TEST(FolderPhotoLibrary, NoAssetOutsideTheRootsOrThroughALinkOutOfThem) {
    TestHome t;
    ASSERT_TRUE(QDir().mkpath(t.pictures + QStringLiteral("/album")));
    ASSERT_TRUE(writeFile(t.pictures + QStringLiteral("/album/in.jpg"), "in"));
    const QString outside = t.home.filePath(QStringLiteral("outside.jpg"));
    ASSERT_TRUE(writeFile(outside, "secret"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(t.pictures + QStringLiteral("/link-out.jpg")).constData()),
              0);
    // The target is relative to the link's own folder and stays inside Pictures, so this link is
    // allowed while the one above is not.
    ASSERT_EQ(::symlink("album/in.jpg", QFile::encodeName(t.pictures + QStringLiteral("/link-in.jpg")).constData()), 0);

    EXPECT_TRUE(t.library.fetchAsset(t.pictures + QStringLiteral("/album/in.jpg")));
    const std::optional<PhotoLibrary::Asset> linked = t.library.fetchAsset(t.pictures + QStringLiteral("/link-in.jpg"));
    ASSERT_TRUE(linked);
    // The resource is the file the link names, under that file's name.
    EXPECT_EQ(t.library.resources(*linked).value(0).originalFilename, QStringLiteral("in.jpg"));
    // The path with ".." begins with the Pictures root yet ends at outside.jpg, so comparing
    // prefixes would let it through. The folders exist but are no files, and "album/in.jpg" is
    // refused for being relative.
    for (const QString& identifier :
         {outside, t.pictures + QStringLiteral("/link-out.jpg"),
          t.pictures + QStringLiteral("/album/../../outside.jpg"), t.pictures + QStringLiteral("/album"), t.pictures,
          t.pictures + QStringLiteral("/missing.jpg"), QStringLiteral("album/in.jpg"), QStringLiteral("/dev/null"),
          QString()})
        EXPECT_EQ(t.library.fetchAsset(identifier), std::nullopt) << identifier.toStdString();

    // A resource whose file left the roots after it was listed is not read.
    const PhotoLibrary::Resource resource =
        t.library.resources(*t.library.fetchAsset(t.pictures + QStringLiteral("/album/in.jpg"))).value(0);
    // The resource still holds what was listed earlier, so reading has to look at the file again.
    ASSERT_EQ(::rename(QFile::encodeName(t.pictures + QStringLiteral("/album/in.jpg")).constData(),
                       QFile::encodeName(t.home.filePath(QStringLiteral("moved.jpg"))).constData()),
              0);
    EXPECT_TRUE(thrownError<PhotoLibrary::Failure>([&] { t.library.readData(resource); }));
}

TEST(FolderPhotoLibrary, ASaveThatCannotBeWrittenFails) {
    TestHome t;
    // A plain file takes the place of the folder, so the folder can be neither created nor written
    // into, even by root.
    ASSERT_TRUE(writeFile(t.pictures, "a file where the folder should be"));
    // The error must arrive as the library's own failure type, with a text that can be shown.
    const auto failure =
        thrownError<PhotoLibrary::Failure>([&] { t.library.save("x", QStringLiteral("a.jpg"), false, 0644); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->localizedDescription().isEmpty());
}
