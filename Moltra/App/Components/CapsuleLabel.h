#pragma once

#include "Moltra/App/Components/Theme.h"

#include <QFont>
#include <QString>
#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int symbolSide() const;

    Look look_;
    bool backed_ = false;
};

} // namespace moltra
