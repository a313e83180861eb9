// The PNG, WebP and GIF files of the shared real-world corpus: every one parses, and what is
// written back parses to the same document.

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

QList<std::pair<QString, QByteArray>> corpusFiles(const QString& folder) {
    QList<std::pair<QString, QByteArray>> files;
    const QDir dir(QStringLiteral(MOLTRA_CORPUS_DIR "/") + folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.append({name, file.readAll()});
    }
    return files;
}

} // namespace

TEST(ImageContainerCorpus, EveryFileParsesAndWritesBack) {
    if (!QDir(QStringLiteral(MOLTRA_CORPUS_DIR)).exists())
        GTEST_SKIP() << "no corpus";
    int seen = 0;
    for (const auto& [name, bytes] : corpusFiles("png")) {
        const PNGDocument document = PNGDocument::parse(bytes);
        EXPECT_EQ(PNGDocument::parse(document.serialize()), document) << name.toStdString();
        (void)document.textEntries();
        ++seen;
    }
    for (const auto& [name, bytes] : corpusFiles("webp")) {
        const RIFFDocument document = RIFFDocument::parse(bytes);
        EXPECT_EQ(RIFFDocument::parse(document.serialize()), document) << name.toStdString();
        EXPECT_TRUE(document.exifPayload() || document.xmpText()) << name.toStdString();
        ++seen;
    }
    for (const auto& [name, bytes] : corpusFiles("gif")) {
        const GIFDocument document = GIFDocument::parse(bytes);
        EXPECT_EQ(GIFDocument::parse(document.serialize()), document) << name.toStdString();
        EXPECT_FALSE(document.annotations().isEmpty()) << name.toStdString();
        ++seen;
    }
    EXPECT_GE(seen, 6);
}
