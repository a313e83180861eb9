/*
 * Implements the desktop's file chooser with QFileDialog and keeps the one chooser that the
 * process shares. Each request builds a fresh dialog, opens it and returns; the answer comes later
 * through the dialog's finished signal, which fires for accept and cancel alike. shared() makes
 * the dialog chooser on first use, and install() swaps what it hands out.
 */
#include "Moltra/App/OpenPanel.h"

#include <QDir>
#include <QFileDialog>

namespace moltra {
namespace {

class DialogOpenPanel : public OpenPanel {
public:
    void chooseFolder(QWidget* parent, FolderChoice done) override {
        // A child of `parent`, so it goes with it, and `done` with it.
        auto* dialog = new QFileDialog(parent);
        // Each call makes its own dialog, which Qt deletes once it closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(QDir::homePath());
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            const QList<QUrl> chosen = dialog->selectedUrls();
            // An accepted dialog with an empty selection counts as a cancel.
            if (result == QDialog::Accepted && !chosen.isEmpty())
                done(chosen.first());
            else
                done(std::nullopt);
        });
        dialog->open();
    }

    void chooseFiles(QWidget* parent, FileRequest request, FileChoice done) override {
        auto* dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        // The filters list hundreds of patterns; their titles say enough.
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        dialog->setNameFilters(request.nameFilters);
        dialog->setDirectory(request.directory.isEmpty() ? QDir::homePath() : request.directory);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            done(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
        });
        dialog->open();
    }
};

// A function-local static, so the slot exists whenever it is first asked for.
std::shared_ptr<OpenPanel>& installed() {
    static std::shared_ptr<OpenPanel> panel;
    return panel;
}

} // namespace

std::shared_ptr<OpenPanel> OpenPanel::shared() {
    std::shared_ptr<OpenPanel>& panel = installed();
    if (!panel)
        panel = std::make_shared<DialogOpenPanel>();
    return panel;
}

// Storing null makes the next shared() build a new dialog chooser.
void OpenPanel::install(std::shared_ptr<OpenPanel> panel) { installed() = std::move(panel); }

} // namespace moltra
