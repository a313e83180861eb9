#pragma once

#include <QToolButton>
#include <QUrl>
#include <memory>

class QMimeData;

namespace moltra {

// The control that hands one cleaned file to another application: a click copies the file to
// the clipboard, as a file manager's Copy does, so it can be pasted into a mail, a chat or a
// folder; pressing and dragging it drags the same file out. Nothing is sent anywhere.
//
// Two looks: `bordered` is a small button with the symbol and its text (a card's "Copy");
// `iconOnly` is a borderless symbol whose whole hit area, at least 28 by 28, takes the click (a
// list row). The caller gives the label and the help (`setLabel`); the button is disabled
// without a valid URL. A QToolButton: Tab reaches it, Space presses it.
class CopyFileButton : public QToolButton {
    Q_OBJECT

public:
    enum class Look { bordered, iconOnly };

    explicit CopyFileButton(Look look, const QUrl& url = {}, QWidget* parent = nullptr);

    QUrl url() const { return url_; }
    void setUrl(const QUrl& url);

    // The text (shown by the bordered look, the accessible name of both) and the help (tooltip
    // and accessible description), both plain text: a file name in either stays as written.
    void setLabel(const QString& label, const QString& help);

    // What a paste or a drop of `url` receives: the URI list, and the form GNOME's file
    // managers read from the clipboard ("copy" and the URL on the next line).
    static std::unique_ptr<QMimeData> mimeDataFor(const QUrl& url);

    // The file on the clipboard, as a click does.
    void copyToClipboard() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Look look_;
    QUrl url_;
    QPoint pressPosition_;
    bool pressed_ = false;
};

} // namespace moltra
