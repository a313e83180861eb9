#pragma once

#include "Moltra/App/Components/Theme.h"

#include <QWidget>

namespace moltra {

// A card: whatever is laid out in it, over the card background of a tint
// (Theme::paintCardBackground) filling the whole frame. The background adds no padding: give
// the layout its margins (the inspector's cards use 12 or 14 on every side).
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(Theme::Color tint, QWidget* parent = nullptr);

    Theme::Color tint() const { return tint_; }
    void setTint(Theme::Color tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme::Color tint_;
};

} // namespace moltra
