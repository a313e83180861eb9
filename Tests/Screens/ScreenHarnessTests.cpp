#include "Moltra/App/Components/ItemPictures.h"
#include "Moltra/Inspector/LocationCard.h"
#include "Screens/ScreenStates.h"
#include "Support/Palettes.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace moltra::screens {

QList<ScreenState>& registry() {
    static QList<ScreenState> list;
    return list;
}

bool registerStates(QList<ScreenState> states) {
    registry().append(std::move(states));
    return true;
}

const QList<ScreenState>& states() { return registry(); }

void PrintTo(const ScreenState& state, std::ostream* out) { *out << state.name.toStdString(); }

namespace {

// Visible labels whose text does not fit: a one-line label narrower than its text, a wrapping
// one shorter than its lines. Labels that shorten their text on purpose say so in their class.
QStringList clippedLabels(const QWidget& root) {
    QStringList clipped;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->inherits("moltra::ElidedLabel"))
            continue;
        const QSize hint = label->sizeHint();
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= hint.width() && label->height() >= hint.height();
        if (!fits)
            clipped.append(QStringLiteral("%1 \"%2\" (%3x%4, needs %5x%6)")
                               .arg(label->objectName(), label->text())
                               .arg(label->width())
                               .arg(label->height())
                               .arg(hint.width())
                               .arg(label->wordWrap() ? label->heightForWidth(label->width()) : hint.height()));
    }
    return clipped;
}

class ScreenStates : public ::testing::TestWithParam<ScreenState> {};

TEST_P(ScreenStates, Render) {
    const ScreenState& state = GetParam();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QFont savedFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString directory = qEnvironmentVariable("MOLTRA_SCREENSHOT_DIR");
    for (const auto& [variant, palette] : {std::pair{QStringLiteral("light"), test_support::lightPalette()},
                                           {QStringLiteral("dark"), test_support::darkPalette()}}) {
        SCOPED_TRACE(variant.toStdString());
        test_support::PaletteScope scope(palette);
        std::unique_ptr<QWidget> widget(state.build());
        ASSERT_TRUE(widget);
        QSize size = state.size;
        if (size.width() <= 0)
            size.setWidth(widget->sizeHint().width());
        if (size.height() <= 0)
            size.setHeight(widget->hasHeightForWidth() ? widget->heightForWidth(size.width())
                                                       : widget->sizeHint().height());
        widget->resize(size);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        QApplication::processEvents();
        // A location card names its place when the lookup answers, from another thread: the picture
        // shows the answer every time, and no lookup is left waiting when the process ends.
        for (LocationCard* found : widget->findChildren<LocationCard*>()) {
            const QPointer<LocationCard> card(found);
            (void)QTest::qWaitFor([&card] { return !card || card->placeName().has_value(); }, 5000);
        }
        // Tiles and the inspector's picture are made from their files once drawn: the picture shows
        // them made, and no request outlives the state's loader.
        (void)QTest::qWaitFor([] { return !ItemPictures::shared().isBusy(); }, 20000);

        const QPixmap picture = widget->grab();
        EXPECT_FALSE(picture.isNull());
        for (const QString& key : state.keyWidgets) {
            const QWidget* found = widget->objectName() == key ? widget.get() : widget->findChild<QWidget*>(key);
            ASSERT_TRUE(found) << key.toStdString();
            EXPECT_TRUE(found->isVisible()) << key.toStdString();
        }
        const QStringList clipped = clippedLabels(*widget);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
        if (!directory.isEmpty()) {
            QDir().mkpath(directory);
            EXPECT_TRUE(picture.save(QStringLiteral("%1/%2-%3.png").arg(directory, state.name, variant)));
        }
    }
    QApplication::setFont(savedFont);
    QLocale::setDefault(savedLocale);
}

std::string stateName(const ::testing::TestParamInfo<ScreenState>& info) {
    std::string name = info.param.name.toStdString();
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Views, ScreenStates, ::testing::ValuesIn(states()), stateName);

} // namespace
} // namespace moltra::screens
