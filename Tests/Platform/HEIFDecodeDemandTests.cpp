#include "Containers/BMFFTestSupport.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/Support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

// What a HEIF decode may cost is read from every size the file declares, before libheif sees it:
// its decoders allocate by the coded sequence header and a grid's output, which the primary
// item's "ispe" need not match.

using namespace moltra;
using namespace bmff;

namespace {

QByteArray encoded(ImageType type, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) & 255));
    return backends::encodeHEIF(image, type, 0.5, 1);
}

// Every "ispe" in the file made to say `size`.
QByteArray withImageSpatialExtents(QByteArray file, QSize size) {
    for (qsizetype at = file.indexOf("ispe"); at >= 0; at = file.indexOf("ispe", at + 4)) {
        qToBigEndian<quint32>(quint32(size.width()), file.data() + at + 8);
        qToBigEndian<quint32>(quint32(size.height()), file.data() + at + 12);
    }
    return file;
}

// The HEVC sequence parameter set of an encoded file's configuration.
QByteArray sequenceParameterSet(const QByteArray& heic) {
    const qsizetype configuration = heic.indexOf("hvcC") + 4;
    qsizetype at = configuration + 23;
    for (int arrays = quint8(heic[configuration + 22]); arrays > 0; --arrays) {
        const int type = quint8(heic[at]) & 0x3F;
        at += 3;
        const qsizetype length = qFromBigEndian<quint16>(heic.constData() + at);
        if (type == 33)
            return heic.mid(at + 2, length);
        at += 2 + length;
    }
    return {};
}

// A configuration that holds the given units, each in its own array, with 4-byte unit lengths.
QByteArray hevcConfiguration(const QList<QByteArray>& units) {
    QByteArray body =
        bytes({1, 1, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, 0x0F});
    body += char(units.size());
    for (const QByteArray& unit : units)
        body += char((quint8(unit[0]) >> 1) & 0x3F) + u16(1) + u16(quint32(unit.size())) + unit;
    return box("hvcC", body);
}

// One coded item and a grid over it, each with its own "ispe", the grid's data giving its output.
QByteArray gridOver(QSize tile, QSize grid, const QByteArray& gridData, const QByteArray& configuration,
                    const QByteArray& tileData = QByteArray(8, 'x'), const QByteArray& extra = {}) {
    TestHEIF spec;
    spec.items = {{1, "grid", gridData, 1}, {2, "hvc1", tileData}};
    spec.metaTail =
        box("iprp",
            box("ipco", fullBox("ispe", 0, u32(grid.width()) + u32(grid.height()))
                            + fullBox("ispe", 0, u32(tile.width()) + u32(tile.height())) + configuration + extra)
                + fullBox("ipma", 0, u32(2) + u16(1) + bytes({1, 0x01}) + u16(2) + bytes({2, 0x82, 0x03})))
        + fullBox("iref", 0, box("dimg", u16(1) + u16(1) + u16(2)));
    return buildHEIF(spec);
}

QByteArray smallGridData(QSize output) {
    return bytes({0, 0, 0, 0}) + u16(quint32(output.width())) + u16(quint32(output.height()));
}

} // namespace

// The sizes a file declares, wherever it declares them; a file declaring none it can show stays
// readable, one whose configuration cannot be read is not decoded at all.
TEST(HEIFDecodeDemand, TheLargestPictureAnyPartOfTheFileDeclares) {
    const QByteArray heic = encoded(ImageType::heic, QSize(96, 80));
    ASSERT_FALSE(heic.isEmpty());
    const QByteArray parameters = sequenceParameterSet(heic);
    ASSERT_FALSE(parameters.isEmpty());
    const QByteArray emptyConfiguration = hevcConfiguration({});
    const QByteArray unitInData = u32(quint32(parameters.size())) + parameters;

    struct Case {
        const char* name;
        QByteArray file;
        qint64 pixels;
        bool deep = false;
        bool alpha = false;
    };
    const QList<Case> cases{
        {"an encoded picture", heic, 96 * 80},
        {"its ispe shrunk: the sequence header holds", withImageSpatialExtents(heic, QSize(16, 16)), 96 * 80},
        {"a tile larger than its grid (libheif allocates the tile)",
         gridOver(QSize(16384, 16384), QSize(32, 24), smallGridData(QSize(32, 24)), emptyConfiguration),
         16384LL * 16384},
        {"a grid output larger than every ispe",
         gridOver(QSize(32, 24), QSize(32, 24), bytes({0, 1, 0, 0}) + u32(20000) + u32(10000), emptyConfiguration),
         20000LL * 10000},
        {"a sequence header in the tile's own data",
         gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), emptyConfiguration, unitInData), 96 * 80},
        {"a sequence header in the configuration",
         gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), hevcConfiguration({parameters})),
         96 * 80},
        {"ten bits a sample in a pixel information property",
         gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), emptyConfiguration, QByteArray(8, 'x'),
                  fullBox("pixi", 0, bytes({3, 10, 10, 10}))),
         16 * 16, true},
        {"an auxiliary image",
         gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), emptyConfiguration, QByteArray(8, 'x'),
                  fullBox("auxC", 0, QByteArray("urn:mpeg:hevc:2015:auxid:1", 27))),
         16 * 16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<backends::HEIFDecodeDemand> demand = backends::heifDecodeDemand(c.file);
        ASSERT_TRUE(demand);
        EXPECT_EQ(demand->pixels, c.pixels);
        EXPECT_EQ(demand->highBitDepth, c.deep);
        EXPECT_EQ(demand->alpha, c.alpha);
    }

    // Pictures coded one after another in one tile: its decoder may hold each of them.
    const QByteArray pictureStart = u32(3) + bytes({0x26, 0x01, 0x80}); // a slice that starts a picture
    const auto tileOf = [&](const QByteArray& data) {
        return backends::heifDecodeDemand(
            gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), emptyConfiguration, data));
    };
    const auto one = tileOf(pictureStart + u32(3) + bytes({0x26, 0x01, 0x00}));
    const auto three = tileOf(pictureStart.repeated(3));
    ASSERT_TRUE(one && three);
    EXPECT_EQ(one->pictures, 1);
    EXPECT_EQ(three->pictures, 3);
    EXPECT_GT(three->bytes(), one->bytes());

    // A configuration whose sequence header stops short, and one whose arrays overrun it.
    const QByteArray cut =
        gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), hevcConfiguration({parameters.first(6)}));
    EXPECT_FALSE(backends::heifDecodeDemand(cut));
    QByteArray overrun = hevcConfiguration({parameters});
    overrun[overrun.size() - parameters.size() - 1] = char(0xFF);
    EXPECT_FALSE(
        backends::heifDecodeDemand(gridOver(QSize(16, 16), QSize(16, 16), smallGridData(QSize(16, 16)), overrun)));
}

