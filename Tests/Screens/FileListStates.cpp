// Screen states of the file list: the table sorted by risk and the gallery, over five fixture
// files read by the real loader.

#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Screens/ScreenStates.h"

#include "App/AppTestSupport.h"

#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace moltra::screens {
namespace {

const char* const kFixtures[] = {"exif/camera.jpg", "heif/exif-gps-xmp-thumb.heic", "pngwebpgif/text.png",
                                 "movieframe/rotated.mov", "pdf/snapshot-plain.pdf"};

// The model with the fixtures loaded, the shared item model and a view over them; the page owns
// all three and takes its views down before the model.
class FileListPage : public QWidget {
public:
    FileListPage() : harness_(std::make_unique<test_support::ModelHarness>(MediaLoader::FileReader{})) {
        QList<QUrl> urls;
        for (const char* fixture : kFixtures)
            urls.append(QUrl::fromLocalFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1StringView(fixture)));
        model().addFiles(urls);
        const bool loaded = QTest::qWaitFor(
            [this] {
                return std::all_of(model().items().begin(), model().items().end(), [](const auto& item) {
                    return (item->loadState().kind == MediaItem::LoadState::Kind::ready
                            || item->loadState().kind == MediaItem::LoadState::Kind::failed)
                           && !item->thumbnailPending();
                });
            },
            30000);
        EXPECT_TRUE(loaded);
        for (const std::shared_ptr<MediaItem>& item : model().items())
            item->setDisplayName(fileName(item->displayName()));
        rows_ = std::make_unique<MediaItemListModel>(model());
        setLayout(new QVBoxLayout);
        layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~FileListPage() override {
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        rows_.reset();
    }

    AppModel& model() { return harness_->model; }
    MediaItemListModel* rows() { return rows_.get(); }
    QUuid idOf(int index) { return model().items().at(index)->id(); }
    void show(QWidget* view) { layout()->addWidget(view); }

private:
    std::unique_ptr<test_support::ModelHarness> harness_;
    std::unique_ptr<MediaItemListModel> rows_;
};

QWidget* tableByRisk() {
    auto* page = new FileListPage;
    auto* table = new MacTableView(page->model(), page->rows());
    // Riskiest first, names breaking ties.
    table->setSortOrder(MacTableView::clickedHeader(
        MacTableView::clickedHeader(table->sortOrder(), MacTableView::Column::risk), MacTableView::Column::risk));
    page->show(table);
    page->model().setSelection({page->idOf(1)});
    return page;
}

QWidget* gallery() {
    auto* page = new FileListPage;
    auto* grid = new LibraryGridView(page->model(), page->rows());
    page->show(grid);
    page->model().setSelection({page->idOf(1)});
    page->model().setInspectedItemID(page->idOf(0));
    // The keyboard's place on the third tile.
    grid->selectionModel()->setCurrentIndex(grid->model()->index(2, 0), QItemSelectionModel::NoUpdate);
    QTimer::singleShot(0, grid, [grid] {
        grid->activateWindow();
        grid->setFocus(Qt::TabFocusReason);
    });
    return page;
}

const bool registered = registerStates({
    {QStringLiteral("file-table-by-risk"), {1000, 260}, tableByRisk, {QStringLiteral("file-table")}},
    {QStringLiteral("library-grid-selected-inspected"), {640, 420}, gallery, {QStringLiteral("library-grid")}},
});

} // namespace
} // namespace moltra::screens
