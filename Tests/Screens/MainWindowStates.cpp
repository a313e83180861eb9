// Screen states of the main window at its default size: empty, the list and the gallery over five
// fixture files read by the real loader, and a filter that matches none of them.

#include "Moltra/App/Library/MacRootView.h"

#include "App/AppTestSupport.h"
#include "Screens/ScreenStates.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace moltra::screens {
namespace {

const char* const kFixtures[] = {"exif/camera.jpg", "heif/exif-gps-xmp-thumb.heic", "pngwebpgif/text.png",
                                 "movieframe/rotated.mov", "pdf/snapshot-plain.pdf"};

// A window as the shell makes it, over a model of its own; the content goes before the model.
class MainWindowPage : public QMainWindow {
public:
    MainWindowPage(bool withFiles, MacRootView::BrowsingMode mode)
        : harness_(std::make_unique<test_support::ModelHarness>(MediaLoader::FileReader{})) {
        harness_->defaults->setText(MacRootView::browsingModeKey, rawValue(mode));
        if (withFiles)
            load();
        view_ = new MacRootView(model(), harness_->defaults);
        view_->install(*this);
    }
    ~MainWindowPage() override { delete view_; }

    AppModel& model() { return harness_->model; }
    MacRootView* view() { return view_; }

private:
    void load() {
        QList<QUrl> urls;
        for (const char* fixture : kFixtures)
            urls.append(QUrl::fromLocalFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1StringView(fixture)));
        model().addFiles(urls);
        EXPECT_TRUE(harness_->settle());
        // The photo with a place, selected and inspected.
        const QUuid located = model().items().at(1)->id();
        model().setSelection({located});
        model().setInspectedItemID(located);
    }

    std::unique_ptr<test_support::ModelHarness> harness_;
    MacRootView* view_;
};

QWidget* emptyWindow() { return new MainWindowPage(false, MacRootView::BrowsingMode::table); }
QWidget* listWindow() { return new MainWindowPage(true, MacRootView::BrowsingMode::table); }
QWidget* galleryWindow() { return new MainWindowPage(true, MacRootView::BrowsingMode::grid); }

QWidget* filteredWindow() {
    auto* page = new MainWindowPage(true, MacRootView::BrowsingMode::table);
    page->model().setSearchText(QStringLiteral("zzz"));
    return page;
}

const QStringList kChrome{QStringLiteral("main-toolbar"), QStringLiteral("source-sidebar"),
                          QStringLiteral("clean-button"), QStringLiteral("filter-field")};

const bool registered = registerStates({
    {QStringLiteral("main-window-empty"), {1180, 760}, emptyWindow, kChrome + QStringList{"empty-state"}},
    {QStringLiteral("main-window-list"),
     {1180, 760},
     listWindow,
     kChrome + QStringList{"file-table", "window-subtitle"}},
    {QStringLiteral("main-window-gallery"), {1180, 760}, galleryWindow, kChrome + QStringList{"library-grid"}},
    {QStringLiteral("main-window-filter-nothing"), {1180, 760}, filteredWindow, kChrome + QStringList{"file-table"}},
});

} // namespace
} // namespace moltra::screens
