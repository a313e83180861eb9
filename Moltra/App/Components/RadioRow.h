#pragma once

#include "Moltra/App/Components/Theme.h"

#include <QRadioButton>
#include <QString>
#include <optional>

namespace moltra {

// One choice of a list of choices (presets, destinations) drawn as a row: a symbol, a title, an
// optional subtitle, and a trailing check mark on the chosen row. The whole row is the hit area.
// Both texts wrap rather than being cut and are drawn as plain text. To assistive technology it is
// a radio button, auto-exclusive with its sibling rows (rows sharing a parent widget are one
// group), so it reads "radio button, checked" on the chosen row.
//
// The owner decides what is chosen, from its model: a click (mouse, Space or a screen reader's
// toggle) only emits clicked(), also on the chosen row, and the row shows itself checked only
// through setSelected(). Up and Down (Left and Right too) move the focus between sibling rows
// without choosing: Qt's own arrow keys click every row they pass, which would apply each choice
// on the way. Tab reaches a group at its chosen row (at its first while none is chosen) and leaves
// it from there.
class RadioRow : public QRadioButton {
    Q_OBJECT

public:
    // What colour the symbol takes.
    enum class SymbolTint {
        selection, // the accent while chosen, the secondary colour otherwise
        title,     // the title's colour
    };

    explicit RadioRow(QWidget* parent = nullptr);

    // Also the accessible name.
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    // Empty: no second line. Drawn in the caption style and the secondary colour.
    const QString& subtitle() const { return subtitle_; }
    void setSubtitle(const QString& subtitle);
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);

    void setSymbolTint(SymbolTint tint);
    // The title's colour; without one, the palette's text colour.
    void setTitleColor(std::optional<Theme::Color> color);
    // Whether the chosen row's title is semibold.
    void setEmphasizesSelection(bool emphasizes);
    // The width of the space the symbol is centred in; 0: the symbol's own width.
    void setSymbolFrameWidth(int width);

    // Shows the row chosen or not; unchoosing the last chosen row of a group leaves none chosen.
    void setSelected(bool selected);

    // The colours the row draws in now (the symbol's and the title's), for tests and the harness.
    QColor effectiveSymbolColor() const;
    QColor effectiveTitleColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Metrics {
        int symbolSide;
        int symbolFrame;
        int checkSide;
        int textLeft;
        int textWidth;
    };
    Metrics metrics(int width) const;
    QFont titleFont() const;
    int textHeight(int textWidth) const;
    bool moveFocus(int step);
    // Lets Tab stop only at the group's chosen row (or its first while none is chosen).
    void updateGroupTabStops();

    QString title_;
    QString subtitle_;
    QString symbol_;
    SymbolTint symbolTint_ = SymbolTint::selection;
    std::optional<Theme::Color> titleColor_;
    bool emphasizesSelection_ = false;
    int symbolFrameWidth_ = 0;
};

} // namespace moltra
