/*
 * Checks the table that turns symbol names into theme icons, and the functions that choose a
 * symbol for a category, preset, status, risk or check. Names are resolved through Symbols, drawn
 * to a pixmap, and inkOf reads back the colour that was really painted. One test gathers the
 * symbols in use and looks each up in the table, another pins the exact choices, and the last
 * checks that icons take their colour from the current palette unless given one.
 */
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/VerificationBadge.h"
#include "Support/Palettes.h"

#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

// The colour of the most opaque pixel, or nothing when every pixel is transparent.
std::optional<QColor> inkOf(const QPixmap& pixmap) {
    // Straight alpha, so the colour channels are not scaled down by a pixel's opacity.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    std::optional<QColor> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint edge pixels do not count: at alpha 200 or less a pixel is passed over, so an
            // image with nothing stronger also gives no ink. Among equally opaque pixels the first
            // one found, row by row, stays.
            if (c.alpha() > 200 && (!ink || c.alpha() > ink->alpha()))
                ink = c;
        }
    return ink;
}

} // namespace

// Qt answers a missing theme name with a shorter one ("camera-photo" for
// "camera-photo-front-symbolic"), so the test asks for the very name.
TEST(Symbols, EveryNameResolvesToItsOwnThemeIcon) {
    Symbols::ensureIconTheme();
    const QStringList names = Symbols::names();
    // The count is fixed, so adding or dropping a symbol means changing it here too.
    ASSERT_EQ(names.size(), 51);
    const QColor red(0xb0, 0x23, 0x1c);
    for (const QString& symbol : names) {
        const QString icon = Symbols::iconName(symbol);
        ASSERT_FALSE(icon.isEmpty()) << symbol.toStdString();
        const QIcon themed = QIcon::fromTheme(icon);
        EXPECT_FALSE(themed.isNull()) << symbol.toStdString();
        EXPECT_EQ(themed.name(), icon) << symbol.toStdString();
        const std::optional<QColor> ink = inkOf(Symbols::pixmap(symbol, 16, red));
        ASSERT_TRUE(ink) << symbol.toStdString();
        // rgb() leaves the alpha out, so an ink pixel of alpha 230 still matches if its red, green
        // and blue do.
        EXPECT_EQ(ink->rgb(), red.rgb()) << symbol.toStdString();
    }
    // An unknown name is an ordinary answer, not an error: an empty icon name and a null pixmap.
    EXPECT_TRUE(Symbols::iconName(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 16, red).isNull());
}

// Every symbol the components and the shared tables name is in the table: a typo would draw nothing.
TEST(Symbols, EverySymbolInUseIsInTheTable) {
    // These three are listed by hand; the rest come from the lookup functions, and a symbol
    // gathered twice is merely looked up twice.
    QStringList used = {QStringLiteral("film"), QStringLiteral("photo"), QStringLiteral("video.fill")};
    for (MetadataCategory category : allCases<MetadataCategory>())
        used << categorySymbol(category);
    for (KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>())
        used << presetSymbol(preset);
    using Kind = KelvoOutcome::Status::Kind;
    // The status kinds are written out, not walked with allCases, so a new kind has to be added
    // here to be checked.
    for (Kind kind : {Kind::skipped, Kind::failed, Kind::cleaned, Kind::nothingToRemove, Kind::cancelled})
        used << statusSymbol(kind);
    for (PrivacyRisk risk : allCases<PrivacyRisk>())
        used << RiskBadge::look(risk, false).symbol;
    for (RemovalCapability capability : allCases<RemovalCapability>())
        used << LosslessBadge::look(capability).symbol;
    // Both outcomes of a check: the mark of the single check, then the badge for a result that
    // holds just that check.
    for (bool passed : {true, false})
        used << VerificationBadge::checkMark(passed).symbol
             << VerificationBadge::look({{{QStringLiteral("a"), passed, {}}}}).symbol;
    for (const QString& symbol : used)
        EXPECT_FALSE(Symbols::iconName(symbol).isEmpty()) << symbol.toStdString();
}

// The expected symbols and colours are spelled out, so a change to a shared table has to be
// repeated here. The test above would not notice a swap of two valid symbols; this one does.
TEST(Symbols, SharedTables) {
    using C = MetadataCategory;
    using T = Theme::Color;
    const std::tuple<C, const char*, T> categories[] = {
        {C::location, "location.fill", T::red},
        {C::identity, "person.text.rectangle.fill", T::pink},
        {C::device, "camera.fill", T::blue},
        {C::timestamps, "clock.fill", T::indigo},
        {C::software, "wand.and.rays", T::purple},
        {C::thumbnail, "photo.on.rectangle", T::teal},
        {C::colorProfile, "swatchpalette.fill", T::mint},
        {C::other, "ellipsis.circle.fill", T::gray},
    };
    for (const auto& [category, symbol, color] : categories) {
        EXPECT_EQ(categorySymbol(category), QLatin1StringView(symbol)) << rawValue(category).toStdString();
        EXPECT_EQ(categoryColor(category), color) << rawValue(category).toStdString();
    }
    using P = KelvoPlan::Preset;
    const std::pair<P, const char*> presets[] = {{P::shareSafely, "shield.lefthalf.filled"},
                                                 {P::locationOnly, "location.slash.fill"},
                                                 {P::everything, "eraser.fill"},
                                                 {P::custom, "slider.horizontal.3"}};
    for (const auto& [preset, symbol] : presets)
        EXPECT_EQ(presetSymbol(preset), QLatin1StringView(symbol)) << rawValue(preset).toStdString();
    using K = KelvoOutcome::Status::Kind;
    // Cleaned and nothingToRemove differ only in the ".fill" ending, which tells a file that was
    // changed from one that had nothing to take out.
    const std::pair<K, const char*> statuses[] = {{K::skipped, "minus.circle.fill"},
                                                  {K::failed, "exclamationmark.triangle.fill"},
                                                  {K::cleaned, "checkmark.circle.fill"},
                                                  {K::nothingToRemove, "checkmark.circle"},
                                                  {K::cancelled, "xmark.circle.fill"}};
    for (const auto& [kind, symbol] : statuses)
        EXPECT_EQ(statusSymbol(kind), QLatin1StringView(symbol)) << int(kind);
}

// A symbolic icon on a button is drawn in the palette's button text colour, so it stays visible
// on a dark palette (the theme's own symbolic icons are dark grey), and greyed when disabled.
TEST(Symbols, IconsFollowThePalette) {
    // Made once, before either palette is set: the same icon must change colour with the palette,
    // so the colour has to be looked up when a pixmap is asked for, not when the icon is made.
    const QIcon folder = Symbols::icon(QStringLiteral("folder"));
    ASSERT_FALSE(folder.isNull());
    for (const QPalette& palette : {test_support::lightPalette(), test_support::darkPalette()}) {
        // The palette applies until the end of this turn of the loop, so the pixmaps must be drawn
        // inside it.
        test_support::PaletteScope scope(palette);
        EXPECT_EQ(inkOf(folder.pixmap(16))->rgb(), palette.color(QPalette::ButtonText).rgb());
        EXPECT_EQ(inkOf(folder.pixmap(QSize(16, 16), QIcon::Disabled))->rgb(),
                  palette.color(QPalette::Disabled, QPalette::ButtonText).rgb());
    }
    // A colour passed in wins over the palette's button text.
    EXPECT_EQ(inkOf(Symbols::icon(QStringLiteral("folder"), QColor(Qt::red)).pixmap(16))->rgb(), QColor(Qt::red).rgb());
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
}
