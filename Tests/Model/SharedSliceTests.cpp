/*
 * Pins down how a slice taken with sharedSlice behaves: it points into the source's bytes, gets
 * its own copy once written to, and can be held after the source QByteArray is gone.
 */
#include "Moltra/Model/DataHelpers.h"

#include <gtest/gtest.h>

using namespace moltra;

TEST(SharedSlice, SharesUntilWrittenAndOutlivesItsBuffer) {
    QByteArray slice;
    {
        const QByteArray whole("0123456789");
        slice = sharedSlice(whole, 2, 3);
        EXPECT_EQ(slice, QByteArray("234"));
        EXPECT_EQ(slice.constData(), whole.constData() + 2);

        QByteArray written = slice;
        // A write through `written` has to detach it first, since three arrays share the bytes
        // here; otherwise whole[2] would turn into X too.
        written[0] = 'X';
        written.append("!!");
        EXPECT_EQ(written, QByteArray("X34!!"));
        EXPECT_EQ(whole, QByteArray("0123456789"));
        EXPECT_EQ(slice, QByteArray("234"));
    }
    // The last holder of the buffer may grow it in place without reaching outside it.
    slice.append(QByteArray(100, '!'));
    EXPECT_EQ(slice, QByteArray("234") + QByteArray(100, '!'));
}

TEST(SharedSlice, RawDataGivesViewsThatCopyOnlyWhenWritten) {
    static const char text[] = "abcdef";
    const QByteArray raw = QByteArray::fromRawData(text, 6);
    QByteArray slice = sharedSlice(raw, 1, 2);
    EXPECT_EQ(slice, QByteArray("bc"));
    EXPECT_EQ(slice.constData(), text + 1);
    slice[0] = 'X';
    EXPECT_EQ(slice, QByteArray("Xc"));
    EXPECT_EQ(QByteArrayView(text), QByteArrayView("abcdef"));
    EXPECT_TRUE(sharedSlice(raw, 6, 0).isEmpty());
}
