#pragma once

#include "Moltra/App/Components/CardFrame.h"

#include <QString>

namespace moltra {

class SymbolView;
class WrappedText;

// The inspector's tinted note: a symbol beside a short text, on a card of the tint. The text is
// shown exactly as given, as plain text (never looked up as a localization key): callers pass
// finished texts, and texts read from a file through displayText.
class NoteCard : public CardFrame {
    Q_OBJECT

public:
    NoteCard(QString text, QString symbol, Theme::Color tint, QWidget* parent = nullptr);

    const QString& text() const;
    const QString& symbol() const;
    void setContent(QString text, QString symbol, Theme::Color tint);

private:
    SymbolView* symbol_;
    WrappedText* text_;
};

} // namespace moltra
