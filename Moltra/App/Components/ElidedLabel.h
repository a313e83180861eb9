#pragma once

#include <QLabel>
#include <QString>

namespace moltra {

// One line of plain text that, when it does not fit, drops characters from its middle ("IMG_20…
// 0412.jpg") so that a name's start and its extension stay visible. The full text stays the
// tooltip and the accessible name. Wants its full width; can shrink to a few characters. As tall
// as the line in every font that draws it (TextLine), and drawn where that measure says.
// Pass file-derived text through displayText first.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    const QString& fullText() const { return fullText_; }
    void setFullText(const QString& text);
    // Whether the shown text is shortened.
    bool isElided() const { return text() != fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the shown text's baseline lies, in rows from the top.
    int baseline() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void elide();
    void measure();
    QRect textBox() const;

    QString fullText_;
    int lineHeight_ = 0;
};

} // namespace moltra
