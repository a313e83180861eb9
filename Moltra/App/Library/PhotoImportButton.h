#pragma once

#include "Moltra/Pipeline/MediaSource.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <optional>

namespace moltra {

class AppModel;

// The photo door: a button that opens the file chooser in the Pictures folder for photos and
// videos, several at once, and turns what was picked into sources for the model. A picked file
// the photo library holds becomes a library asset under its file's name; one outside it (the
// user browsed away) a plain file.
//
// Each confirmed pick is imported by a task of its own on the GUI thread, which waits on worker
// threads for every call into the photo library and every write, so the window never waits: the
// read authorization first (its answer does not stop the import), then each picked item in order.
// At its end the sources go to the model in the order picked, less the items skipped, and the
// selection is emptied.
class PhotoImportButton : public QToolButton {
    Q_OBJECT

public:
    // One picked item: a library identifier, or bytes to be read.
    struct PickedItem {
        // Reads the item's bytes on a worker thread: nothing when it has none; may throw.
        using DataLoader = std::function<std::optional<QByteArray>()>;

        // The asset with this identifier; one that cannot be found is still added, named
        // "Photo N", and fails when it loads.
        static PickedItem libraryItem(QString localIdentifier);
        // A file the chooser gave: the library's asset when the library holds it (the identifier
        // is its path), else the file itself.
        static PickedItem chosenFile(const QUrl& url);
        // Bytes without an identifier: written to a private temporary copy ("moltra-import-" and a
        // new UUID, mode 0600), which becomes the item. A load that throws or gives nothing skips
        // the item; a failed write still adds it, and its load fails.
        static PickedItem data(DataLoader load);

        std::optional<QString> localIdentifier;
        std::optional<QUrl> file; // where the chooser found it
        DataLoader load;
    };

    // `label` is the button's text, also its accessible name; the toolbar shows its icon only.
    PhotoImportButton(AppModel& model, const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);

    // What the chooser handed over and is not imported yet; empty between imports. Assigning a
    // list that is not empty starts its import; every assignment notifies.
    const QList<PickedItem>& selection() const { return selection_; }
    void setSelection(QList<PickedItem> selection);

    // Opens the chooser, as a click does.
    void pick();

    // The name of an asset without a name of its own: "Photo %lld" with the number of sources
    // collected before it, plus 1.
    static QString unnamedPhotoName(qint64 collected);

signals:
    void selectionChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QPointer<AppModel> model_;
    QList<PickedItem> selection_;
};

} // namespace moltra
