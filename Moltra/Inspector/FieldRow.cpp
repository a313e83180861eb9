/*
 * Builds one field's row once, then restyles it whenever the model's plan may have changed. The
 * constructor lays out the parts that stay as they are and calls setShowsIdentifier and refresh
 * for the parts that vary. A click on the button only writes to the model: the strike, the symbol
 * and the spoken texts follow when refresh runs and asks the model again. A protected field has no
 * button, and refresh takes the null pointer as the sign of it.
 */
#include "Moltra/Inspector/FieldRow.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolButton.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace moltra {
namespace {

// Also the inset of the divider, so that the line starts where the text starts.
constexpr int kPadding = 12;

} // namespace

// The parameter is moved into field_, so the body has to read field_ and not the parameter.
FieldRow::FieldRow(AppModel& model, MetadataField field, bool showsIdentifier, bool dividerBelow, QWidget* parent)
    : QWidget(parent), model_(model), field_(std::move(field)), dividerBelow_(dividerBelow) {
    setObjectName(QStringLiteral("field-row"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(10);

    column_ = new QVBoxLayout;
    column_->setSpacing(2);
    auto* labelLine = new QHBoxLayout;
    labelLine->setSpacing(6);
    auto* label = new WrappedText(displayText(field_.label));
    label->setObjectName(QStringLiteral("field-label"));
    // Spoken texts take the field's own text: the marks displayText adds are for the eye.
    label->setAccessibleName(field_.label);
    Theme::setTextStyle(label, TextStyle::caption, QFont::Medium);
    Theme::setForeground(label, Theme::Color::secondary);
    labelLine->addWidget(label);
    if (field_.isProtected) {
        auto* lock = new SymbolView(QStringLiteral("lock.fill"), Theme::Color::tertiary, TextStyle::caption2);
        lock->setObjectName(QStringLiteral("field-lock"));
        const QString text = L10n::text(QStringLiteral("ui.inspector.protected"),
                                        QStringLiteral("Protected field, required to display the image"));
        lock->setAccessibleName(text);
        lock->setToolTip(text);
        labelLine->addWidget(lock, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the lock stays beside the label.
    labelLine->addStretch(1);
    column_->addLayout(labelLine);

    // The order in the column counts: the label line is item 0 and the value item 1, and
    // setShowsIdentifier inserts at index 2.
    value_ = new WrappedText(displayText(field_.displayValue));
    value_->setObjectName(QStringLiteral("field-value"));
    value_->setSelectable(true);
    Theme::setTextStyle(value_, TextStyle::callout);
    column_->addWidget(value_);

    // Appended as item 2. An identifier made later pushes it down to item 3.
    if (field_.note) {
        auto* note = new WrappedText(displayText(*field_.note));
        note->setObjectName(QStringLiteral("field-note"));
        Theme::setTextStyle(note, TextStyle::caption2);
        Theme::setForeground(note, Theme::Color::secondary);
        column_->addWidget(note);
    }
    layout->addLayout(column_, 1);

    // One of kept_ and button_ is made and the other stays null for the row's whole life.
    if (field_.isProtected) {
        kept_ = new QLabel(L10n::text(QStringLiteral("ui.inspector.kept"), QStringLiteral("Kept")));
        kept_->setObjectName(QStringLiteral("field-kept"));
        Theme::setTextStyle(kept_, TextStyle::caption2);
        // The secondary colour: the tertiary one is for symbols and too faint for text.
        Theme::setForeground(kept_, Theme::Color::secondary);
        layout->addWidget(kept_, 0, Qt::AlignTop);
    } else {
        button_ = new SymbolButton(QStringLiteral("eye.fill"), Theme::Color::secondary, TextStyle::caption);
        button_->setObjectName(QStringLiteral("field-removal-button"));
        // The new state is worked out from the model at the moment of the click, not from the
        // symbol shown. If the model answers true (it would remove the field), false is sent and
        // the field is kept.
        connect(button_, &QAbstractButton::clicked, this,
                [this] { model_.setField(field_, !model_.willRemove(field_)); });
        layout->addWidget(button_, 0, Qt::AlignTop);
    }
    // These come last because they use column_, value_ and button_, which have to be made first.
    setShowsIdentifier(showsIdentifier);
    refresh();
}

// The identifier is made the first time it is asked for and afterwards only shown or hidden, so
// rows that never show one don't pay for it. Hiding one that was never made does nothing.
void FieldRow::setShowsIdentifier(bool shows) {
    if (shows && !identifier_) {
        identifier_ = new WrappedText(displayText(field_.identifier));
        identifier_->setObjectName(QStringLiteral("field-identifier"));
        identifier_->setSelectable(true);
        Theme::setMonospacedTextStyle(identifier_, TextStyle::caption2);
        Theme::setForeground(identifier_, Theme::Color::secondary);
        // Under the value, above the note.
        column_->insertWidget(2, identifier_);
    }
    if (identifier_)
        identifier_->setVisible(shows);
}

// Safe to call at any time after construction: each style and text is set outright for both
// answers, so nothing depends on what the row showed before.
void FieldRow::refresh() {
    const bool removing = model_.willRemove(field_);
    Theme::setStrikeOut(value_, removing);
    // Struck through and dimmed; the strike takes the text's colour.
    Theme::setForeground(value_, removing ? std::optional(Theme::Color::secondary) : std::nullopt);
    // The strike can't be heard, so the spoken value carries the state: a value of "35 mm" is read
    // as "35 mm, marked for removal" or "35 mm, kept".
    const QString& value = field_.displayValue;
    value_->setAccessibleName(
        removing ? L10n::format(QStringLiteral("ui.inspector.value.removing"), QStringLiteral("%@, marked for removal"),
                                {value})
                 : L10n::format(QStringLiteral("ui.inspector.value.kept"), QStringLiteral("%@, kept"), {value}));
    // A protected row is done once its value is styled.
    if (!button_)
        return;
    const QString& label = field_.label;
    if (removing) {
        button_->setSymbol(QStringLiteral("trash.fill"), Theme::Color::red);
        button_->setToolTip(L10n::text(QStringLiteral("ui.inspector.help.willRemove"),
                                       QStringLiteral("This field will be removed. Click to keep it.")));
        button_->setAccessibleName(L10n::format(QStringLiteral("ui.inspector.a11y.willRemove"),
                                                QStringLiteral("%@ will be removed. Activate to keep it."), {label}));
    } else {
        button_->setSymbol(QStringLiteral("eye.fill"), Theme::Color::secondary);
        button_->setToolTip(L10n::text(QStringLiteral("ui.inspector.help.willKeep"),
                                       QStringLiteral("This field will be kept. Click to remove it.")));
        button_->setAccessibleName(L10n::format(QStringLiteral("ui.inspector.a11y.willKeep"),
                                                QStringLiteral("%@ will be kept. Activate to remove it."), {label}));
    }
}

void FieldRow::paintEvent(QPaintEvent*) {
    if (!dividerBelow_)
        return;
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    // A faint shade of the text colour, so the divider follows the palette in light and dark.
    line.setAlphaF(0.15f);
    // The line takes the last pixel row, inside the bottom padding, where no child covers it. In a
    // row 300 wide it runs from x = 12 for 288 pixels, or from 0 for 288 when the layout runs
    // right to left.
    const int y = height() - 1;
    // Inset on the leading edge only.
    if (layoutDirection() == Qt::RightToLeft)
        painter.fillRect(QRect(0, y, width() - kPadding, 1), line);
    else
        painter.fillRect(QRect(kPadding, y, width() - kPadding, 1), line);
}

void FieldRow::changeEvent(QEvent* event) {
    // refresh looks its texts up again, which gives the value's spoken text and the button the new
    // language.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace moltra
