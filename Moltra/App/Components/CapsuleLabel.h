#pragma once

#include "Moltra/App/Components/Theme.h"

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace moltra {

// A symbol and an optional title drawn in one theme colour on a capsule of that colour at
// Theme::capsuleOpacity: the shared body of the risk and method badges. One accessible element
// (static text) with no children; its name and tooltip are the owner's to set.
class CapsuleLabel : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString symbol;
        QString title; // empty: the symbol alone
        Theme::Color color = Theme::Color::secondary;
        TextStyle style = TextStyle::caption;
        QFont::Weight weight = QFont::Normal;
        int horizontalPadding = 8;
        int verticalPadding = 4;

        bool operator==(const Look&) const = default;
    };

    explicit CapsuleLabel(QWidget* parent = nullptr);

    const Look& currentLook() const { return look_; }
    void setLook(Look look);
    // Lays the capsule on the window colour first, for a badge over a picture: the faint tint
    // alone would leave the badge the picture's colours.
    void setBacked(bool backed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The capsule of a look, for painters that hold no badge widget (item delegates): its size in
    // `font` (the look's text style), and the capsule drawn in `rect` as the widget draws itself.
    static QSize sizeFor(const Look& look, const QFont& font);
    static void paint(QPainter& painter, const QRect& rect, const Look& look, const QFont& font,
                      const QPalette& palette, bool backed, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Look look_;
    bool backed_ = false;
};

} // namespace moltra
