#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/TextLine.h"
#include "Moltra/App/Components/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

constexpr int kMargin = 40;

// The rows of `image` outside [top, top + height) that hold ink.
QList<int> inkedRowsOutside(const QImage& image, int top, int height) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (y >= top && y < top + height)
            continue;
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; }))
            rows.append(y);
    }
    return rows;
}

// `text` drawn by TextLine in a box `height` rows tall, with room all round: the rows it inks
// outside the box.
QList<int> drawnOutside(const QString& text, const QFont& font, int height) {
    QImage image(600, height + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    TextLine::draw(painter, QRect(kMargin, kMargin, 600 - 2 * kMargin, height), Qt::AlignHCenter, text);
    painter.end();
    return inkedRowsOutside(image, kMargin, height);
}

QStringList families() {
    QStringList found{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
    for (const char* family : {"DejaVu Sans", "Noto Sans"})
        if (QFontDatabase::hasFamily(QLatin1StringView(family)))
            found.append(QLatin1StringView(family));
    return found;
}

} // namespace

// Names as the views show them (between isolates, which DejaVu Sans lacks: a fallback font with a
// taller line draws them), with underscores and descenders, a name in a script of another font,
// and capitals with marks above: at every size from 6 to 20 points, in a box TextLine::height
// tall, each stands on its own baseline and nothing is drawn outside the box.
TEST(TextLine, ALineInABoxItsHeightTallIsDrawnWhole) {
    const QStringList texts{
        displayText(QStringLiteral("Exiv2__1343_exif.png")), displayText(QStringLiteral("img_00562.jpg")),
        displayText(QStringLiteral("Stonehenge.heic gjpqy")), displayText(QStringLiteral("\u5199\u771F_2024.jpg")),
        QStringLiteral("\u00CEle-de-France \u00C5")};
    for (const QString& family : families()) {
        for (qreal points = 6; points <= 20; points += 0.5) {
            QFont font(family);
            font.setPointSizeF(points);
            for (const QString& text : texts) {
                const TextLine::Metrics metrics = TextLine::measure(text, font);
                const int height = TextLine::height(text, font);
                // On its own baseline, under its ascent: a box this tall needs no raising.
                EXPECT_EQ(TextLine::baseline(metrics, height), metrics.above())
                    << family.toStdString() << ' ' << points;
                const QList<int> outside = drawnOutside(text, font, height);
                EXPECT_TRUE(outside.isEmpty())
                    << family.toStdString() << ' ' << points << " pt \"" << text.toStdString() << "\": rows "
                    << outside.size() << " outside, " << height << " tall";
            }
        }
    }
}

// A gallery line is as tall for every name; a name in a font with a taller line than the one the
// lines were sized for is raised until its ink is inside.
TEST(TextLine, ANameInATallerFontIsRaisedIntoASmallerBox) {
    for (const QString& family : families()) {
        QFont font(family);
        font.setPointSizeF(8);
        const int usual = TextLine::height(displayText(QStringLiteral("_gjpqy\u2026")), font);
        const QString name = displayText(QStringLiteral("\u5199\u771F_\u5BCC\u58EB\u5C71.jpg"));
        const TextLine::Metrics metrics = TextLine::measure(name, font);
        if (std::ceil(metrics.inkAbove) + std::ceil(metrics.inkBelow) > usual)
            continue; // its ink alone is taller than the line: nothing can hold it
        const QList<int> outside = drawnOutside(name, font, usual);
        EXPECT_TRUE(outside.isEmpty()) << family.toStdString() << ": " << outside.size() << " rows outside, " << usual
                                       << " tall";
    }
}

// The height follows the font the line is drawn in: the font's own letters set the least, and a
// line never gets shorter than the font's line whatever few letters it holds.
TEST(TextLine, HeightIsTheFontsLineAtLeast) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    EXPECT_EQ(TextLine::height(QStringLiteral("ooo"), font), TextLine::height(QStringLiteral("gjp_"), font));
    EXPECT_EQ(TextLine::height(QString(), font), TextLine::height(QStringLiteral("ooo"), font));
    EXPECT_GE(TextLine::height(QStringLiteral("ooo"), font), Theme::lineHeight(QFontMetrics(font)));
    font.setPointSizeF(20);
    EXPECT_GT(TextLine::height(QStringLiteral("ooo"), font), Theme::lineHeight(QFontMetrics(QFont(font.family(), 10))));
}
