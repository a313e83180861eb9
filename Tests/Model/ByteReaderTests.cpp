/*
 * Checks a bounds-checked big-endian reader and the small byte helpers beside it. Failures are
 * compared as whole values, so the tests pin not only that a read is refused but also the numbers
 * it reports: for a read the count asked for, the bytes remaining and the offset, for a seek the
 * target and the length. A refused call must leave the offset where it was, with the 64-bit read
 * as the exception shown below.
 */
#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using test_support::bytes;
using test_support::thrownError;

namespace {} // namespace

TEST(ByteReader, ShortReadFailsWithoutMoving) {
    ByteReader r(bytes({1, 2, 3}));
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.readUInt32(); }), ByteReader::Failure::outOfBounds(4, 3, 0));
    EXPECT_EQ(r.offset(), 0);
    EXPECT_EQ(r.read(3), bytes({1, 2, 3}));
    EXPECT_EQ(r.offset(), 3);
    // Reading nothing is allowed even at the very end, while one byte more fails.
    EXPECT_EQ(r.read(0), QByteArray());
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.read(1); }), ByteReader::Failure::outOfBounds(1, 0, 3));
}

TEST(ByteReader, NegativeCountFails) {
    // With two arguments the second is a starting position in the whole buffer, so the failure
    // reports offset 1 with 2 bytes left.
    ByteReader r(bytes({1, 2, 3}), 1);
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.read(-1); }), ByteReader::Failure::outOfBounds(-1, 2, 1));
}

TEST(ByteReader, IntegersAreBigEndian) {
    // One, two, four and eight bytes in a row, so every read also depends on the one before it
    // having moved by exactly its own width.
    ByteReader r(bytes({0xAB, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(r.readUInt8(), 0xAB);
    EXPECT_EQ(r.readUInt16(), 0x0102);
    EXPECT_EQ(r.readUInt32(), 0x01020304u);
    EXPECT_EQ(r.readUInt64(), (quint64(1) << 32) | 2);
}

TEST(ByteReader, UInt64KeepsFirstHalfConsumedWhenSecondFails) {
    ByteReader r(bytes({0, 0, 0, 1, 0, 0}));
    // The value is read as two 32-bit halves. The first succeeds and moves to 4, the second finds
    // 2 bytes and fails, and nothing is rolled back. A caller that wants to retry has to seek back
    // itself.
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.readUInt64(); }), ByteReader::Failure::outOfBounds(4, 2, 4));
    EXPECT_EQ(r.offset(), 4);
}

TEST(ByteReader, SubRangeIsAddressedFromItsStart) {
    QByteArray whole(200, '\x7F');
    // With three arguments the reader is confined to a window: ten bytes from position 100, with
    // offsets counted from the window's start.
    ByteReader r(whole, 100, 10);
    EXPECT_EQ(r.count(), 10);
    r.read(8);
    // The buffer has 90 more bytes after the window, but only the 2 left inside it count.
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.readUInt32(); }), ByteReader::Failure::outOfBounds(4, 2, 8));
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.seek(11); }), ByteReader::Failure::invalidSeek(11, 10));
}

TEST(ByteReader, SeekBounds) {
    ByteReader r(bytes({1, 2, 3, 4}));
    // The end itself is a valid position; one past it is not.
    r.seek(4);
    EXPECT_EQ(r.offset(), 4);
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.seek(5); }), ByteReader::Failure::invalidSeek(5, 4));
    EXPECT_EQ(thrownError<ByteReader::Failure>([&] { r.seek(-1); }), ByteReader::Failure::invalidSeek(-1, 4));
    EXPECT_EQ(r.offset(), 4);
}

