#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace moltra {

// The desktop's file chooser. The real one is a QFileDialog, Qt's own or the desktop portal's as
// the platform theme decides, opened with open(): window-modal over its parent, never modal to the
// whole application, and every call returns at once. Tests install a fake that answers when told.
// GUI thread only.
class OpenPanel {
public:
    using FolderChoice = std::function<void(std::optional<QUrl> folder)>;
    using FileChoice = std::function<void(QList<QUrl> files)>;

    struct FileRequest {
        QString directory;       // where the chooser opens; empty: the home folder
        QStringList nameFilters; // "Title (*.a *.b)" each; the first is in force at the start
        bool operator==(const FileRequest&) const = default;
    };

    virtual ~OpenPanel() = default;

    // Asks for one folder over `parent`. `done` runs later, on the GUI thread, with the chosen
    // folder, or with nothing when the user cancels; it never runs once `parent` is gone.
    virtual void chooseFolder(QWidget* parent, FolderChoice done) = 0;

    // Asks for existing files over `parent`, several at once (no folders). `done` runs later, on
    // the GUI thread, with the chosen files in the chooser's order, or with none when the user
    // cancels; it never runs once `parent` is gone.
    virtual void chooseFiles(QWidget* parent, FileRequest request, FileChoice done) = 0;

    // The chooser of this process: the dialog one unless another was installed (tests).
    static std::shared_ptr<OpenPanel> shared();
    // Null puts the dialog one back.
    static void install(std::shared_ptr<OpenPanel> panel);
};

} // namespace moltra
