#pragma once

#include "Moltra/App/Components/Theme.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace moltra {

// One symbol (Symbols.h) drawn in a theme colour, as large as a line of its text style, like
// an icon set in a line of text. Decorative unless given an accessible name: without one,
// assistive technology skips it. Follows palette and font changes.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    explicit SymbolView(QString symbol, Theme::Color color, TextStyle style = TextStyle::body,
                        QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(QString symbol);
    Theme::Color color() const { return color_; }
    void setColor(Theme::Color color);
    // A colour outside the theme's roles (white on the movie mark); replaces the role.
    void setFixedColor(std::optional<QColor> color);
    // The side in logical pixels: the line height of the widget's font unless set.
    void setSide(std::optional<int> side);
    // A cap on the side, for a symbol that grows with the font inside a fixed space.
    void setMaximumSide(std::optional<int> side);
    int side() const;
    // The colour it draws in now.
    QColor effectiveColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    Theme::Color color_;
    std::optional<QColor> fixedColor_;
    std::optional<int> side_;
    std::optional<int> maximumSide_;
};

} // namespace moltra
