// Screen states of the main window at its default size: empty, the list and the gallery over five
// fixture files read by the real loader, and a filter that matches none of them.

#include "Moltra/App/Library/MacRootView.h"

#include "App/AppTestSupport.h"
#include "Screens/ScreenStates.h"

#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace moltra::screens {
namespace {

// The order is relied on by position: loadTwenty() picks a fixture by index (0 jpg, 1 heic, 2 png,
// 3 mov, 4 pdf), and load() inspects item 1, the HEIC with GPS data. Moving an entry means
// changing both.
const char* const kFixtures[] = {"exif/camera.jpg", "heif/exif-gps-xmp-thumb.heic", "pngwebpgif/text.png",
                                 "movieframe/rotated.mov", "pdf/snapshot-plain.pdf"};

// Twenty files as people name them, each a copy of the fixture of its type.
const char* const kTwentyNames[] = {"drewnoak_forest_walk_6.jpg",
                                    "Exiv2__1343_exif.png",
                                    "photoprism__Iceland-P3.heic",
                                    "Stonehenge.heic",
                                    "IMG_20240412_183055.jpg",
                                    "DSC_0042.jpg",
                                    "holiday-video-2023-08-14.mov",
                                    "scan_0001.png",
                                    "lease_agreement_signed.pdf",
                                    "PXL_20230514_182241123.jpg",
                                    "Family_Reunion_2023_Garden.jpg",
                                    "screenshot 2024-02-11 at 09.41.22.png",
                                    "IMG_0007.heic",
                                    "passport-copy.pdf",
                                    "birthday_party_clip.mov",
                                    "P1010203.jpg",
                                    "whiteboard-notes.png",
                                    "wedding_reception_042.jpg",
                                    "trail_cam_0815.jpg",
                                    "invoice-2024-03.pdf"};

// A window as the shell makes it, over a model of its own; the content goes before the model.
class MainWindowPage : public QMainWindow {
public:
    // No files, the five fixtures, or twenty files.
    MainWindowPage(int files, MacRootView::BrowsingMode mode)
        : harness_(std::make_unique<test_support::ModelHarness>(MediaLoader::FileReader{})) {
        // The view's constructor is not passed the mode, only these defaults, so the mode has to
        // be stored before the view is made.
        harness_->defaults->setText(MacRootView::browsingModeKey, rawValue(mode));
        // Only 20 is special: any other positive count loads the same five fixtures, and 0 leaves
        // the model empty.
        if (files == 20)
            loadTwenty();
        else if (files > 0)
            load();
        // Made after loading has settled, so the view starts over a model that already has its
        // items, selection and inspected item.
        view_ = new MacRootView(model(), harness_->defaults);
        view_->install(*this);
    }
    // The body of a destructor runs before the members are destroyed, so the view is gone while
    // harness_ and its model still exist.
    ~MainWindowPage() override { delete view_; }

    AppModel& model() { return harness_->model; }
    MacRootView* view() { return view_; }

private:
    void load() {
        QList<QUrl> urls;
        for (const char* fixture : kFixtures)
            urls.append(QUrl::fromLocalFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1StringView(fixture)));
        model().addFiles(urls);
        // Items are taken by index next, so the list has to be filled first. A failed expectation
        // does not stop the function.
        EXPECT_TRUE(harness_->settle());
        // The photo with a place, selected and inspected.
        const QUuid located = model().items().at(1)->id();
        model().setSelection({located});
        model().setInspectedItemID(located);
    }

    void loadTwenty() {
        QList<QUrl> urls;
        for (const char* name : kTwentyNames) {
            // Asking fileName() also tells the harness that this state shows names, which makes it
            // draw the long-name variants too. In those, "P1010203.jpg" gets a long tail before
            // its ".jpg".
            const QString shown = fileName(QString::fromUtf8(name));
            // Takes what follows the last dot, so "screenshot 2024-02-11 at 09.41.22.png" gives
            // "png", and a lengthened name still finds its type.
            const QString extension = shown.section(u'.', -1);
            // The comparison is case-sensitive, and whatever is not one of these four types falls
            // through to the PDF.
            const char* fixture = extension == u"jpg"    ? kFixtures[0]
                                  : extension == u"heic" ? kFixtures[1]
                                  : extension == u"png"  ? kFixtures[2]
                                  : extension == u"mov"  ? kFixtures[3]
                                                         : kFixtures[4];
            const QString path = folder_.filePath(shown);
            // QFile::copy does not overwrite, so a name listed twice in kTwentyNames would fail
            // here.
            EXPECT_TRUE(QFile::copy(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1StringView(fixture), path));
            urls.append(QUrl::fromLocalFile(path));
        }
        model().addFiles(urls);
        EXPECT_TRUE(harness_->settle());
        // Index 2 is "photoprism__Iceland-P3.heic", a copy of the same GPS photo that load()
        // inspects.
        const QUuid inspected = model().items().at(2)->id();
        model().setSelection({inspected});
        model().setInspectedItemID(inspected);
    }

    // Declared before harness_ and so destroyed after it: the copied files stay on disk for as
    // long as the model exists.
    QTemporaryDir folder_;
    std::unique_ptr<test_support::ModelHarness> harness_;
    MacRootView* view_;
};

QWidget* emptyWindow() { return new MainWindowPage(0, MacRootView::BrowsingMode::table); }
QWidget* listWindow() { return new MainWindowPage(5, MacRootView::BrowsingMode::table); }
QWidget* galleryWindow() { return new MainWindowPage(5, MacRootView::BrowsingMode::grid); }
QWidget* twentyListWindow() { return new MainWindowPage(20, MacRootView::BrowsingMode::table); }
QWidget* twentyGalleryWindow() { return new MainWindowPage(20, MacRootView::BrowsingMode::grid); }

// The filter is set once the files are loaded. The model still holds all five, so this state
// expects "file-table" and not "empty-state".
QWidget* filteredWindow() {
    auto* page = new MainWindowPage(5, MacRootView::BrowsingMode::table);
    page->model().setSearchText(QStringLiteral("zzz"));
    return page;
}

// Object names that the Render test looks up in each state here and expects to be visible. Defined
// above the registration because statics in one file are initialised in order.
const QStringList kChrome{QStringLiteral("main-toolbar"), QStringLiteral("source-sidebar"),
                          QStringLiteral("clean-button"), QStringLiteral("filter-field")};

// The value only serves to run the call during static initialisation, before the tests start.
const bool registered = registerStates({
    {QStringLiteral("main-window-empty"), {1180, 760}, emptyWindow, kChrome + QStringList{"empty-state"}},
    {QStringLiteral("main-window-list"),
     {1180, 760},
     listWindow,
     kChrome + QStringList{"file-table", "window-subtitle"}},
    {QStringLiteral("main-window-gallery"), {1180, 760}, galleryWindow, kChrome + QStringList{"library-grid"}},
    {QStringLiteral("main-window-list-20"), {1180, 760}, twentyListWindow, kChrome + QStringList{"file-table"}},
    {QStringLiteral("main-window-gallery-20"), {1180, 760}, twentyGalleryWindow, kChrome + QStringList{"library-grid"}},
    {QStringLiteral("main-window-filter-nothing"), {1180, 760}, filteredWindow, kChrome + QStringList{"file-table"}},
});

} // namespace
} // namespace moltra::screens
