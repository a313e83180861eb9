// Screen states of the shell: the main window at its default size with the route's dialog, the
// alert or the About box over it. Dialogs are windows of their own, so the page draws the
// window and lays each dialog's picture over it, centred, as a desktop shows an attached dialog.

#include "Moltra/App/AboutBox.h"
#include "Moltra/App/RootView.h"
#include "Moltra/Pipeline/CleanRun.h"

#include "App/AppTestSupport.h"
#include "Screens/ScreenStates.h"
#include "Support/InstantGeocoder.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace moltra::screens {
namespace {

using Route = AppModel::Route;

class ShellPage : public QWidget {
public:
    // `files`: fixtures copied into a folder of the page's own and read by the real loader.
    // `present`: what the user opened, done once the window has its size.
    ShellPage(const QStringList& files, std::function<void(ShellPage&)> present)
        : harness_(std::make_unique<test_support::ModelHarness>(MediaLoader::FileReader{})),
          present_(std::move(present)) {
        QList<QUrl> urls;
        for (const QString& fixture : files) {
            const QString copy = folder_.filePath(fileName(fixture.section(u'/', -1)));
            EXPECT_TRUE(QFile::copy(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + fixture, copy)) << fixture.toStdString();
            urls.append(QUrl::fromLocalFile(copy));
        }
        model().addFiles(urls);
        EXPECT_TRUE(harness_->settle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        window_ = new RootView(model(), harness_->defaults, this);
        window_->setWindowFlags(Qt::Widget); // drawn inside the page
        layout->addWidget(window_);
    }
    ~ShellPage() override {
        EXPECT_TRUE(QTest::qWaitFor([this] { return places_.geocoder->idle(); }));
        delete window_;
        EXPECT_TRUE(harness_->settle());
    }

    AppModel& model() { return harness_->model; }
    RootView& window() { return *window_; }
    test_support::ModelHarness& harness() { return *harness_; }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (presented_)
            return;
        presented_ = true;
        // The harness turns the event loop once after showing the page.
        QTimer::singleShot(0, this, [this] {
            present_(*this);
            QApplication::processEvents();
            lay(window_->sheet(), rect());
            if (QMessageBox* box = findChild<QMessageBox*>())
                lay(box, pictures_.isEmpty() ? rect() : pictures_.last()->geometry());
        });
    }

private:
    // The window's picture of a dialog, centred over `over`.
    void lay(QWidget* dialog, const QRect& over) {
        if (!dialog || !dialog->isVisible())
            return;
        const QPixmap picture = dialog->grab();
        auto* label = new QLabel(this);
        label->setPixmap(picture);
        label->setFrameShape(QFrame::Box);
        label->setLineWidth(1);
        label->resize(picture.size() + QSize(2, 2));
        const QPoint corner = over.center() - QPoint(label->width() / 2, label->height() / 2);
        label->move(std::max(0, corner.x()), std::max(0, corner.y()));
        label->show();
        label->raise();
        pictures_.append(label);
    }

    test_support::InstantGeocoderScope places_;
    QTemporaryDir folder_;
    std::unique_ptr<test_support::ModelHarness> harness_;
    std::function<void(ShellPage&)> present_;
    RootView* window_ = nullptr;
    QList<QLabel*> pictures_;
    bool presented_ = false;
};

const QStringList kPhotos{QStringLiteral("exif/camera.jpg"), QStringLiteral("jpeg/tagged.jpg")};

QWidget* cleanDialog() {
    return new ShellPage(kPhotos, [](ShellPage& page) { page.model().setRoute(Route::clean); });
}

// The sheet as the shell sizes it, with its red warning at the bottom.
QWidget* replaceDialog() {
    return new ShellPage(kPhotos, [](ShellPage& page) {
        page.model().setDestination(ExportDestination::replaceOriginal());
        page.model().setRoute(Route::clean);
    });
}

QWidget* alertOverCleanDialog() {
    return new ShellPage(kPhotos, [](ShellPage& page) {
        page.model().setRoute(Route::clean);
        QApplication::processEvents();
        // What Start says when the plan removes nothing these files carry.
        page.model().setPreset(KelvoPlan::Preset::custom);
        page.model().setPlan(KelvoPlan{});
        page.model().requestClean();
    });
}

QWidget* settingsDialog() {
    return new ShellPage(kPhotos, [](ShellPage& page) { page.model().setRoute(Route::settings); });
}

QWidget* resultsDialog() {
    return new ShellPage(kPhotos + QStringList{QStringLiteral("image/photo.dng")}, [](ShellPage& page) {
        page.model().beginClean();
        const std::shared_ptr<CleanRun> run = page.model().coordinator().activeRun();
        EXPECT_TRUE(run && QTest::qWaitFor([&] { return run->isFinished(); }, 120000));
        // Shown again at the window's size: the last run's results.
        page.model().setRoute(std::nullopt);
        page.model().setRoute(Route::run);
    });
}

QWidget* aboutBox() {
    return new ShellPage({}, [](ShellPage& page) { AboutBox::open(&page.window()); });
}

const bool registered = registerStates({
    {QStringLiteral("shell-clean-dialog"), {1180, 760}, cleanDialog, {QStringLiteral("start-clean")}},
    // A window tall enough to show the sheet grown to its content.
    {QStringLiteral("shell-clean-dialog-replace"),
     {1180, 1100},
     replaceDialog,
     {QStringLiteral("destination-explanation"), QStringLiteral("start-clean")}},
    {QStringLiteral("shell-alert"), {1180, 760}, alertOverCleanDialog, {QStringLiteral("alert")}},
    {QStringLiteral("shell-settings"), {1180, 760}, settingsDialog, {QStringLiteral("settings-allow-reencoding")}},
    {QStringLiteral("shell-results"), {1180, 760}, resultsDialog, {QStringLiteral("results-done")}},
    {QStringLiteral("shell-about"), {1180, 760}, aboutBox, {QStringLiteral("about-box")}},
});

} // namespace
} // namespace moltra::screens
