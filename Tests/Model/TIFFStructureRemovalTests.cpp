#include "Model/TIFFStreamBuilder.h"

#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Model/TIFFStructure.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::testing;

TEST(ExifTagCatalogStructural, EighteenTagsAndTheOrientationAreProtected) {
    const QSet<quint16> expected{0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0111, 0x0115, 0x0116, 0x0117,
                                 0x011A, 0x011B, 0x011C, 0x0128, 0x0212, 0x0213, 0xA001, 0xA002, 0xA003};
    EXPECT_EQ(ExifTagCatalog::structuralTags(), expected);
    EXPECT_FALSE(ExifTagCatalog::structuralTags().contains(0x0112));
    EXPECT_TRUE(ExifTagCatalog::isProtected(0x0112));
    EXPECT_TRUE(ExifTagCatalog::isProtected(0xA002));
    EXPECT_FALSE(ExifTagCatalog::isProtected(0x010F));
    EXPECT_FALSE(ExifTagCatalog::isProtected(0x0201));
}