// Data built from other items is never followed: no matter on an Exif item, a refusal on a coded one.
TEST(HEIFDecodeDemand, DataBuiltFromOtherItemsIsReadOnlyWhereNoPictureIsCoded) {
    const auto file = [](quint8 codedMethod, quint8 exifMethod) {
        TestHEIF spec;
        spec.items = {{1, "hvc1", QByteArray(8, 'x'), codedMethod}, {2, "Exif", QByteArray(8, '\0'), exifMethod}};
        spec.metaTail = box("iprp", box("ipco", fullBox("ispe", 0, u32(16) + u32(16)) + hevcConfiguration({}))
                                        + fullBox("ipma", 0, u32(1) + u16(1) + bytes({2, 0x81, 0x02})));
        return buildHEIF(spec);
    };
    const std::optional<backends::HEIFDecodeDemand> demand = backends::heifDecodeDemand(file(0, 2));
    ASSERT_TRUE(demand);
    EXPECT_EQ(demand->pixels, 16 * 16);
    EXPECT_FALSE(backends::heifDecodeDemand(file(2, 0)));
}

TEST(HEIFDecodeDemand, AnAV1SequenceHeaderHoldsOverItsItemsSize) {
    const QByteArray avif = encoded(ImageType::avif, QSize(96, 80));
    if (avif.isEmpty())
        GTEST_SKIP() << "libheif has no AV1 encoder here";
    const std::optional<backends::HEIFDecodeDemand> demand =
        backends::heifDecodeDemand(withImageSpatialExtents(avif, QSize(16, 16)));
    ASSERT_TRUE(demand);
    EXPECT_EQ(demand->pixels, 96 * 80);
    EXPECT_FALSE(demand->highBitDepth);
}

// The decode budget pays for libheif's working memory of the picture it will really make: a file
// claiming a small "ispe" over a larger coded picture is refused where that picture does not fit.
TEST(HEIFDecodeDemand, TheDecodeBudgetPaysForTheCodedPictureNotTheClaimedOne) {
    const QSize coded(600, 400);
    const QByteArray claimingLess = withImageSpatialExtents(encoded(ImageType::heic, coded), QSize(60, 40));
    const qint64 pixels = qint64(coded.width()) * coded.height();
    // Room for the RGBA result, but not for the decode that makes it.
    EXPECT_TRUE(ImageSource(claimingLess, pixels * 6).image().isNull());
    EXPECT_FALSE(ImageSource(claimingLess, pixels * limits::heifDecodeBytesPerPixel).image().isNull());
}

// Every real HEIF and AVIF file of the corpus declares what it holds readably, within the budget.
TEST(HEIFDecodeDemand, RealFilesFitTheBudget) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir folder(test_support::corpusDirectory() + QStringLiteral("/heic"));
    int checked = 0;
    for (const QString& name : folder.entryList({QStringLiteral("*.heic"), QStringLiteral("*.avif")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const ImageSource source(bytes);
        if (!source.pixelSize())
            continue;
        const std::optional<backends::HEIFDecodeDemand> demand = backends::heifDecodeDemand(bytes);
        ASSERT_TRUE(demand);
        EXPECT_GE(demand->pixels, qint64(source.pixelSize()->width()) * source.pixelSize()->height());
        EXPECT_LE(demand->bytes(), limits::maxDecodedImageBytes);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
