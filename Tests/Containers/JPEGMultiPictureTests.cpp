#include "Moltra/Containers/JPEGDocument.h"

#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using Entry = JPEGDocument::MultiPictureEntry;

namespace {

// The index payload of jpeg/multipicture.jpg and where it starts in the file.
std::pair<QByteArray, qsizetype> fixtureIndex(const QByteArray& file) {
    const qsizetype at = file.indexOf(QByteArray("MPF\0", 4));
    const qsizetype length = (quint8(file[at - 2]) << 8 | quint8(file[at - 1])) - 2;
    return {file.mid(at, length), at};
}

} // namespace

TEST(JPEGMultiPicture, EntriesAddressTheFurtherImages) {
    const QByteArray file = test_support::readFixture(QStringLiteral("jpeg/multipicture.jpg"));
    const auto [payload, at] = fixtureIndex(file);
    const auto entries = JPEGDocument::multiPictureEntries(payload);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(0).attribute, 0x20030000u);
    EXPECT_EQ(entries->at(0).offset, 0u);
    // Offsets count from the byte-order mark; the second image is a whole JPEG at the end.
    const QByteArray second = file.mid(at + 4 + entries->at(1).offset, entries->at(1).size);
    EXPECT_TRUE(second.startsWith("\xFF\xD8\xFF"));
    EXPECT_TRUE(second.endsWith("\xFF\xD9"));
    EXPECT_EQ(at + 4 + entries->at(1).offset + entries->at(1).size, file.size());
}

TEST(JPEGMultiPicture, MalformedIndicesAddressNothing) {
    const QByteArray file = test_support::readFixture(QStringLiteral("jpeg/multipicture.jpg"));
    const QByteArray good = fixtureIndex(file).first;
    ASSERT_TRUE(JPEGDocument::multiPictureEntries(good).has_value());
    // Positions in the payload: "MPF\0", then the big-endian header, the IFD at 8 with three
    // entries (version, count, MP Entry), the array after them.
    const auto patched = [&](qsizetype at, QByteArray bytes) {
        return QByteArray(good).replace(at, bytes.size(), bytes);
    };
    const struct {
        const char* label;
        QByteArray payload;
    } rows[] = {
        {"not an index", patched(0, "APP")},
        {"no byte order", patched(4, "XX")},
        {"directory inside the header", patched(8, QByteArray("\0\0\0\x04", 4))},
        {"directory past the end", patched(8, QByteArray("\0\0\x7F\0", 4))},
        {"no directory entries", patched(12, QByteArray("\0\0", 2))},
        {"MP Entry of another type", patched(14 + 24 + 2, QByteArray("\0\x04", 2))},
        {"array past the end", patched(14 + 24 + 4, QByteArray("\0\0\x7F\0", 4))},
        {"cut inside the directory", good.first(20)},
        {"empty", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(JPEGDocument::multiPictureEntries(row.payload), std::nullopt) << row.label;
}
