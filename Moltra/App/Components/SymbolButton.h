#pragma once

#include "Moltra/App/Components/Theme.h"

#include <QAbstractButton>
#include <QString>

namespace moltra {

// A plain button that is one symbol (Symbols.h) in a theme colour, as high as a line of its text
// style: no face until the pointer is over it, a focus ring for the keyboard, and at least
// 28 × 28 so the whole square is the hit area. It can be turned a quarter turn clockwise (an
// open disclosure chevron). Tab reaches it and Space presses it; it shows no text, so give it an
// accessible name.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(QString symbol, Theme::Color color, TextStyle style = TextStyle::caption, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    Theme::Color color() const { return color_; }
    void setSymbol(QString symbol, Theme::Color color);
    bool isTurned() const { return turned_; }
    void setTurned(bool turned);

    static constexpr int minimumSide = 28;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    Theme::Color color_;
    bool turned_ = false;
};

} // namespace moltra
