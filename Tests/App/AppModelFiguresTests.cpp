/*
 * Drives a model through long random sequences of edits and compares the figures it answers with a
 * recount from its items, selection, search text and plan. Each step draws one kind of edit and
 * makes it through the model or straight on an item; the recount then only reads. One generator
 * per seed makes the draws, so the seed and step printed with a failure lead back to the same
 * kinds of edits, though item identifiers differ from run to run.
 */
#include "Moltra/App/AppModel.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Platform/Unicode.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace moltra;
using namespace moltra::test_support;

namespace moltra {
// GoogleTest finds this through the argument's namespace, so it has to stand in moltra; a failed
// comparison of category counts then prints names and numbers.
void PrintTo(const DerivedFigures::CategoryCount& count, std::ostream* out) {
    *out << rawValue(count.category).toStdString() << ": " << count.count;
}
} // namespace moltra

namespace {

using Category = MetadataCategory;

// What every query answers, recounted the plain way: a walk over every item and every field.
void expectFiguresMatchARecount(const AppModel& model) {
    const KelvoPlan& plan = model.plan();
    // The rule is given the whole field list beside the field, because whether a maker note goes
    // depends on the other fields read from it.
    const auto removesAny = [&plan](const MetadataSnapshot& snapshot) {
        return std::any_of(snapshot.fields.begin(), snapshot.fields.end(), [&](const MetadataField& field) {
            return plan_rule::removesField(field, snapshot.fields, plan.categories, plan.fieldOverrides);
        });
    };
    QList<std::shared_ptr<MediaItem>> cleanable;
    qint64 removable = 0, located = 0, visible = 0, selected = 0, pdfs = 0;
    for (const std::shared_ptr<MediaItem>& item : model.items()) {
        const std::optional<MetadataSnapshot>& snapshot = item->snapshot();
        // An empty selection targets every item, while one that matches nothing held targets none.
        const bool target = model.selection().isEmpty() || model.selection().contains(item->id());
        // An unread item counts as cleanable whatever the plan says; a read one needs at least one
        // field that the plan removes.
        if (target && (!snapshot || removesAny(*snapshot))) {
            cleanable.append(item);
            pdfs += item->kind() == ContainerKind::pdf;
        }
        // These two ignore selection and plan: an unprotected field counts as removable even if
        // the plan keeps it, and an unread item adds nothing.
        if (snapshot) {
            removable += std::count_if(snapshot->fields.begin(), snapshot->fields.end(),
                                       [](const MetadataField& field) { return !field.isProtected; });
            located += snapshot->coordinate.has_value();
        }
        visible +=
            model.searchText().isEmpty() || Unicode::containsIgnoringCase(item->displayName(), model.searchText());
        selected += model.selection().contains(item->id());
    }
    // Compares pointers in order, so the model must answer in list order and name an item held
    // twice two times.
    EXPECT_EQ(model.cleanableItems(), cleanable);
    EXPECT_EQ(model.cleanableItemCount(), cleanable.size());
    EXPECT_EQ(model.categoryCounts(), CleanSheet::categoryCounts(CleanSheet::fieldsToRemove(cleanable, plan)));
    const DerivedFigures::Cleanable figures = model.cleanableFigures();
    EXPECT_EQ(figures.rawFiles, CleanSheet::rawCount(cleanable));
    // CleanSheet answers only yes or no here, so the model's number is checked just for being
    // above zero.
    EXPECT_EQ(figures.reencodeOnly > 0, CleanSheet::offersReencoding(cleanable));
    EXPECT_EQ(figures.pdfs, pdfs);
    EXPECT_EQ(model.removableFieldCount(), removable);
    EXPECT_EQ(model.locatedItemCount(), located);
    EXPECT_EQ(model.visibleItemCount(), visible);
    EXPECT_EQ(model.selectedItemCount(), selected);
}

// A random snapshot from a small pool of fields, so that files share identifiers; "gif.comment" and
// "png.text.Comment" come in two categories each, as such a comment is identity or other by its text,
// and a maker note goes or stays with the owner's name and serial number read from it.
MetadataSnapshot randomSnapshot(std::mt19937& random) {
    struct Entry {
        QString identifier;
        Category category;
        bool makerNote = false;
    };
    static const QList<Entry> pool = {
        {"exif.makernote", Category::device, true},
        {"makernote.Canon.0009", Category::identity, true},
        {"makernote.Canon.000C", Category::identity, true},
        {"exif.gps.lat", Category::location},
        {"exif.gps.lon", Category::location},
        {"exif.make", Category::device},
        {"exif.model", Category::device},
        {"exif.date", Category::timestamps},
        {"xmp.dc:creator", Category::identity},
        {"exif.software", Category::software},
        {"exif.ifd1.payload", Category::thumbnail},
        {"icc.profile", Category::colorProfile},
        {"jpeg.app9", Category::other},
        {"gif.comment", Category::identity},
        {"gif.comment", Category::other},
        {"png.text.Comment", Category::other},
        {"png.text.Comment", Category::identity},
    };
    const QList<RemovalCapability> capabilities = allCases<RemovalCapability>();
    MetadataSnapshot snapshot;
    const int fields = std::uniform_int_distribution<int>(0, 7)(random);
    // Draws with replacement, so a snapshot may be empty or hold one identifier twice, even in two
    // categories.
    for (int i = 0; i < fields; ++i) {
        const Entry& entry = pool[std::uniform_int_distribution<int>(0, pool.size() - 1)(random)];
        MetadataField added = field(entry.identifier, entry.category, random() % 7 == 0);
        if (entry.makerNote)
            added.block = MetadataBlockKind::makerNote;
        snapshot.fields.append(added);
    }
    // Set independently of the GPS fields drawn above, so the located count cannot be had by
    // counting location fields.
    if (random() % 3 == 0)
        snapshot.coordinate = GeoCoordinate{48.1, 11.5, {}};
    snapshot.capability = capabilities[std::uniform_int_distribution<int>(0, capabilities.size() - 1)(random)];
    return snapshot;
}

// The list must not be empty, or the upper bound would be -1. The result refers into the list, so
// a temporary list serves only within the calling expression.
template <typename T>
const T& pick(std::mt19937& random, const QList<T>& list) {
    return list[std::uniform_int_distribution<int>(0, list.size() - 1)(random)];
}

} // namespace

