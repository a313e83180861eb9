#include "Moltra/App/Components/Theme.h"
#include "Support/Palettes.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <algorithm>
#include <gtest/gtest.h>

using namespace moltra;
using Color = Theme::Color;

TEST(Theme, RiskColors) {
    const std::pair<PrivacyRisk, Color> expected[] = {{PrivacyRisk::none, Color::secondary},
                                                      {PrivacyRisk::low, Color::lowRisk},
                                                      {PrivacyRisk::medium, Color::orange},
                                                      {PrivacyRisk::high, Color::red}};
    for (const auto& [risk, color] : expected)
        EXPECT_EQ(Theme::riskColor(risk), color) << rawValue(risk);
}

TEST(Theme, ContrastRatioMatchesTheWCAGFormula) {
    EXPECT_NEAR(Theme::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Theme::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(Theme::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

// Text is read, and symbols are seen, on the window, the base of lists, a form section's panel and
// every tinted card: text colours need 4.5:1 there (and inside their own badge capsule), symbol
// colours 3:1, the accent (check marks, the selected preset's symbol, "Show all") 4.5:1. Each must
// hold in both palettes, which also shows that the variant follows the palette.
TEST(Theme, ColorsKeepTheirContrastOnEverySurfaceInLightAndDarkPalettes) {
    const Color text[] = {Color::red, Color::orange, Color::green, Color::lowRisk, Color::secondary, Color::accent};
    const Color symbol[] = {Color::tertiary, Color::pink, Color::blue, Color::indigo,    Color::purple,
                            Color::teal,     Color::mint, Color::gray, Color::systemBlue};
    const auto over = [](const QColor& tint, const QColor& background, qreal opacity) {
        return QColor::fromRgbF(tint.redF() * opacity + background.redF() * (1 - opacity),
                                tint.greenF() * opacity + background.greenF() * (1 - opacity),
                                tint.blueF() * opacity + background.blueF() * (1 - opacity));
    };
    for (const auto& [name, palette] :
         {std::pair{"light", test_support::lightPalette()}, {"dark", test_support::darkPalette()}}) {
        const QList<QColor> surfaces = Theme::surfaces(palette);
        ASSERT_GE(surfaces.size(), 3 + 14);
        EXPECT_TRUE(surfaces.contains(palette.color(QPalette::Window)));
        EXPECT_TRUE(surfaces.contains(palette.color(QPalette::Base)));
        EXPECT_TRUE(surfaces.contains(Theme::panelColor(palette)));
        for (const QColor& background : surfaces) {
            for (Color role : text)
                EXPECT_GE(Theme::contrastRatio(Theme::color(role, palette), background), 4.5)
                    << name << " text " << int(role) << " on " << background.name().toStdString();
            for (Color role : symbol)
                EXPECT_GE(Theme::contrastRatio(Theme::color(role, palette), background), 3.0)
                    << name << " symbol " << int(role) << " on " << background.name().toStdString();
        }
        for (const QColor background : {palette.color(QPalette::Window), palette.color(QPalette::Base)})
            for (Color role : text) {
                const QColor c = Theme::color(role, palette);
                EXPECT_GE(Theme::contrastRatio(c, over(c, background, Theme::capsuleOpacity)), 4.5)
                    << name << " capsule " << int(role);
            }
    }
}

// The accent is the desktop's highlight where it reads, and shaded where it does not: a dark
// theme's deep blue on its own dark window (the selected preset's shield in the sidebar), a pale
// yellow on white.
TEST(Theme, AccentFollowsTheHighlightAndIsShadedUntilItReads) {
    QPalette light = test_support::lightPalette();
    light.setColor(QPalette::Highlight, QColor(0x10, 0x30, 0x90));
    EXPECT_EQ(Theme::color(Color::accent, light), QColor(0x10, 0x30, 0x90));

    QPalette deep = test_support::darkPalette();
    deep.setColor(QPalette::Highlight, QColor(0x1f, 0x4f, 0x8f));
    QPalette pale = test_support::lightPalette();
    pale.setColor(QPalette::Highlight, QColor(0xff, 0xe0, 0x40));
    for (const QPalette& palette : {deep, pale, test_support::darkPalette()}) {
        const QColor accent = Theme::color(Color::accent, palette);
        SCOPED_TRACE(palette.color(QPalette::Highlight).name().toStdString());
        for (const QColor& surface : Theme::surfaces(palette))
            EXPECT_GE(Theme::contrastRatio(accent, surface), 4.5) << surface.name().toStdString();
        // Still the highlight's hue.
        EXPECT_NEAR(accent.hsvHue(), palette.color(QPalette::Highlight).hsvHue(), 12);
    }
}

// A prominent button's title is the highlighted text on the accent: whatever highlight a desktop
// chose, the face is shaded until the title reads.
TEST(Theme, AccentFillKeepsTheTitleReadable) {
    QPalette pale = test_support::lightPalette();
    pale.setColor(QPalette::Highlight, QColor(0xff, 0xe0, 0x40));
    pale.setColor(QPalette::HighlightedText, Qt::white);
    QPalette paleWithDarkText = pale;
    paleWithDarkText.setColor(QPalette::Highlight, QColor(0x20, 0x40, 0x80));
    paleWithDarkText.setColor(QPalette::HighlightedText, Qt::black);
    for (const QPalette& palette : {test_support::lightPalette(), test_support::darkPalette(), pale, paleWithDarkText})
        EXPECT_GE(Theme::contrastRatio(Theme::accentFill(palette), palette.color(QPalette::HighlightedText)), 4.5)
            << palette.color(QPalette::Highlight).name().toStdString();
}

TEST(Theme, CardsDifferOnlyInTheirTint) {
    const QPalette palette = test_support::lightPalette();
    const Theme::CardBackground red = Theme::cardBackground(Color::red, palette);
    const Theme::CardBackground green = Theme::cardBackground(Color::green, palette);
    EXPECT_EQ(red.radius, 14);
    EXPECT_EQ(red.grey, green.grey);
    EXPECT_EQ(red.grey.opacity, 0.4);
    EXPECT_EQ(red.grey.color, Theme::quaternary(palette));
    EXPECT_EQ(red.tint.opacity, 0.08);
    EXPECT_EQ(red.tint.color, Theme::color(Color::red, palette));
    EXPECT_EQ(green.tint.color, Theme::color(Color::green, palette));
}

// The styles are ratios of the desktop font, and a widget given a style keeps it when the user
// changes that font (Qt leaves a widget's own font alone).
// Whether every character of `characters` takes the same advance in `font`: digits that line up
// and do not jump as a count changes. (Whether fontconfig calls the font fixed-pitch is beside the
// point: it does not for Noto Sans Mono, the desktop's "monospace", whose characters are all one
// width.)
bool oneWidth(const QFont& font, const QString& characters) {
    const QFontMetricsF metrics(font);
    return std::all_of(characters.begin(), characters.end(), [&](QChar c) {
        return metrics.horizontalAdvance(c) == metrics.horizontalAdvance(characters.front());
    });
}

TEST(Theme, TextStylesFollowTheApplicationFont) {
    const QFont saved = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    EXPECT_EQ(Theme::font(TextStyle::body).pointSizeF(), 10);
    EXPECT_LT(Theme::font(TextStyle::caption2).pointSizeF(), Theme::font(TextStyle::caption).pointSizeF());
    EXPECT_LT(Theme::font(TextStyle::caption).pointSizeF(), Theme::font(TextStyle::callout).pointSizeF());
    EXPECT_LT(Theme::font(TextStyle::title3).pointSizeF(), Theme::font(TextStyle::largeTitle).pointSizeF());
    EXPECT_EQ(Theme::font(TextStyle::headline).weight(), QFont::DemiBold);
    EXPECT_EQ(Theme::font(TextStyle::headline, QFont::Normal).weight(), QFont::Normal);
    EXPECT_TRUE(oneWidth(Theme::numberFont(), QStringLiteral("0123456789")));
    EXPECT_EQ(Theme::numberFont().pointSizeF(), Theme::font(TextStyle::callout).pointSizeF());

    QWidget window;
    auto* caption = new QLabel(QStringLiteral("x"), &window);
    Theme::setTextStyle(caption, TextStyle::caption, QFont::Medium);
    auto* number = new QLabel(QStringLiteral("1"), &window);
    Theme::setNumberFont(number);
    // A struck value and a monospaced identifier keep both through the change.
    auto* struck = new QLabel(QStringLiteral("x"), &window);
    Theme::setTextStyle(struck, TextStyle::callout);
    Theme::setStrikeOut(struck, true);
    auto* identifier = new QLabel(QStringLiteral("exif.0x8827"), &window);
    Theme::setMonospacedTextStyle(identifier, TextStyle::caption2);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
    EXPECT_EQ(caption->font().pointSizeF(), 17);
    EXPECT_EQ(caption->font().weight(), QFont::Medium);
    EXPECT_EQ(number->font().pointSizeF(), 19);
    EXPECT_EQ(struck->font().pointSizeF(), 19);
    EXPECT_TRUE(struck->font().strikeOut());
    EXPECT_EQ(identifier->font().pointSizeF(), 16);
    EXPECT_TRUE(oneWidth(identifier->font(), QStringLiteral("0123456789.:ilMWx")));
    Theme::setStrikeOut(struck, false);
    EXPECT_FALSE(struck->font().strikeOut());
    QApplication::setFont(saved);
}

TEST(Theme, ForegroundFollowsASwitchBetweenLightAndDark) {
    test_support::PaletteScope light(test_support::lightPalette());
    QWidget window;
    auto* label = new QLabel(QStringLiteral("x"), &window);
    Theme::setForeground(label, Color::red);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::color(Color::red, test_support::lightPalette()));
    {
        test_support::PaletteScope dark(test_support::darkPalette());
        QApplication::processEvents(); // Qt hands the new palette down in posted events
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::color(Color::red, test_support::darkPalette()));
        EXPECT_EQ(label->palette().color(QPalette::Window), test_support::darkPalette().color(QPalette::Window));
    }
    QApplication::processEvents();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::color(Color::red, test_support::lightPalette()));

    // None gives the label the palette's own text colour back, and a later switch leaves it so.
    Theme::setForeground(label, std::nullopt);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), test_support::lightPalette().color(QPalette::WindowText));
    test_support::PaletteScope dark(test_support::darkPalette());
    QApplication::processEvents();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), test_support::darkPalette().color(QPalette::WindowText));
}