TEST(ByteReader, ConstructionOutsideTheBufferIsRefused) {
    EXPECT_EQ(thrownError<ByteReader::Failure>([] {
                  ByteReader r(bytes({1, 2}), 3);
              }),
              ByteReader::Failure::invalidSeek(3, 2));
    EXPECT_EQ(thrownError<ByteReader::Failure>([] {
                  ByteReader r(bytes({1, 2}), -1);
              }),
              ByteReader::Failure::invalidSeek(-1, 2));
    // Starting exactly at the end gives an empty reader, not an error.
    ByteReader atEnd(bytes({1, 2}), 2);
    EXPECT_EQ(atEnd.remaining(), 0);
}

TEST(ByteReader, FourCCIsLatin1BothWays) {
    ByteReader r(bytes({0xA9, 0x6E, 0x61, 0x6D, 0x80, 0xFF, 0x00, 0x41}));
    const QString nam = r.readFourCC();
    EXPECT_EQ(nam, QString::fromUtf8("\u00A9nam"));
    const QString odd = r.readFourCC();
    // Built from an array with a length, since the third character is NUL and must be kept.
    const QChar expected[] = {QChar(0x80), QChar(0xFF), QChar(0), QChar(u'A')};
    EXPECT_EQ(odd, QString(expected, 4));
    QByteArray out;
    EXPECT_TRUE(appendFourCC(out, nam));
    EXPECT_EQ(out, bytes({0xA9, 0x6E, 0x61, 0x6D}));
    // A code of the wrong length, or with a character above U+00FF, is refused before anything is
    // written, so the size is still 4 afterwards.
    EXPECT_FALSE(appendFourCC(out, QStringLiteral("abc")));
    EXPECT_FALSE(appendFourCC(out, QString::fromUtf8("ab\u0100c")));
    EXPECT_EQ(out.size(), 4);
}

TEST(ByteReader, CString) {
    // The length is passed because the constructor would otherwise stop at the first NUL.
    ByteReader r(QByteArray("abc\0\0de", 7));
    EXPECT_EQ(r.readCString(), QStringLiteral("abc"));
    EXPECT_EQ(r.readCString(), std::nullopt);         // an empty string reads as absent
    EXPECT_EQ(r.readCString(), QStringLiteral("de")); // the end of the payload also ends it
    EXPECT_EQ(r.readCString(), std::nullopt);
}

TEST(DataHelpers, PrefixAndOffsetTests) {
    const QByteArray b = bytes({1, 2, 3});
    EXPECT_TRUE(hasPrefix(b, {}));
    EXPECT_TRUE(hasPrefix(b, {1, 2}));
    EXPECT_FALSE(hasPrefix(b, {1, 2, 3, 4}));
    EXPECT_FALSE(hasBytesAtOffset(b, {1}, -1));
    // Empty bytes match at any offset up to the size, so 3 is accepted and 4 is not.
    EXPECT_TRUE(hasBytesAtOffset(b, {}, 3));
    EXPECT_FALSE(hasBytesAtOffset(b, {}, 4));
    EXPECT_TRUE(hasBytesAtOffset(b, {2, 3}, 1));
    EXPECT_FALSE(hasBytesAtOffset(b, {3, 4}, 2));
}

TEST(DataHelpers, AppendBigEndian) {
    QByteArray out;
    // The last argument is the width in bytes, so a small value gets leading zeros; a width of 0
    // appends nothing.
    appendBigEndian(out, 0x0102, 3);
    EXPECT_EQ(out, bytes({0, 1, 2}));
    appendBigEndian(out, 0x0102, 0);
    EXPECT_EQ(out.size(), 3);
    out.clear();
    // Wider than the value's eight bytes: the two extra ones must be zero. Shifting a 64-bit value
    // by 64 or more is undefined, so they cannot come from a plain shift.
    appendBigEndian(out, 0x0102030405060708ull, 10);
    EXPECT_EQ(out, bytes({0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    out.clear();
    appendUInt32BE(out, 0xDEADBEEF);
    EXPECT_EQ(out, bytes({0xDE, 0xAD, 0xBE, 0xEF}));
}