// Loads, run outcomes, removals, renames, selections, filters and plan edits in a random order: after
// every step the kept figures equal the plain recount.
TEST(AppModelFigures, EveryStepOfARandomSequenceKeepsTheFiguresOfAPlainRecount) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ModelHarness h;
        AppModel& model = h.model;
        std::mt19937 random(seed);
        int named = 0;
        const QList<ContainerKind> kinds = {ContainerKind::jpeg, ContainerKind::pdf, ContainerKind::raw,
                                            ContainerKind::unknown};
        const QList<QString> filters = {"", "1", "IMG", "a"};
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            const QList<std::shared_ptr<MediaItem>> items = model.items();
            const auto anyItem = [&] { return pick(random, items); };
            // An empty list forces an add, which is why the other cases may draw an item or call
            // first() unchecked.
            switch (items.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, 13)(random)) {
            case 0: { // files added
                QList<MediaSource> sources;
                // The number in the name keeps rising, so an added file never repeats the path of
                // an earlier one.
                for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n)
                    sources.append(
                        MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/IMG_%1.jpg").arg(++named))));
                model.addSources(sources);
                break;
            }
            case 1:
            case 2: // a load ends
                anyItem()->setSnapshot(randomSnapshot(random));
                break;
            case 3: { // a run's outcome: the cleaned file's snapshot, without what the plan removed
                const std::shared_ptr<MediaItem> item = anyItem();
                if (!item->snapshot())
                    break;
                MetadataSnapshot after = *item->snapshot();
                // Edits a copy: the item keeps its full snapshot until setSnapshot puts the
                // reduced one in its place.
                after.fields.removeIf([&](const MetadataField& field) { return model.willRemove(field); });
                item->setOutcome(KelvoOutcome{});
                item->setSnapshot(after);
                break;
            }
            case 4:
                // Changes the kind alone, so the raw and PDF figures must follow without a new
                // snapshot.
                anyItem()->setKind(pick(random, kinds));
                break;
            case 5: { // removals, the identifier of a file no longer held among them
                QSet<QUuid> ids{QUuid::createUuid()};
                for (const std::shared_ptr<MediaItem>& item : items)
                    if (random() % 4 == 0)
                        ids.insert(item->id());
                model.removeItems(ids);
                break;
            }
            case 6: {
                QSet<QUuid> ids;
                for (const std::shared_ptr<MediaItem>& item : items)
                    if (random() % 3 == 0)
                        ids.insert(item->id());
                if (random() % 5 == 0)
                    ids.insert(QUuid::createUuid()); // matches nothing held
                // The set may come out empty, which makes the whole list the target again.
                model.setSelection(ids);
                break;
            }
            case 7:
                random() % 4 == 0 ? model.clearSelection() : model.toggleSelection(anyItem()->id());
                break;
            case 8:
                model.setPreset(pick(random, allCases<KelvoPlan::Preset>()));
                break;
            case 9:
                model.setCategory(pick(random, allCases<Category>()), random() % 2 == 0);
                break;
            case 10: { // an override from the inspector, on a field of some file
                const std::shared_ptr<MediaItem> item = anyItem();
                if (item->snapshot() && !item->snapshot()->fields.isEmpty())
                    model.setField(pick(random, item->snapshot()->fields), random() % 2 == 0);
                break;
            }
            case 11:
                model.setSearchText(pick(random, filters));
                break;
            case 12:
                // Moves an item across the filters: "IMG_1.jpg" matches "1" and "IMG" but not "a",
                // and "a.jpg" the reverse.
                anyItem()->setDisplayName(random() % 2 ? QStringLiteral("a.jpg") : QStringLiteral("IMG_1.jpg"));
                break;
            case 13: { // the whole list replaced: reversed, one item held twice, or nothing
                // With items A, B, C this gives C, B, A, A: the reversed list ends in the first
                // item, which is then appended once more and has to count twice.
                QList<std::shared_ptr<MediaItem>> next(items.rbegin(), items.rend());
                next.append(items.first());
                model.setItems(random() % 10 == 0 ? QList<std::shared_ptr<MediaItem>>() : next);
                break;
            }
            }
            // Asked with no turn of the event loop since the edit, so the figures must be right
            // before the queued derivedChanged arrives.
            expectFiguresMatchARecount(model);
            // Ends the whole test, remaining seeds included, so that one wrong figure is not
            // reported again at each later step.
            if (testing::Test::HasFailure())
                return;
        }
    }
}
