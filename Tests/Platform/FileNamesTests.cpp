/*
 * Checks how file names are split and how paths travel between native bytes, QString and file
 * URLs. The splitting is tested on text alone, with no file needed. The path test sends each name
 * from bytes to QString to URL and back, and separately checks the text shown to people, which may
 * lose what the path keeps.
 */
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
    // Only a dot inside the last component counts, and one that starts the name begins no
    // extension: ".profile" has none, ".hidden.jpg" has "jpg". A trailing slash is dropped, and
    // "name." loses its dot though its extension is empty.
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

// Linux names are bytes: every byte of a sequence that is not UTF-8 keeps its value from the
// directory entry through QString and the file URL back to the system call.
TEST(FileNames, PathBytesThatAreNotUTF8SurviveQStringAndURLs) {
    const QString replacement(QChar::ReplacementCharacter);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
    };
    // Each undecodable byte is shown as one U+FFFD, so the two bytes of the overlong slash give
    // two. That literal is split before "b", which would otherwise be read as another hex digit of
    // the escape.
    const Case cases[] = {
        {"UTF-8", "/tmp/caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg", QString::fromUtf8("/tmp/caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg")},
        {"a stray byte", "/tmp/bad\xff.jpg", "/tmp/bad" + replacement + ".jpg"},
        {"Latin-1", "/tmp/caf\xe9.jpg", "/tmp/caf" + replacement + ".jpg"},
        {"overlong slash",
         "/tmp/a\xc0\xaf"
         "b",
         "/tmp/a" + replacement.repeated(2) + "b"},
        {"encoded surrogate", "/tmp/\xed\xa0\x80", "/tmp/" + replacement.repeated(3)},
        {"past U+10FFFF", "/tmp/\xf4\x90\x80\x80", "/tmp/" + replacement.repeated(4)},
        {"cut short", "/tmp/\xe2\x82", "/tmp/" + replacement.repeated(2)},
        {"U+FFFD itself", "/tmp/bad\xef\xbf\xbd.jpg", "/tmp/bad" + replacement + ".jpg"},
    };
    for (const Case& c : cases) {
        const QString path = FileNames::fromNativePath(c.bytes);
        // The stray byte and the real U+FFFD look alike when shown, so the path itself must keep
        // them apart.
        EXPECT_EQ(FileNames::nativePath(path), c.bytes) << c.name;
        EXPECT_EQ(FileNames::displayText(path), c.shown) << c.name;
        const QUrl url = FileNames::fileURL(path);
        EXPECT_EQ(FileNames::localPath(url), path) << c.name;
        // As a drop or a desktop entry hands it over: percent-encoded.
        const QUrl dropped = QUrl::fromEncoded("file://" + c.bytes.toPercentEncoding("/"));
        EXPECT_EQ(FileNames::nativePath(FileNames::localPath(dropped)), c.bytes) << c.name;
        EXPECT_EQ(url, dropped) << c.name;
    }
    // Paths that are text give the URLs Qt gives.
    const QString text = QString::fromUtf8("/tmp/caf\xc3\xa9 100%.jpg");
    EXPECT_EQ(FileNames::fileURL(text), QUrl::fromLocalFile(text));
    EXPECT_EQ(FileNames::localPath(QUrl::fromLocalFile(text)), text);
    EXPECT_EQ(FileNames::localPath(QUrl("https://example.com/a.jpg")), QString());
}
