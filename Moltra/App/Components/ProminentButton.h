#pragma once

#include <QPushButton>

namespace moltra {

// The one prominent action of a view (such as the empty library's "Add Files…"): its title in the
// highlighted text colour on a rounded face of the accent, larger than a plain button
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
