/*
 * Builds a one-line search field and keeps apart two kinds of text change. The clear button's
 * visibility follows textChanged, which QLineEdit emits for each change, whoever makes it. Owners
 * hear textEdited instead, which QLineEdit emits for user edits alone, so setText stays silent and
 * clear() has to emit it by hand.
 */
#include "Moltra/Inspector/MetadataSearchField.h"

#include "Moltra/App/Components/SymbolButton.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/Platform/Localization.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace moltra {

MetadataSearchField::MetadataSearchField(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("metadata-search"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), Theme::Color::secondary, TextStyle::caption));

    edit_ = new QLineEdit;
    edit_->setObjectName(QStringLiteral("metadata-search-text"));
    const QString prompt = L10n::text(QStringLiteral("ui.inspector.searchPrompt"), QStringLiteral("Search metadata"));
    edit_->setPlaceholderText(prompt);
    edit_->setAccessibleName(prompt);
    edit_->setFrame(false);
    // The rounded field behind it is the face: the edit itself draws no base.
    edit_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    edit_->setPalette(palette);
    Theme::setTextStyle(edit_, TextStyle::callout);
    layout->addWidget(edit_, 1);

    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), Theme::Color::secondary, TextStyle::caption);
    clear_->setObjectName(QStringLiteral("metadata-search-clear"));
    const QString clearText = L10n::text(QStringLiteral("ui.search.clear"), QStringLiteral("Clear search text"));
    clear_->setAccessibleName(clearText);
    clear_->setToolTip(clearText);
    clear_->setVisible(false);
    layout->addWidget(clear_);

    // Tied to textChanged rather than textEdited, so the button also appears and disappears when
    // setText or clear() changes the text.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
    connect(edit_, &QLineEdit::textEdited, this, &MetadataSearchField::textEdited);
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        clear();
        // Clearing hides the button just clicked, so focus goes to the edit and typing can
        // continue.
        edit_->setFocus(Qt::OtherFocusReason);
    });
}

QString MetadataSearchField::text() const { return edit_->text(); }

void MetadataSearchField::setText(const QString& text) {
    // Setting a QLineEdit's text moves the cursor to the end, so an owner that hands back the text
    // it was just told of must not disturb an edit in mid-word.
    if (edit_->text() != text)
        edit_->setText(text);
}

void MetadataSearchField::clear() {
    // An already empty field reports nothing.
    if (edit_->text().isEmpty())
        return;
    // The button is hidden during this call, before listeners hear of the empty text.
    edit_->clear();
    emit textEdited(QString());
}

void MetadataSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setOpacity(0.5);
    painter.fillPath(shape, Theme::quaternary(palette()));
}

} // namespace moltra
