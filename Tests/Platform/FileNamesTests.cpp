#include "Moltra/Platform/FileNames.h"

#include <gtest/gtest.h>

using namespace moltra;

TEST(FileNames, SplitsTheLastComponentAtItsLastDot) {
    struct Case {
        const char* name;
        const char* lastComponent;
        const char* extension;
        const char* withoutExtension;
    };
    const Case cases[] = {
        {"IMG_0042.HEIC", "IMG_0042.HEIC", "HEIC", "IMG_0042"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {"scan", "scan", "", "scan"},
        {".profile", ".profile", "", ".profile"},
        {".hidden.jpg", ".hidden.jpg", "jpg", ".hidden"},
        {"/a.b/c", "c", "", "/a.b/c"},
        {"/a/b/photo.jpg/", "photo.jpg", "jpg", "/a/b/photo"},
        {"name.", "name.", "", "name"},
        {"/", "/", "", "/"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(FileNames::lastPathComponent(name), QString::fromUtf8(c.lastComponent)) << c.name;
        EXPECT_EQ(FileNames::pathExtension(name), QString::fromUtf8(c.extension)) << c.name;
        EXPECT_EQ(FileNames::deletingPathExtension(name), QString::fromUtf8(c.withoutExtension)) << c.name;
    }
}
