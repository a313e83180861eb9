// The file list's item model over 10,000 read items, beside a plain QStandardItemModel holding
// the same texts: each sorted by name and read through data() for every cell.

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"

#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>

using namespace moltra;
using Column = MediaItemListModel::Column;

namespace {

constexpr int kItems = 10000;
constexpr int kFieldsPerItem = 40;

// A model holding 10,000 items of 40 fields each (a few protected, one in ten located), named as
// cameras and phones name files, one in ten with an accented name, in shuffled order.
AppModel& tenThousandItems() {
    static MediaLoader loader;
    static AppModel model(std::make_unique<ReviewPrompter>(std::make_shared<InMemoryUserDefaults>(),
                                                           [] { return QDateTime::currentDateTimeUtc(); }),
                          &loader);
    static const bool filled = [] {
        std::mt19937 random(41);
        QList<int> numbers(kItems);
        std::iota(numbers.begin(), numbers.end(), 1);
        std::shuffle(numbers.begin(), numbers.end(), random);
        QList<std::shared_ptr<MediaItem>> items;
        items.reserve(kItems);
        for (const int number : numbers) {
            const QString name = number % 10 == 0 ? QStringLiteral("Caf\u00E9 %1.heic").arg(number)
                                                  : QStringLiteral("IMG_%1.JPG").arg(number);
            auto item = std::make_shared<MediaItem>(
                MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/") + name)), name);
            MetadataSnapshot snapshot;
            for (int f = 0; f < kFieldsPerItem; ++f) {
                MetadataField field;
                field.identifier = QStringLiteral("exif.%1").arg(f);
                field.label = field.identifier;
                field.category = allCases<MetadataCategory>().at(f % 8);
                field.isProtected = f < 3;
                snapshot.fields.append(field);
            }
            if (number % 10 == 3)
                snapshot.coordinate = GeoCoordinate{48.1, 11.5, {}};
            snapshot.capability = RemovalCapability::lossless;
            item->setKind(ContainerKind::jpeg);
            item->setByteCount(2'000'000 + number * 37);
            item->setSnapshot(std::move(snapshot));
            items.append(std::move(item));
        }
        model.setItems(std::move(items));
        return true;
    }();
    (void)filled;
    return model;
}

qint64 readEveryCell(const QAbstractItemModel& model) {
    qint64 characters = 0;
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            characters += model.data(model.index(row, column), Qt::DisplayRole).toString().size();
    return characters;
}

// The same texts in a QStandardItemModel, as the list model shows them.
std::unique_ptr<QStandardItemModel> standardCopy(const MediaItemListModel& rows) {
    auto standard = std::make_unique<QStandardItemModel>(rows.rowCount(), rows.columnCount());
    for (int row = 0; row < rows.rowCount(); ++row)
        for (int column = 0; column < rows.columnCount(); ++column)
            standard->setItem(row, column, new QStandardItem(rows.index(row, column).data().toString()));
    return standard;
}

} // namespace

// Sorting by name (flipping the direction each time, so every pass sorts) and reading every cell.
static void BM_FileListSortByNameAndRead(benchmark::State& state) {
    AppModel& model = tenThousandItems();
    MediaItemListModel rows(model);
    MacTableView::SortedRows sorted(&rows);
    bool ascending = false;
    for (auto _ : state) {
        sorted.setSortOrder({{Column::name, ascending}});
        ascending = !ascending;
        benchmark::DoNotOptimize(readEveryCell(sorted));
    }
}
BENCHMARK(BM_FileListSortByNameAndRead)->Unit(benchmark::kMillisecond);

static void BM_StandardItemModelSortByNameAndRead(benchmark::State& state) {
    MediaItemListModel rows(tenThousandItems());
    const std::unique_ptr<QStandardItemModel> standard = standardCopy(rows);
    bool ascending = false;
    for (auto _ : state) {
        standard->sort(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(readEveryCell(*standard));
    }
}
BENCHMARK(BM_StandardItemModelSortByNameAndRead)->Unit(benchmark::kMillisecond);

// Taking in the items (rows and their texts worked out), then sorting by name and reading.
static void BM_FileListBuildSortAndRead(benchmark::State& state) {
    AppModel& model = tenThousandItems();
    for (auto _ : state) {
        MediaItemListModel rows(model);
        MacTableView::SortedRows sorted(&rows);
        benchmark::DoNotOptimize(readEveryCell(sorted));
    }
}
BENCHMARK(BM_FileListBuildSortAndRead)->Unit(benchmark::kMillisecond);

static void BM_StandardItemModelBuildSortAndRead(benchmark::State& state) {
    MediaItemListModel rows(tenThousandItems());
    QList<QStringList> texts;
    for (int row = 0; row < rows.rowCount(); ++row) {
        texts.append(QStringList());
        for (int column = 0; column < rows.columnCount(); ++column)
            texts.last().append(rows.index(row, column).data().toString());
    }
    for (auto _ : state) {
        QStandardItemModel standard(int(texts.size()), MediaItemListModel::columnTotal);
        for (int row = 0; row < texts.size(); ++row)
            for (int column = 0; column < MediaItemListModel::columnTotal; ++column)
                standard.setItem(row, column, new QStandardItem(texts[row][column]));
        standard.sort(0);
        benchmark::DoNotOptimize(readEveryCell(standard));
    }
}
BENCHMARK(BM_StandardItemModelBuildSortAndRead)->Unit(benchmark::kMillisecond);

// One item's snapshot arriving while 10,000 rows are sorted by risk: its row is made again and
// moved to its place.
static void BM_FileListOneItemChanges(benchmark::State& state) {
    AppModel& model = tenThousandItems();
    MediaItemListModel rows(model);
    MacTableView::SortedRows sorted(&rows);
    sorted.setSortOrder({{Column::risk, false}, {Column::name, true}});
    const std::shared_ptr<MediaItem> item = model.items().at(kItems / 2);
    const MetadataSnapshot full = *item->snapshot();
    MetadataSnapshot clean;
    clean.capability = RemovalCapability::lossless;
    bool cleaned = false;
    for (auto _ : state) {
        item->setSnapshot(cleaned ? full : clean);
        cleaned = !cleaned;
    }
    item->setSnapshot(full);
}
BENCHMARK(BM_FileListOneItemChanges)->Unit(benchmark::kMicrosecond);
