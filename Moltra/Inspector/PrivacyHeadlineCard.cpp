/*
 * Sums up a metadata snapshot as a symbol, a headline and a row of figures. look() derives all of
 * that from the snapshot without touching a widget, and refresh() applies the result. The
 * constructor, setSnapshot and language or locale changes all end in refresh(), so the widgets
 * keep no facts of their own. The symbol and headline widgets last as long as the card, while the
 * row of figures is replaced each time.
 */
#include "Moltra/Inspector/PrivacyHeadlineCard.h"

#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace moltra {
namespace {

// One figure over its caption, painted, so that assistive technology reads the two as one
// element ("12 fields").
class StatView : public QWidget {
public:
    explicit StatView(PrivacyHeadlineCard::Stat stat, QWidget* parent = nullptr)
        : QWidget(parent), stat_(std::move(stat)) {
        setObjectName(QStringLiteral("headline-stat"));
        setAccessibleStaticText(this);
        // Joins the figure and its label with a space, in the order they are painted.
        setAccessibleName(stat_.value + u' ' + stat_.label);
        Theme::setTextStyle(this, TextStyle::caption2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // As wide as the wider of the two lines plus one spare pixel, and as high as both together.
    // The figure is measured in its own font and the label in the widget's, the same pair
    // paintEvent uses; the two must stay in step or text is cut off.
    QSize sizeHint() const override {
        const QFontMetrics value(valueFont()), label(font());
        return {qMax(value.horizontalAdvance(stat_.value), label.horizontalAdvance(stat_.label)) + 1,
                value.height() + label.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics value(valueFont());
        painter.setFont(valueFont());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(0, 0, width(), value.height()), Qt::AlignLeading | Qt::AlignVCenter, stat_.value);
        painter.setFont(font());
        painter.setPen(Theme::color(Theme::Color::secondary, palette()));
        // The label takes whatever height the figure leaves, starting right below it.
        painter.drawText(QRect(0, value.height(), width(), height() - value.height()),
                         Qt::AlignLeading | Qt::AlignVCenter, stat_.label);
    }
    void changeEvent(QEvent* event) override {
        // The label's size depends on the widget's font, so the layout has to ask for sizeHint
        // again.
        if (event->type() == QEvent::FontChange)
            updateGeometry();
        QWidget::changeEvent(event);
    }

private:
    static QFont valueFont() {
        QFont font = Theme::numberFont();
        font.setWeight(QFont::DemiBold);
        return font;
    }

    PrivacyHeadlineCard::Stat stat_;
};

// Colour profiles and the catch-all category are shown as metadata but do not count as risk areas.
bool isRiskArea(MetadataCategory category) {
    return category != MetadataCategory::colorProfile && category != MetadataCategory::other;
}

} // namespace

PrivacyHeadlineCard::PrivacyHeadlineCard(MetadataSnapshot snapshot, QWidget* parent)
    : CardFrame(Theme::Color::secondary, parent), snapshot_(std::move(snapshot)) {
    setObjectName(QStringLiteral("privacy-headline"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 14, 14, 14);
    layout_->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    symbol_ = new SymbolView(QString(), Theme::Color::secondary, TextStyle::callout);
    symbol_->setObjectName(QStringLiteral("headline-symbol"));
    top->addWidget(symbol_, 0, Qt::AlignVCenter);
    headline_ = plainLabel(QString());
    headline_->setObjectName(QStringLiteral("headline-text"));
    headline_->setWordWrap(true);
    headline_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Theme::setTextStyle(headline_, TextStyle::callout, QFont::Medium);
    top->addWidget(headline_, 1);
    layout_->addLayout(top);
    // Replaces the empty symbol and the neutral tint set above, and needs layout_, symbol_ and
    // headline_ to exist.
    refresh();
}

void PrivacyHeadlineCard::setSnapshot(MetadataSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    refresh();
}

// Protected fields are left out, so a snapshot holding nothing else gives 0, just as an empty one
// does.
qint64 PrivacyHeadlineCard::removableFieldCount(const MetadataSnapshot& snapshot) {
    return std::count_if(snapshot.fields.begin(), snapshot.fields.end(),
                         [](const MetadataField& field) { return !field.isProtected; });
}

PrivacyHeadlineCard::Look PrivacyHeadlineCard::look(const MetadataSnapshot& snapshot) {
    Look look;
    // This count decides both the symbol and whether there are figures; tint and headline come
    // from the snapshot itself.
    const qint64 removable = removableFieldCount(snapshot);
    look.symbol = removable == 0 ? QStringLiteral("checkmark.seal.fill")
                                 : QStringLiteral("eye.trianglebadge.exclamationmark.fill");
    look.tint = Theme::riskColor(snapshot.risk());
    look.headline = snapshot.headline();
    // With nothing removable the stats stay empty, which refresh() takes as the sign to show no
    // row.
    if (removable == 0)
        return look;
    // The labels take the form their figure needs: "1 field", "2 fields".
    look.stats.append(
        {Formatting::integer(removable),
         L10n::plural(QStringLiteral("ui.stat.fields"), QStringLiteral("field"), QStringLiteral("fields"), removable)});
    // A size below one byte drops this figure, leaving two instead of three.
    if (const qint64 bytes = snapshot.metadataByteCount(); bytes >= 1)
        look.stats.append({Formatting::byteCount(bytes),
                           L10n::text(QStringLiteral("ui.stat.ofMetadata"), QStringLiteral("of metadata"))});
    const QList<MetadataCategory> present = snapshot.presentCategories();
    // With a colour profile and two other counted categories present, the figure is 2. With the
    // profile alone it is 0, and is still shown.
    const qint64 areas = std::count_if(present.begin(), present.end(), isRiskArea);
    look.stats.append(
        {Formatting::integer(areas), L10n::plural(QStringLiteral("ui.stat.riskAreas"), QStringLiteral("risk area"),
                                                  QStringLiteral("risk areas"), areas)});
    return look;
}

// The headline, figures and labels are finished strings, so a new language or locale means working
// them out again.
void PrivacyHeadlineCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        refresh();
    CardFrame::changeEvent(event);
}

void PrivacyHeadlineCard::refresh() {
    const Look current = look(snapshot_);
    setTint(current.tint);
    symbol_->setSymbol(current.symbol);
    symbol_->setColor(current.tint);
    headline_->setText(current.headline);

    // Deleting the row also takes it out of layout_. The pointer must be null or a live row on
    // entry, the constructor's call included, and is reset at once because the early return below
    // would otherwise leave it dangling.
    delete stats_;
    stats_ = nullptr;
    if (current.stats.isEmpty())
        return;
    stats_ = new FitRow;
    stats_->setObjectName(QStringLiteral("headline-stats"));
    stats_->setSpacing(16, 12);
    for (const Stat& stat : current.stats)
        stats_->addWidget(new StatView(stat));
    // Goes below the headline and makes the card the row's owner.
    layout_->addWidget(stats_);
}

} // namespace moltra
