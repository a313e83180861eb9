#pragma once

// A model to test with: in-memory defaults, a fixed clock, and a loader of the test's own. Fields
// and snapshots are built in the test.

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/ItemPictures.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/InMemoryPhotoLibrary.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "Support/FileTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace moltra::test_support {

inline MetadataField field(const QString& identifier, MetadataCategory category, bool isProtected = false) {
    MetadataField f;
    f.identifier = identifier;
    f.label = identifier;
    f.category = category;
    f.isProtected = isProtected;
    return f;
}

inline MetadataSnapshot snapshotWith(QList<MetadataField> fields, std::optional<GeoCoordinate> coordinate = {}) {
    MetadataSnapshot snapshot;
    snapshot.fields = std::move(fields);
    snapshot.coordinate = coordinate;
    return snapshot;
}

inline QDateTime fixedNow() { return QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC); }

// Every read fails as a missing file does, so items end failed and never gain a snapshot of
// their own: the test gives them the snapshots it needs.
inline QByteArray unreadable(const QString& path) {
    return FileSystem::readWhole(path + QStringLiteral(".moltra-test-missing")).bytes;
}

// The model and everything it needs, with an empty photo library of its own (`photos`), and a loader of
// four workers whatever the machine's cores. At its end it waits until no item it ever held is loading
// or waiting for its thumbnail and no run is going, so that no load outlives the loader and no run
// outlives the test.
class ModelHarness {
public:
    explicit ModelHarness(MediaLoader::FileReader reader = &unreadable)
        : photos(std::make_shared<InMemoryPhotoLibrary>()), library(photos),
          defaults(std::make_shared<InMemoryUserDefaults>()), loader(std::move(reader), MediaLoader::Options{4}),
          model(std::make_unique<ReviewPrompter>(defaults, &fixedNow), &loader) {
        QObject::connect(&model, &AppModel::itemsChanged, &model, [this] {
            for (const std::shared_ptr<MediaItem>& item : model.items())
                if (std::none_of(seen_.begin(), seen_.end(), [&](const auto& seen) { return seen.lock() == item; }))
                    seen_.append(item);
        });
    }
    ~ModelHarness() { EXPECT_TRUE(settle()); }
    ModelHarness(const ModelHarness&) = delete;
    ModelHarness& operator=(const ModelHarness&) = delete;

    bool settle() {
        return QTest::qWaitFor(
            [this] {
                if (model.coordinator().activeRun() || ItemPictures::shared().isBusy())
                    return false;
                for (const std::weak_ptr<MediaItem>& seen : seen_)
                    if (const auto item = seen.lock();
                        item
                        && (item->loadState().kind == MediaItem::LoadState::Kind::loading || item->thumbnailPending()))
                        return false;
                return true;
            },
            60000);
    }

    // Adds the sources and returns the items made for them, in order.
    QList<std::shared_ptr<MediaItem>> add(const QList<MediaSource>& sources) {
        const qsizetype before = model.items().size();
        model.addSources(sources);
        return model.items().mid(before);
    }
    std::shared_ptr<MediaItem> add(const QString& name, std::optional<MetadataSnapshot> snapshot = {}) {
        const std::shared_ptr<MediaItem> item =
            add({MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/") + name))}).value(0);
        if (item && snapshot)
            item->setSnapshot(std::move(snapshot));
        return item;
    }

    std::shared_ptr<InMemoryPhotoLibrary> photos;
    PhotoLibraryScope library;
    std::shared_ptr<InMemoryUserDefaults> defaults;
    MediaLoader loader;
    AppModel model;

private:
    QList<std::weak_ptr<MediaItem>> seen_; // held weakly: a test may watch an item die
};

inline QStringList namesOf(const QList<std::shared_ptr<MediaItem>>& items) {
    QStringList names;
    for (const std::shared_ptr<MediaItem>& item : items)
        names.append(item->displayName());
    return names;
}

} // namespace moltra::test_support
