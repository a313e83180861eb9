#pragma once

// An inspector pane on screen over a test model, and the fields the inspector tests show.

#include "App/AppTestSupport.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/Inspector/CategorySection.h"
#include "Moltra/Inspector/FieldRow.h"
#include "Moltra/Inspector/InspectorView.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace moltra::test_support {

inline MetadataField fieldOf(const QString& identifier, const QString& label, const QString& value,
                             MetadataCategory category, bool isProtected = false) {
    MetadataField f = field(identifier, category, isProtected);
    f.label = label;
    f.displayValue = value;
    return f;
}

// `count` fields of one category, labelled "<label> <n>".
inline QList<MetadataField> manyFields(MetadataCategory category, int count, const QString& label) {
    QList<MetadataField> fields;
    fields.reserve(count);
    for (int i = 0; i < count; ++i)
        fields.append(fieldOf(QStringLiteral("%1.%2").arg(rawValue(category)).arg(i),
                              QStringLiteral("%1 %2").arg(label).arg(i), QStringLiteral("value %1").arg(i), category));
    return fields;
}

// An item of the test's model that has not been loaded: the inspector's load is the first. It
// belongs to the model, so the harness waits for that load at its end.
inline std::shared_ptr<MediaItem> modelItem(ModelHarness& h, const QString& name,
                                            std::optional<MetadataSnapshot> snapshot = std::nullopt) {
    auto item =
        std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/") + name)), name);
    item->setLoader(&h.loader);
    if (snapshot) {
        item->setSnapshot(std::move(snapshot));
        item->setLoadState(MediaItem::LoadState::ready());
    }
    QList<std::shared_ptr<MediaItem>> items = h.model.items();
    items.append(item);
    h.model.setItems(std::move(items));
    return item;
}

// The pane in a window of its own, shown and active, so focus and scrolling behave as on screen.
class Pane {
public:
    explicit Pane(AppModel& model, QSize size = {400, 640}) : view(model) {
        view.resize(size);
        view.show();
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    // Lets posted layouts, shows and the paging run.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(1);
        }
    }

    InspectorView view;
};

inline bool shown(const QWidget* widget) { return widget && widget->isVisible(); }

// The categories of the sections shown, in order, with whether each is open.
inline QList<std::pair<MetadataCategory, bool>> sectionStates(const InspectorView& view) {
    QList<std::pair<MetadataCategory, bool>> states;
    for (MetadataCategory category : metadataCategoryDisplayOrder())
        if (const CategorySection* section = view.section(category); section && !section->isHidden())
            states.append({category, section->isExpanded()});
    return states;
}

} // namespace moltra::test_support
