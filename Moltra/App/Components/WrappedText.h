#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

namespace moltra {

// Plain text in as many lines as its width needs. Lines break between words, and a word longer
// than the line (a document identifier, a digest, a file name without spaces) breaks where it
// must, so no text widens the pane around it or is cut: QLabel keeps such a word whole, and its
// width then becomes the least width of every layout that holds the label. Optionally selectable
// with the mouse, then copied with the standard key or from the context menu; selecting never
// takes keyboard focus from Tab. One static-text element for assistive technology, named by its
// text unless the owner names it. Pass file-derived text through displayText first.
class WrappedText : public QWidget {
    Q_OBJECT

public:
    explicit WrappedText(QString text = {}, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(QString text);
    // Qt::AlignLeading (the default) or Qt::AlignHCenter.
    void setAlignment(Qt::Alignment alignment);

    // A file name: lines break at its separators before inside a word (NameLines). Off: between
    // words, and inside a word only where it must.
    bool breaksAtSeparators() const { return breaksAtSeparators_; }
    void setBreaksAtSeparators(bool breaks);
    // The text of each line at the current width, and where the last one's baseline lies.
    QStringList lines() const;
    qreal lastBaseline() const;

    // How wide the text asks to be at most, in average characters (40): a long value wraps rather
    // than ask for the screen. A row that puts the text beside another only when it fits on one
    // line asks for more.
    void setPreferredCharacters(int characters);

    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    QString selectedText() const;
    void selectAll();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The text laid out at a width; kept for the last width asked.
    const QTextLayout& layoutAt(int width) const;
    void invalidate();
    int positionAt(const QPoint& point) const;
    // Positions in the text to and from positions in the layout's text, which holds a zero-width
    // space at each of a name's breaks.
    int toLayout(int position) const;
    int fromLayout(int position) const;
    void copy();

    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeading;
    bool selectable_ = false;
    bool breaksAtSeparators_ = false;
    int preferredCharacters_;
    int anchor_ = 0;
    int cursor_ = 0;

    mutable QTextLayout layout_;
    mutable QList<int> breaks_; // positions in the text a zero-width space stands before
    mutable int layoutWidth_ = -1;
    mutable int layoutHeight_ = 0;
    mutable QHash<int, int> heights_; // height by width
};

} // namespace moltra
