// Page drawing and the PDF thumbnail: bitmap sizes from the crop box and rotation, the scale cap,
// what reaches the bitmap, and drawings that repeat exactly (what verification compares).

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/ImageSource.h"
#include "PDF/PDFTestSupport.h"
#include "Support/Support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::readFixture;

std::optional<PDFDocument> fixture(const char* name) { return PDFDocument::open(readFixture(QString("pdf/") + name)); }

TEST(PDFRendering, BitmapSizeFollowsCropBoxRotationAndScaleCap) {
    const auto document = fixture("render-pages.pdf");
    ASSERT_TRUE(document);
    const struct {
        int page;
        int maxPixelLength;
        QSize expected; // 0 x 0: no image
    } cases[] = {
        {0, 512, {396, 512}}, // 612 x 792 at 512 / 792
        {1, 512, {512, 396}}, // the same page turned by /Rotate 90
        {2, 600, {200, 400}}, // 50 x 100: the scale stops at 4
        {3, 512, {512, 1}},   // 2000 x 1: 0.256 rounds to 0 and is raised to 1
        {4, 512, {512, 256}}, // crop box 300 x 150 inside a letter media box
        {5, 512, {0, 0}},     // crop box of zero height
        {0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const auto page = document->page(c.page);
        ASSERT_TRUE(page);
        const QImage image = PDFInspection::renderPage(*page, c.maxPixelLength, true);
        EXPECT_EQ(image.size(), c.expected) << "page " << c.page + 1 << " at " << c.maxPixelLength;
        if (!image.isNull()) {
            EXPECT_EQ(image.depth(), 32);
        }
    }
}

// The blue mark sits in the page's lower left corner; a quarter turn clockwise puts it top left.
TEST(PDFRendering, RotationTurnsTheContent) {
    const auto document = fixture("render-pages.pdf");
    ASSERT_TRUE(document);
    const QImage upright = PDFInspection::renderPage(*document->page(0), 512, true);
    const QImage turned = PDFInspection::renderPage(*document->page(1), 512, true);
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(upright.pixel(12, 484), blue);
    EXPECT_NE(upright.pixel(12, 10), blue);
    EXPECT_EQ(turned.pixel(28, 10), blue);
    EXPECT_NE(turned.pixel(28, 380), blue);
}

// The page paints its media box grey and its crop box red: only red may reach the bitmap.
TEST(PDFRendering, OnlyTheCropBoxIsDrawn) {
    const auto document = fixture("render-pages.pdf");
    ASSERT_TRUE(document);
    const QImage image = PDFInspection::renderPage(*document->page(4), 512, true);
    ASSERT_EQ(image.size(), QSize(512, 256));
    for (const QPoint corner : {QPoint(0, 0), QPoint(511, 0), QPoint(0, 255), QPoint(511, 255), QPoint(256, 128)})
        EXPECT_EQ(image.pixel(corner), qRgb(255, 0, 0)) << corner.x() << "," << corner.y();
}

TEST(PDFRendering, ThumbnailIsTheFirstPageOrNothing) {
    EXPECT_EQ(PDFInspection::thumbnail(readFixture("pdf/render-pages.pdf"), 512).size(), QSize(396, 512));
    EXPECT_EQ(PDFInspection::thumbnail(readFixture("pdf/render-open-encrypted.pdf"), 512).size(), QSize(396, 512));
    EXPECT_TRUE(PDFInspection::thumbnail(readFixture("pdf/render-locked.pdf"), 512).isNull());
    EXPECT_TRUE(PDFInspection::thumbnail("%PDF-1.4 and nothing else", 512).isNull());
    EXPECT_TRUE(PDFInspection::thumbnail(QByteArray(), 512).isNull());
}

TEST(PDFRendering, DeadlineGivesNoImage) {
    const auto document = fixture("slow-page.pdf");
    ASSERT_TRUE(document);
    EXPECT_TRUE(PDFInspection::renderPage(*document->page(0), 600, true, QDeadlineTimer(100)).isNull());
}

// Verification compares drawings of the original and of a re-saved copy: a page must draw to the
// same pixels every time, and a rewrite that keeps the content must not change them.
TEST(PDFRendering, CorpusPagesDrawTheSameAfterARewrite) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir folder(test_support::corpusDirectory() + "/pdf");
    if (!test_support::hasTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    int compared = 0;
    for (const QString& name : folder.entryList({"*.pdf"}, QDir::Files)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto original = PDFDocument::open(file.readAll());
        if (!original || original->isLocked())
            continue;
        const QString rewritten = scratch.filePath(name);
        const auto run = test_support::runTool("qpdf", {"--object-streams=disable", folder.filePath(name), rewritten});
        ASSERT_TRUE(run && (run->exitCode == 0 || run->exitCode == 3)) << name.toStdString();
        const auto copy = PDFDocument::open(test_support::readFile(rewritten));
        ASSERT_TRUE(copy && !copy->isLocked()) << name.toStdString();
        ASSERT_EQ(copy->pageCount(), original->pageCount()) << name.toStdString();
        for (int i = 0; i < std::min(original->pageCount(), 2); ++i) {
            const QImage first = PDFInspection::renderPage(*original->page(i), 600, true);
            const QImage again = PDFInspection::renderPage(*original->page(i), 600, true);
            const QImage fromCopy = PDFInspection::renderPage(*copy->page(i), 600, true);
            ASSERT_FALSE(first.isNull()) << name.toStdString() << " page " << i + 1;
            EXPECT_EQ(pixelHash(first), pixelHash(again)) << name.toStdString() << " page " << i + 1;
            EXPECT_EQ(pixelHash(first), pixelHash(fromCopy)) << name.toStdString() << " page " << i + 1;
        }
        ++compared;
    }
    EXPECT_GE(compared, 10);
}

} // namespace
} // namespace moltra
