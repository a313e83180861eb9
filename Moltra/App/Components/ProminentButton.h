#pragma once

#include <QPushButton>

namespace moltra {

// The one prominent action of a view (the Parts' bordered-prominent button at the large control
// size): its title in the highlighted text colour on a rounded face of the accent
// (Theme::accentFill, so the title keeps 4.5:1 whatever the desktop's highlight), with a focus
// ring for the keyboard. Drawn by itself rather than by the style, since styles shade a button's
// face on their own and lose the contrast. A plain QPushButton otherwise: Tab reaches it, Space
// presses it.
class ProminentButton : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace moltra
