/*
 * Pins down the value behaviour of MediaSource with tables of samples built through its three
 * factories. One test compares the samples pairwise and then puts them in a QSet, so equality and
 * qHash have to agree. The other checks which string the extension is taken from.
 */
#include "Moltra/Pipeline/MediaSource.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace moltra;

TEST(MediaSource, EqualByCaseAndEveryPayloadField) {
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/a/IMG_1.jpg"));
    // Neighbouring entries differ in as little as one field: the photo assets vary the name, flag
    // or id of the first one, and the two copies differ only in name.
    const MediaSource sources[] = {
        MediaSource::file(url),
        MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/home/a/IMG_2.jpg"))),
        MediaSource::photoAsset(QStringLiteral("id"), QStringLiteral("IMG_1.jpg"), false),
        MediaSource::photoAsset(QStringLiteral("id"), QStringLiteral("IMG_2.jpg"), false),
        MediaSource::photoAsset(QStringLiteral("id"), QStringLiteral("IMG_1.jpg"), true),
        MediaSource::photoAsset(QStringLiteral("other"), QStringLiteral("IMG_1.jpg"), false),
        MediaSource::temporaryCopy(url, QStringLiteral("IMG_1.jpg")),
        MediaSource::temporaryCopy(url, QStringLiteral("IMG_3.jpg")),
    };
    // Covers both orders of each pair as well as self-comparison, 64 checks for 8 sources.
    for (size_t i = 0; i < std::size(sources); ++i)
        for (size_t j = 0; j < std::size(sources); ++j)
            EXPECT_EQ(sources[i] == sources[j], i == j) << i << " vs " << j;
    EXPECT_EQ(MediaSource::file(url), MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/home/a/IMG_1.jpg"))));

    QSet<MediaSource> set;
    for (const MediaSource& s : sources)
        set.insert(s);
    // An equal value is already in the set, so the size must stay 8.
    set.insert(MediaSource::file(url));
    EXPECT_EQ(set.size(), qsizetype(std::size(sources)));
    // The case index is hashed first, so a file and a copy at the same URL hash apart.
    EXPECT_NE(qHash(MediaSource::file(url), 0), qHash(MediaSource::temporaryCopy(url, QString()), 0));
}

TEST(MediaSource, PathExtensionIsTheContainerHint) {
    struct Case {
        MediaSource source;
        const char* expected;
    };
    // Only the last dot of the file name counts: "b.d/scan" gives nothing, "a.tar.gz" gives "gz".
    // Letter case is kept, and a copy goes by its given name, so "picked" stays empty despite
    // x.jpg.
    const Case cases[] = {
        {MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/a/b/photo.jpeg"))), "jpeg"},
        {MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/a/b.d/scan"))), ""},
        {MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/a/my photo #1.Nef"))), "Nef"},
        {MediaSource::photoAsset(QStringLiteral("x"), QStringLiteral("IMG_0042.HEIC"), false), "HEIC"},
        {MediaSource::photoAsset(QStringLiteral("x"), QStringLiteral("clip"), true), ""},
        {MediaSource::temporaryCopy(QUrl::fromLocalFile(QStringLiteral("/tmp/x.jpg")), QStringLiteral("picked")), ""},
        {MediaSource::temporaryCopy(QUrl::fromLocalFile(QStringLiteral("/tmp/x")), QStringLiteral("a.tar.gz")), "gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.source.pathExtension(), QString::fromUtf8(c.expected)) << c.expected;
}
