// The inspector building the rows of a file with many fields, against the floor of plain labels.

#include "Moltra/App/AppModel.h"
#include "Moltra/Inspector/CategorySection.h"
#include "Moltra/Inspector/InspectorView.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <functional>

using namespace moltra;

namespace {

constexpr int kFields = 5000;

// 5,000 fields spread over every category, with label and value texts of common lengths.
const MetadataSnapshot& manyFields() {
    static const MetadataSnapshot snapshot = [] {
        MetadataSnapshot s;
        const QList<MetadataCategory> categories = metadataCategoryDisplayOrder();
        for (int i = 0; i < kFields; ++i) {
            MetadataField field;
            field.category = categories[i % categories.size()];
            field.identifier = QStringLiteral("xmp.field%1").arg(i);
            field.label = QStringLiteral("Field number %1").arg(i);
            field.displayValue = QStringLiteral("A value of some length, number %1").arg(i);
            field.isProtected = i % 50 == 0;
            s.fields.append(field);
        }
        return s;
    }();
    return snapshot;
}

AppModel& model() {
    static AppModel shared(std::make_unique<ReviewPrompter>(std::make_shared<InMemoryUserDefaults>(),
                                                            [] { return QDateTime::currentDateTimeUtc(); }));
    return shared;
}

// Scrolls a pane from top to bottom a screen at a time, letting it lay out and draw each time,
// until `done` holds and the bar is at its end.
void scrollThrough(QScrollArea& area, const std::function<bool()>& done) {
    QScrollBar* bar = area.verticalScrollBar();
    for (int idle = 0; idle < 3;) {
        QApplication::processEvents();
        QApplication::processEvents();
        const bool atEnd = bar->value() == bar->maximum();
        if (atEnd && done())
            ++idle;
        bar->setValue(bar->value() + area.viewport()->height());
    }
}

// Every row of the 5,000 fields, all sections open, scrolled through to the end.
void BM_InspectorRows(benchmark::State& state) {
    auto item = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/a.png"))),
                                            QStringLiteral("a.png"));
    item->setSnapshot(manyFields());
    item->setLoadState(MediaItem::LoadState::ready());
    qsizetype rows = 0;
    for (auto _ : state) {
        InspectorView view(model());
        view.resize(400, 900);
        for (MetadataCategory category : metadataCategoryDisplayOrder())
            if (!view.expandedCategories().contains(category))
                view.toggleExpanded(category);
        view.setItem(item);
        view.show();
        const auto built = [&] {
            rows = 0;
            for (MetadataCategory category : metadataCategoryDisplayOrder())
                rows += view.section(category)->rows().size();
            return rows == kFields;
        };
        scrollThrough(view, built);
    }
    if (rows != kFields)
        state.SkipWithError("not every row was built");
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_InspectorRows)->Unit(benchmark::kMillisecond);

// The floor: one plain label per field with the same two lines of text, in a pane of the same
// size, laid out and scrolled through alike.
void BM_PlainLabelsFloor(benchmark::State& state) {
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(400, 900);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (const MetadataField& field : manyFields().fields)
            column->addWidget(new QLabel(field.label + u'\n' + field.displayValue));
        area.setWidget(content);
        area.show();
        scrollThrough(area, [] { return true; });
    }
}
BENCHMARK(BM_PlainLabelsFloor)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// One keystroke in the search of a file with 300,000 short text fields: every label, value and
// identifier is compared with the query.
void BM_MatchingFieldsOfAHostileFile(benchmark::State& state) {
    QList<MetadataField> fields;
    MetadataField author;
    author.identifier = QStringLiteral("png.Author");
    author.label = QStringLiteral("Author");
    author.displayValue = QStringLiteral("Anna");
    author.category = MetadataCategory::identity;
    for (int i = 0; i < 300'000; ++i)
        fields.append(author);
    for (auto _ : state)
        benchmark::DoNotOptimize(InspectorView::matchingFields(fields, QStringLiteral("zebra")));
}
BENCHMARK(BM_MatchingFieldsOfAHostileFile)->Unit(benchmark::kMillisecond);

} // namespace
