#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;

namespace moltra {

class CopyFileButton;

// The row under a clean result that hands the written file on: "Copy" puts it on the clipboard
// (or drags it out) for another application, "Show in Folder" asks the file manager to show it
// selected in its folder (FileManager::shared()). Nothing is sent anywhere. The file is not
// checked for beforehand: the file manager says so when it is gone.
class RevealButton : public QWidget {
    Q_OBJECT

public:
    explicit RevealButton(QUrl url, QWidget* parent = nullptr);

    const QUrl& url() const { return url_; }
    void setUrl(QUrl url);

    CopyFileButton* copyButton() const { return copy_; }
    QPushButton* showButton() const { return show_; }

    // Asks the file manager to show the file.
    void revealInFolder();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QUrl url_;
    CopyFileButton* copy_;
    QPushButton* show_;
};

} // namespace moltra
