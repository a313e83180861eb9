/*
 * Drives the shared OpenPanel through real QFileDialog widgets and checks what its callbacks
 * receive. Each test opens a chooser, waits for the dialog, accepts or rejects it in code and
 * counts the answers, which pile up in one list across its steps. The counts are checked straight
 * after accept or reject, so the answer must arrive within that call, while the dialog's deletion
 * may need the event loop.
 */
#include "Moltra/App/OpenPanel.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace moltra;

namespace {

// The dialog the shared chooser opened over `parent`, once it shows.
QFileDialog* openedDialog(QWidget& parent) {
    QFileDialog* dialog = nullptr;
    // The predicate stores the dialog on each poll while events are processed. On a timeout the
    // result is null or a dialog still hidden, so callers assert on it before use.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = parent.findChild<QFileDialog*>()) && dialog->isVisible(); }));
    return dialog;
}

} // namespace

TEST(OpenPanel, TheDialogAsksForOneFolderWithoutBlockingAndAnswersOnce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget parent;
    parent.show();
    // One entry per callback call, so the size shows that each request answers once; an entry
    // without a value is a cancelled choice.
    QList<std::optional<QUrl>> answers;

    // Chosen.
    OpenPanel::shared()->chooseFolder(&parent, [&](std::optional<QUrl> url) { answers.append(url); });
    QFileDialog* dialog = openedDialog(parent);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(answers.isEmpty()); // it returned before the user answered
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->setDirectory(folder.path());
    dialog->selectFile(folder.path());
    // QFileDialog makes accept protected, but it is public and virtual in QDialog, so the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept(); // the dialog's own Choose button
    ASSERT_EQ(answers.size(), 1);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->toLocalFile(), folder.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !parent.findChild<QFileDialog*>(); })); // closed and deleted

    // Cancelled: nothing.
    OpenPanel::shared()->chooseFolder(&parent, [&](std::optional<QUrl> url) { answers.append(url); });
    dialog = openedDialog(parent);
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_FALSE(answers[1]);

    // The parent gone first: the dialog goes with it and nothing is answered.
    auto child = std::make_unique<QWidget>(&parent);
    OpenPanel::shared()->chooseFolder(child.get(), [&](std::optional<QUrl> url) { answers.append(url); });
    child.reset();
    // Gives an answer queued during the deletion the chance to arrive, so the unchanged count
    // rules out a late one too.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), 2);
    EXPECT_FALSE(parent.findChild<QFileDialog*>());
}

TEST(OpenPanel, TheDialogAsksForSeveralExistingFilesInTheirFolderAndAnswersNoneWhenCancelled) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"a.jpg", "b.png"}) {
        QFile file(folder.filePath(QLatin1StringView(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget parent;
    parent.show();
    QList<QList<QUrl>> answers;
    const OpenPanel::FileRequest request{folder.path(), {"Pictures (*.jpg *.png)", "All files (*)"}};

    OpenPanel::shared()->chooseFiles(&parent, request, [&](QList<QUrl> files) { answers.append(files); });
    QFileDialog* dialog = openedDialog(parent);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->nameFilters(), request.nameFilters);
    EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
    // With the details hidden the selected filter reads "Pictures", and adding " (" gives the
    // start of "Pictures (*.jpg *.png)".
    EXPECT_TRUE(request.nameFilters.first().startsWith(dialog->selectedNameFilter() + QStringLiteral(" (")));
    EXPECT_EQ(dialog->directory().path(), folder.path());
    // Several names go in as one string, each in quotes. They are given in reverse order, and the
    // answers are sorted before comparing, so no order is required of the panel.
    dialog->selectFile(QStringLiteral("\"b.png\" \"a.jpg\""));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers.size(), 1);
    QStringList chosen;
    for (const QUrl& url : answers[0])
        chosen.append(url.toLocalFile());
    chosen.sort();
    EXPECT_EQ(chosen, QStringList({folder.filePath("a.jpg"), folder.filePath("b.png")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !parent.findChild<QFileDialog*>(); }));

    OpenPanel::shared()->chooseFiles(&parent, request, [&](QList<QUrl> files) { answers.append(files); });
    dialog = openedDialog(parent);
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers[1].isEmpty());
}
