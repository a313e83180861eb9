/*
 * Checks which layers a thumbnail shows for an item: one picture, a privacy risk badge if there is
 * one, and a mark on movies. The first test passes hand-built items to the static layers() and
 * needs no widget. The second keeps one widget alive, changes its item step by step and reads the
 * child widgets, found by object name, after each step. It runs no events between a change and its
 * checks, so the widget has to be up to date when the item's setter returns.
 */
#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/Pipeline/MediaItem.h"

#include <QAccessible>
#include <QApplication>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace moltra;
using Picture = ItemThumbnail::Picture;
using LoadState = MediaItem::LoadState;

namespace {

std::shared_ptr<MediaItem> makeItem() {
    return std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/tmp/a.mov"))),
                                       QStringLiteral("a.mov"));
}

// One field is enough to give a snapshot a risk: in the tests below a device field rates medium
// and a location field high.
MetadataSnapshot snapshotOf(MetadataCategory category) {
    MetadataSnapshot snapshot;
    MetadataField field;
    field.identifier = QStringLiteral("f");
    field.category = category;
    snapshot.fields.append(field);
    return snapshot;
}

QImage picture() {
    QImage image(64, 32, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels until it is filled.
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

TEST(ItemThumbnail, LayersOfEachItemState) {
    struct Case {
        const char* name;
        ContainerKind kind;
        bool thumbnail;
        LoadState state;
        // No snapshot and an empty one differ: nullopt expects no badge, while a snapshot without
        // fields expects a badge showing PrivacyRisk::none.
        std::optional<MetadataSnapshot> snapshot;
        // In order: the picture, the badge's risk or none, and whether the movie mark shows.
        ItemThumbnail::Layers expected;
    };
    const Case cases[] = {
        {"a thumbnail beats the progress indicator",
         ContainerKind::jpeg,
         true,
         LoadState::loading(),
         std::nullopt,
         {Picture::thumbnail, std::nullopt, false}},
        {"loading without a thumbnail",
         ContainerKind::unknown,
         false,
         LoadState::loading(),
         std::nullopt,
         {Picture::progress, std::nullopt, false}},
        {"failed: placeholder, no badge",
         ContainerKind::unknown,
         false,
         LoadState::failed(QStringLiteral("x")),
         std::nullopt,
         {Picture::photoPlaceholder, std::nullopt, false}},
        {"a movie not loading",
         ContainerKind::quickTime,
         false,
         LoadState::idle(),
         std::nullopt,
         {Picture::filmPlaceholder, std::nullopt, true}},
        {"a read movie",
         ContainerKind::quickTime,
         false,
         LoadState::ready(),
         snapshotOf(MetadataCategory::device),
         {Picture::filmPlaceholder, PrivacyRisk::medium, true}},
        {"a read photo without fields",
         ContainerKind::png,
         true,
         LoadState::ready(),
         MetadataSnapshot(),
         {Picture::thumbnail, PrivacyRisk::none, false}},
    };
    for (const Case& c : cases) {
        // A fresh item for each case, so no thumbnail or snapshot carries over from the one
        // before.
        auto item = makeItem();
        item->setKind(c.kind);
        if (c.thumbnail)
            item->setThumbnail(picture());
        item->setLoadState(c.state);
        item->setSnapshot(c.snapshot);
        EXPECT_EQ(ItemThumbnail::layers(*item), c.expected) << c.name;
    }
}

// The widget follows its item: the snapshot of a movie adds the badge and changes nothing else.
TEST(ItemThumbnail, FollowsItsItem) {
    auto item = makeItem();
    item->setKind(ContainerKind::quickTime);
    ItemThumbnail thumbnail(item, 96);
    // isVisible() is true only when the parents are shown too, so without this every visibility
    // check on a child would read false.
    thumbnail.show();
    auto* progress = thumbnail.findChild<QProgressBar*>(QStringLiteral("thumbnail-progress"));
    auto* placeholder = thumbnail.findChild<SymbolView*>(QStringLiteral("thumbnail-placeholder"));
    auto* badge = thumbnail.findChild<RiskBadge*>(QStringLiteral("thumbnail-risk"));
    auto* mark = thumbnail.findChild<SymbolView*>(QStringLiteral("thumbnail-movie-mark"));
    // findChild gives null when the name or the type does not match, so this stops the test before
    // the pointers are used.
    ASSERT_TRUE(progress && placeholder && badge && mark);

    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->symbol(), QStringLiteral("film"));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->accessibleName(), QStringLiteral("Video file"));
    EXPECT_EQ(mark->toolTip(), QStringLiteral("Video file"));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(mark)->state().invisible);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(placeholder)->state().invisible); // decorative

    item->setLoadState(LoadState::loading());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(placeholder->isVisible());

    item->setLoadState(LoadState::ready());
    // Taken before the snapshot arrives, to show below that the badge appearing does not move the
    // mark.
    const QRect markPlace = mark->geometry();
    item->setSnapshot(snapshotOf(MetadataCategory::location));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->risk(), PrivacyRisk::high);
    EXPECT_TRUE(badge->isCompact());
    // QRect's bottomRight is the last pixel inside: in a widget 96 wide that is 95, and an inset
    // of 5 puts the badge's corner at (90, 90).
    EXPECT_EQ(badge->geometry().bottomRight(), QPoint(96 - 1 - 5, 96 - 1 - 5));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(mark->geometry(), markPlace);
    EXPECT_EQ(mark->geometry().topLeft(), QPoint(4, 4));

    item->setThumbnail(picture());
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(thumbnail.currentLayers().picture, Picture::thumbnail);
    // Grabbing renders the widget, so its painting runs here with a real picture set.
    EXPECT_FALSE(thumbnail.grab().isNull());
}
