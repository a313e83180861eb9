#pragma once

#include <QCheckBox>
#include <QString>
#include <QStringList>

class QStyleOptionButton;

namespace moltra {

// A check box whose text goes on to more lines when its row is narrower than the text. QCheckBox
// asks for its whole text on one line as its least width, so a sentence at a large font widens the
// page around it and a pane that scrolls only up and down cuts it on the right. This one asks for
// its longest word at least and one line when there is room; the box stays beside the first line.
// It is still a QCheckBox: Tab reaches it, Space and a click on the box or on any line of its text
// toggle it, and assistive technology reads its text as its name. The style draws the box, the
// text and the focus frame.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit WrappingCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    // The text as it is drawn in a check box `width` wide, one entry a line.
    QStringList lines(int width) const;

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Where the style draws the parts at the current size: the box beside the first line, and the
    // text's option (its lines, the rectangle they go in).
    void layOut(QRect& indicator, QStyleOptionButton& text) const;
    // What the style adds to the text's width: the box, the space after it, its margins.
    int extraWidth() const;
};

} // namespace moltra
