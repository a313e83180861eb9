/*
 * Checks how a container kind is recognised from the first bytes of a file, with the file
 * extension as a secondary hint. One table feeds heads and extensions to detect(), and a second
 * test pins the kinds' raw values and some display names.
 */
#include "Moltra/Model/ContainerKind.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::ContainerKindDetection;

namespace {

// Builds the start of an ISO media file: a box size of 0x18, which is 24, then the type, the major
// brand and whatever follows. With no rest the head is only 12 bytes long, so detection has to
// work on a box that is cut short.
QByteArray ftyp(const QByteArray& brand, const QByteArray& rest = {}) {
    // The first literal stands alone because \x18 followed by an f would be read as one longer hex
    // escape.
    return QByteArray("\0\0\0\x18", 4) + "ftyp" + brand + rest;
}

struct DetectCase {
    const char* name;
    QByteArray head;
    QString extension;
    ContainerKind expected;
};

} // namespace

TEST(ContainerKind, DetectTable) {
    // Lengths are given explicitly since both signatures contain a NUL.
    const QByteArray tiffLE("II*\0", 4);
    const QByteArray tiffBE("MM\0*", 4);
    // The extension decides only when the bytes leave room: it turns TIFF or unrecognised data
    // into raw, but JPEG and PNG signatures win over it and an empty head stays unknown. A PDF
    // marker is searched in the first 64 bytes and beats a TIFF signature; starting at 60 it runs
    // over that limit. An unfamiliar major brand can still become heif through a later brand, as
    // with mif1, and otherwise falls back to quickTime.
    const QList<DetectCase> cases{
        {"jpeg 3 bytes", QByteArray("\xFF\xD8\xFF"), {}, ContainerKind::jpeg},
        {"jpeg 2 bytes", QByteArray("\xFF\xD8"), {}, ContainerKind::unknown},
        {"png", QByteArray("\x89PNG\r\n\x1A\n", 8), {}, ContainerKind::png},
        {"gif", QByteArray("GIF89a"), {}, ContainerKind::gif},
        {"pdf at 20", QByteArray(20, '\0') + "%PDF-1.7", {}, ContainerKind::pdf},
        {"pdf cut at 64", QByteArray(60, '\0') + "%PDF-1.7", {}, ContainerKind::unknown},
        {"tiff with pdf", tiffLE + QByteArray(10, '\0') + "%PDF-", {}, ContainerKind::pdf},
        {"webp", QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), {}, ContainerKind::webp},
        {"avi", QByteArray("RIFF\0\0\0\0AVI LIST", 16), {}, ContainerKind::unknown},
        {"tiff le", tiffLE, {}, ContainerKind::tiff},
        {"tiff be", tiffBE, {}, ContainerKind::tiff},
        {"tiff dng ext", tiffLE, QStringLiteral("DNG"), ContainerKind::raw},
        {"unknown nef ext", QByteArray("xxxx"), QStringLiteral("nef"), ContainerKind::raw},
        {"jpeg with raw ext", QByteArray("\xFF\xD8\xFF\xE1"), QStringLiteral("cr2"), ContainerKind::jpeg},
        {"png with raw ext", QByteArray("\x89PNG\r\n\x1A\n", 8), QStringLiteral("arw"), ContainerKind::png},
        {"heic", ftyp("heic"), {}, ContainerKind::heif},
        {"avif", ftyp("avif"), {}, ContainerKind::heif},
        {"mp42", ftyp("mp42"), {}, ContainerKind::quickTime},
        {"qt", ftyp("qt  "), {}, ContainerKind::quickTime},
        {"crx", ftyp("crx "), QStringLiteral("cr3"), ContainerKind::raw},
        {"MP42 upper", ftyp("MP42", QByteArray(8, '\0')), {}, ContainerKind::quickTime},
        {"abcd then mif1", ftyp("abcd", QByteArray(8, '\0') + "mif1"), {}, ContainerKind::heif},
        {"10-byte ftyp",
         QByteArray("\0\0\0\x18"
                    "ftypab",
                    10),
         {},
         ContainerKind::quickTime},
        {"bare moov", QByteArray("\0\0\0\x08moov", 8), {}, ContainerKind::quickTime},
        {"bare wide", QByteArray("\0\0\0\x08wide", 8), {}, ContainerKind::quickTime},
        {"7 bytes", QByteArray("\0\0\0\x08moo", 7), {}, ContainerKind::unknown},
        {"empty", QByteArray(), {}, ContainerKind::unknown},
        {"empty with raw ext", QByteArray(), QStringLiteral("dng"), ContainerKind::unknown},
    };
    for (const DetectCase& c : cases)
        EXPECT_EQ(detect(c.head, c.extension), c.expected) << c.name;
}

TEST(ContainerKind, RawValuesAndNames) {
    // Exact counts, so adding a kind or a raw extension means updating these numbers too.
    EXPECT_EQ(allCases<ContainerKind>().size(), 10);
    EXPECT_EQ(rawExtensions().size(), 29);
    for (ContainerKind k : allCases<ContainerKind>())
        EXPECT_EQ(fromRawValue<ContainerKind>(rawValue(k)), k);
    // Raw values are case-sensitive, unlike extensions, where "DNG" in capitals is accepted above.
    EXPECT_EQ(fromRawValue<ContainerKind>(QStringLiteral("JPEG")), std::nullopt);
    EXPECT_EQ(displayName(ContainerKind::raw), QStringLiteral("Camera RAW"));
    EXPECT_EQ(displayName(ContainerKind::quickTime), QStringLiteral("QuickTime"));
}
