// The PNG, WebP and GIF files of the shared real-world corpus: every one parses, and what is
// written back parses to the same document.

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Support/Support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

// Matches on the start of the identifier, so callers can ask for a whole family such as "exif."
// without knowing which fields a file has.
bool hasFieldStartingWith(const MetadataSnapshot& snapshot, const QString& prefix) {
    return std::any_of(snapshot.fields.cbegin(), snapshot.fields.cend(),
                       [&](const MetadataField& f) { return f.identifier.startsWith(prefix); });
}

// Files come back sorted by name, which keeps an index into the list stable. A file that cannot be
// opened is left out without an error, so callers need their own check that something was read.
QList<std::pair<QString, QByteArray>> corpusFiles(const QString& folder) {
    QList<std::pair<QString, QByteArray>> files;
    const QDir dir(test_support::corpusDirectory() + u'/' + folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.append({name, file.readAll()});
    }
    return files;
}

} // namespace

TEST(ImageContainerCorpus, EveryFileParsesAndWritesBack) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    int seen = 0;
    for (const auto& [name, bytes] : corpusFiles("png")) {
        const PNGDocument document = PNGDocument::parse(bytes);
        // Compares the parsed documents and not the bytes, so a writer may encode the same content
        // differently.
        EXPECT_EQ(PNGDocument::parse(document.serialize()), document) << name.toStdString();
        (void)document.textEntries();
        ++seen;
    }
    for (const auto& [name, bytes] : corpusFiles("webp")) {
        const RIFFDocument document = RIFFDocument::parse(bytes);
        EXPECT_EQ(RIFFDocument::parse(document.serialize()), document) << name.toStdString();
        // Either kind of metadata is enough, as a file need not carry both.
        EXPECT_TRUE(document.exifPayload() || document.xmpText()) << name.toStdString();
        ++seen;
    }
    for (const auto& [name, bytes] : corpusFiles("gif")) {
        const GIFDocument document = GIFDocument::parse(bytes);
        EXPECT_EQ(GIFDocument::parse(document.serialize()), document) << name.toStdString();
        EXPECT_FALSE(document.annotations().isEmpty()) << name.toStdString();
        ++seen;
    }
    // Guards against a pass without any work, for instance when the folders are missing or
    // unreadable.
    EXPECT_GE(seen, 6);
}

// Every builder over every corpus file, whatever its format: none fails or hangs. On their own
// formats they find what exiftool sees.
TEST(ImageContainerCorpus, SnapshotBuildersReadEveryFile) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir root(test_support::corpusDirectory());
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const auto& [name, bytes] : corpusFiles(folder)) {
            // All three builders run before the folder is looked at, so each one also meets
            // formats that are not its own. There it only has to return; the results are checked
            // for the matching format alone.
            const MetadataSnapshot png = MetadataSnapshot::fromPNG(bytes);
            const MetadataSnapshot webp = MetadataSnapshot::fromWebP(bytes);
            const MetadataSnapshot gif = MetadataSnapshot::fromGIF(bytes);
            const std::string where = (folder + "/" + name).toStdString();
            if (folder == "png") {
                EXPECT_EQ(png.capability, RemovalCapability::lossless) << where;
                EXPECT_TRUE(hasFieldStartingWith(png, "png.text.")) << where;
            } else if (folder == "webp") {
                EXPECT_EQ(webp.capability, RemovalCapability::lossless) << where;
                EXPECT_TRUE(hasFieldStartingWith(webp, "exif.")) << where;
            } else if (folder == "gif") {
                EXPECT_EQ(gif.capability, RemovalCapability::lossless) << where;
                EXPECT_TRUE(hasFieldStartingWith(gif, "gif.comment")) << where;
            }
        }
    }
    // Relies on the named file being first in sorted order. With an empty folder, value(0) returns
    // an empty pair instead of reading out of range, and the expectation below then fails
    // normally.
    const MetadataSnapshot xmpWebP = MetadataSnapshot::fromWebP(corpusFiles("webp").value(0).second);
    EXPECT_TRUE(hasFieldStartingWith(xmpWebP, "xmp.")) << "exiftool__RIFF.webp carries XMP";
}
