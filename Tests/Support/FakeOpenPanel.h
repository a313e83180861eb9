#pragma once

// A file and folder chooser for tests: it records each request and answers when the test says.

#include "Moltra/App/OpenPanel.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace moltra::test_support {

class FakeOpenPanel : public OpenPanel {
public:
    void chooseFolder(QWidget* parent, FolderChoice done) override {
        pending_.append({parent, std::move(done)});
        ++folderRequests_;
    }

    void chooseFiles(QWidget* parent, FileRequest request, FileChoice done) override {
        fileRequests_.append(request);
        pendingFiles_.append({parent, std::move(done)});
    }

    // Folder requests made so far, answered or not.
    int folderRequests() const { return folderRequests_; }
    bool isOpen() const { return !pending_.isEmpty(); }
    // File requests made so far, answered or not, and whether one waits for its answer.
    const QList<FileRequest>& fileRequests() const { return fileRequests_; }
    bool isChoosingFiles() const { return !pendingFiles_.isEmpty(); }
    // Answers the oldest open request: a folder, or nothing as a cancelled chooser does. A request
    // whose parent is gone ends without an answer, as the dialog would go with its parent.
    void answer(std::optional<QUrl> folder) {
        Request request = pending_.takeFirst();
        if (request.parent)
            request.done(std::move(folder));
    }

    // Answers the oldest open file request: the files chosen, or none as a cancelled chooser does.
    void answerFiles(QList<QUrl> files) {
        FileAnswer request = pendingFiles_.takeFirst();
        if (request.parent)
            request.done(std::move(files));
    }

private:
    struct Request {
        QPointer<QWidget> parent;
        FolderChoice done;
    };
    struct FileAnswer {
        QPointer<QWidget> parent;
        FileChoice done;
    };
    QList<Request> pending_;
    int folderRequests_ = 0;
    QList<FileRequest> fileRequests_;
    QList<FileAnswer> pendingFiles_;
};

// Installs a fake chooser for the scope and puts the earlier one back at its end.
class OpenPanelScope {
public:
    OpenPanelScope() : saved_(OpenPanel::shared()), panel_(std::make_shared<FakeOpenPanel>()) {
        OpenPanel::install(panel_);
    }
    ~OpenPanelScope() { OpenPanel::install(saved_); }
    OpenPanelScope(const OpenPanelScope&) = delete;
    OpenPanelScope& operator=(const OpenPanelScope&) = delete;

    FakeOpenPanel& panel() const { return *panel_; }

private:
    std::shared_ptr<OpenPanel> saved_;
    std::shared_ptr<FakeOpenPanel> panel_;
};

} // namespace moltra::test_support
