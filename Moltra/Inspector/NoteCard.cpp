/*
 * Lays out a symbol beside an expanding text and sends each content change, the constructor's
 * included, through setContent.
 */
#include "Moltra/Inspector/NoteCard.h"

#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/WrappedText.h"

#include <QHBoxLayout>

namespace moltra {

NoteCard::NoteCard(QString text, QString symbol, Theme::Color tint, QWidget* parent) : CardFrame(tint, parent) {
    setObjectName(QStringLiteral("note-card"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // Starts without a symbol; setContent at the end of the constructor supplies it.
    symbol_ = new SymbolView(QString(), tint, TextStyle::callout);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new WrappedText;
    text_->setObjectName(QStringLiteral("note-card-text"));
    // Takes the spare width but keeps the vertical policy WrappedText chose for itself.
    text_->setSizePolicy(QSizePolicy::Expanding, text_->sizePolicy().verticalPolicy());
    Theme::setTextStyle(text_, TextStyle::caption);
    layout->addWidget(text_, 1);
    setContent(std::move(text), std::move(symbol), tint);
}

const QString& NoteCard::text() const { return text_->text(); }

const QString& NoteCard::symbol() const { return symbol_->symbol(); }

// The tint goes to both the symbol and the card frame, which hold it separately and would
// otherwise differ.
void NoteCard::setContent(QString text, QString symbol, Theme::Color tint) {
    text_->setText(std::move(text));
    symbol_->setSymbol(std::move(symbol));
    symbol_->setColor(tint);
    setTint(tint);
}

} // namespace moltra
