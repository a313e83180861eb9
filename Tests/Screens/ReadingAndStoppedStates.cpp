// Screen states of what the window says before it knows and after a stop: the file list (table
// and gallery) with files still being read, a dropped folder that failed and files read; the
// clean sheet over that folder alone; a movie's clean result; the results of a run stopped part
// way, with and without a failure.

#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/Inspector/CleanResultCard.h"

#include "App/AppTestSupport.h"
#include "CleanFlow/RunOutcomeTestSupport.h"
#include "Screens/ScreenStates.h"
#include "Support/Gate.h"

#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace moltra::screens {
namespace {

using namespace test_support;
using Status = KelvoOutcome::Status;

// Three fixtures read, a dropped folder refused, and three photos whose reading is held at the
// gate, so they stay "Reading…" while the picture is taken. The page owns model and views and
// lets the held reads go before it takes them down.
class ReadingListPage : public QWidget {
public:
    ReadingListPage() : gate_(std::make_shared<Gate>()) {
        const std::shared_ptr<Gate> gate = gate_;
        harness_ = std::make_unique<ModelHarness>([gate](const QString& path) {
            if (path.contains(QStringLiteral("/held/")))
                gate->pass();
            return FileSystem::readWhole(path).bytes;
        });
        EXPECT_TRUE(folder_.isValid());
        const QString photos = folder_.filePath(QStringLiteral("Holiday Photos"));
        QDir().mkdir(photos);
        QList<QUrl> first;
        for (const char* fixture : {"exif/camera.jpg", "heif/exif-gps-xmp-thumb.heic", "pngwebpgif/text.png"})
            first.append(QUrl::fromLocalFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1StringView(fixture)));
        first.append(QUrl::fromLocalFile(photos));
        model().addFiles(first);
        EXPECT_TRUE(harness_->settle());
        // One read at a time: the first held read keeps the rest waiting, all of them "Reading…".
        QList<QUrl> held;
        QDir().mkdir(folder_.filePath(QStringLiteral("held")));
        for (const char* name : {"IMG_2041.jpg", "IMG_2042.jpg", "IMG_2043.heic"}) {
            const QString path = folder_.filePath(QStringLiteral("held/") + QLatin1StringView(name));
            writeFile(path, QByteArray(2'400'000 + held.size() * 310'000, 'x'));
            held.append(QUrl::fromLocalFile(path));
        }
        model().addFiles(held);
        rows_ = std::make_unique<MediaItemListModel>(model());
        setLayout(new QVBoxLayout);
        layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~ReadingListPage() override {
        gate_->open();
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        rows_.reset();
        EXPECT_TRUE(harness_->settle());
    }

    AppModel& model() { return harness_->model; }
    MediaItemListModel* rows() { return rows_.get(); }
    void show(QWidget* view) { layout()->addWidget(view); }

private:
    std::shared_ptr<Gate> gate_;
    QTemporaryDir folder_;
    std::unique_ptr<ModelHarness> harness_;
    std::unique_ptr<MediaItemListModel> rows_;
};

QWidget* readingTable() {
    auto* page = new ReadingListPage;
    page->show(new MacTableView(page->model(), page->rows()));
    return page;
}

QWidget* readingGallery() {
    auto* page = new ReadingListPage;
    page->show(new LibraryGridView(page->model(), page->rows()));
    return page;
}

// The clean sheet over the refused folder alone: Clean is off, and the sheet says why.
class FolderSheet : public QDialog {
public:
    FolderSheet() : harness(MediaLoader::FileReader{}) {
        EXPECT_TRUE(folder.isValid());
        const QString photos = folder.filePath(QStringLiteral("Holiday Photos"));
        QDir().mkdir(photos);
        harness.model.addFiles({QUrl::fromLocalFile(photos)});
        EXPECT_TRUE(harness.settle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CleanSheet(harness.model));
    }
    ~FolderSheet() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

    QTemporaryDir folder;
    ModelHarness harness;
};

// A dialog that owns the model its run view shows, and lets the view go first. Its model holds
// the run's files, so the files never reached can be selected.
class StoppedRunDialog : public QDialog {
public:
    explicit StoppedRunDialog(bool withFailure) {
        QList<MediaSource> sources;
        for (int i = 1; i <= 20; ++i)
            sources.append(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/IMG_%1.jpg").arg(4000 + i))));
        const QList<std::shared_ptr<MediaItem>> items = harness.add(sources);
        harness.settle();
        auto run = std::make_shared<CleanRun>(items.size());
        run->appendOutcome(cleanedOutcome(QStringLiteral("IMG_4001.jpg"), 3'481'220, 3'442'001, 14));
        run->appendOutcome(cleanedOutcome(QStringLiteral("IMG_4002.jpg"), 2'950'112, 2'911'860, 12));
        if (withFailure)
            run->appendOutcome(outcomeWith(QStringLiteral("IMG_4003.jpg"),
                                           Status::failed(QStringLiteral("\u201CIMG_4003.jpg\u201D changed while "
                                                                         "Moltra was working with it."))));
        else
            run->appendOutcome(cleanedOutcome(QStringLiteral("IMG_4003.jpg"), 3'102'400, 3'066'050, 14));
        QList<QUuid> notReached;
        for (const std::shared_ptr<MediaItem>& item : items.mid(3))
            notReached.append(item->id());
        run->setWasCancelled(true);
        run->setNotReachedItemIDs(notReached);
        run->setIsFinished(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CleanRunView(harness.model, run));
    }
    ~StoppedRunDialog() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

    ModelHarness harness;
};

// A movie's result: what its surgery proved (its media data), and the fields that went only with
// the atom that held them.
QWidget* movieResult() {
    using C = MetadataCategory;
    const auto field = [](const char* id, const char* label, const char* value, C category) {
        MetadataField f;
        f.identifier = QString::fromLatin1(id);
        f.label = QString::fromUtf8(label);
        f.displayValue = QString::fromUtf8(value);
        f.category = category;
        return f;
    };
    KelvoOutcome outcome = cleanedOutcome(QStringLiteral("harbour.mov"), 48'213'400, 48'209'100, 0);
    outcome.before->kind = ContainerKind::quickTime;
    outcome.removedFields = {
        field("quicktime.location", "Location", "+51.5007-000.1246+012.400/", C::location),
        field("quicktime.make", "Make", "Apple", C::device),
        field("quicktime.model", "Model", "iPhone 15 Pro", C::device),
        field("quicktime.software", "Software", "17.4.1", C::software),
    };
    outcome.removedAlongside = outcome.removedFields.mid(1, 2);
    outcome.verification = VerificationReport{{
        {QStringLiteral("Movie structure valid"), true,
         QStringLiteral("Movie header and media data are both present and the box tree parses cleanly.")},
        {QStringLiteral("Metadata removed"), true,
         QStringLiteral("None of the 2 targeted fields remain in the output.")},
    }};
    return new CleanResultCard(outcome);
}

const QStringList kListKeys{QStringLiteral("file-table")};
const QStringList kStoppedKeys{QStringLiteral("results-summary"), QStringLiteral("results-not-reached"),
                               QStringLiteral("results-select-not-reached"), QStringLiteral("verification-summary"),
                               QStringLiteral("results-done")};

const bool registered = registerStates({
    {QStringLiteral("file-table-reading-and-failed"), {1000, 260}, readingTable, kListKeys},
    {QStringLiteral("library-grid-reading-and-failed"), {640, 420}, readingGallery, {QStringLiteral("library-grid")}},
    {QStringLiteral("clean-sheet-folder-refused"),
     {560, 520},
     [] { return new FolderSheet; },
     {QStringLiteral("start-disabled-reason"), QStringLiteral("start-clean")}},
    {QStringLiteral("clean-result-movie-fields-alongside"),
     {400, 0},
     movieResult,
     {QStringLiteral("result-explanation"), QStringLiteral("result-removed-alongside")}},
    {QStringLiteral("run-results-stopped"), {520, 620}, [] { return new StoppedRunDialog(false); }, kStoppedKeys},
    {QStringLiteral("run-results-stopped-with-failure"),
     {520, 700},
     [] { return new StoppedRunDialog(true); },
     {QStringLiteral("results-summary"), QStringLiteral("results-not-reached"), QStringLiteral("results-list")}},
});

} // namespace
} // namespace moltra::screens
