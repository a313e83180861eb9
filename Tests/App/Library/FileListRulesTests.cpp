// The file list's decisions as plain functions: rows, their order, captions and the keys.

#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/LibraryTile.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/App/Library/MediaItemRow.h"

#include "App/AppTestSupport.h"
#include "Support/Support.h"

#include "Moltra/Platform/Unicode.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Column = MacTableView::Column;
using Status = KelvoOutcome::Status;
using LoadState = MediaItem::LoadState;

// Given to snapshotWith(), it is what makes a snapshot count as located in the cases below.
const GeoCoordinate kMunich{48.1, 11.5, {}};

KelvoOutcome outcome(Status status) {
    KelvoOutcome result;
    result.status = std::move(status);
    return result;
}

} // namespace

// What a file shows before, while and after it is read: only what is known. A file not read yet
// (or whose reading failed) has no verdict: no risk badge, count, format or method, in the row,
// on the tile or on its thumbnail.
TEST(FileListDecisions, RowTileAndBadgeOfAnItemReadingReadFailedAndCleaned) {
    // Sizes, digit grouping and the wording of captions are compared as text, so the locale is
    // fixed instead of taken from the machine.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString onDisk = folder.filePath(QStringLiteral("IMG_0001.jpg"));
    // 2048 bytes, shown as "2 KB". Cases with a snapshot set 3000 bytes instead, shown as "3 KB",
    // so a cell tells which of the two sizes it came from.
    ASSERT_TRUE(writeFile(onDisk, QByteArray(2048, 'x')));
    const QString reason = QStringLiteral("\u201CPhotos\u201D is a folder. Moltra adds files, not folders: add the "
                                          "files inside it instead.");
    // Three fields, the last one protected: Reveals shows 2 and the tile says "2 fields", while
    // the coordinate adds "located" and the badge is high.
    MetadataSnapshot read = snapshotWith({field("exif.gps", Category::location), field("exif.make", Category::device),
                                          field("tiff.orientation", Category::other, true)},
                                         kMunich);
    read.kind = ContainerKind::jpeg;
    read.capability = RemovalCapability::lossless;
    // What is left once the location is gone: one device field, so Reveals drops to 1 and the
    // badge from high to medium.
    MetadataSnapshot after = snapshotWith({field("exif.make", Category::device)});
    after.kind = ContainerKind::jpeg;
    after.capability = RemovalCapability::lossless;

    using State = MediaItemRow::State;
    using Color = Theme::Color;
    // First what is put into the item (path, load state, snapshot, outcome), then what the row,
    // the tile and the thumbnail must each make of it. An unset optional means that part of the
    // item is not touched.
    struct Case {
        const char* name;
        QString path;
        LoadState load;
        std::optional<MetadataSnapshot> snapshot;
        std::optional<Status> outcome;
        // The row and its cells: risk, reveals, format, size, method, status; the status detail.
        State state;
        QStringList cells;
        QString detail;
        bool red;
        // The tile's caption and accessible name (after the name); the thumbnail's badge.
        LibraryTile::Caption caption;
        // Only the ending is listed, with its leading comma; the item's display name is put before
        // it when compared.
        QString accessibility;
        std::optional<PrivacyRisk> badge;
    };
    const Case cases[] = {
        {"reading: its size on disk and \"Reading\u2026\", nothing else",
         onDisk,
         LoadState::loading(),
         {},
         {},
         State::reading,
         {"", "", "", "2 KB", "", "Reading\u2026"},
         "",
         false,
         {"Reading\u2026", Color::secondary},
         ", reading",
         std::nullopt},
        {"not started, no file on disk: no size either",
         folder.filePath("gone.jpg"),
         LoadState::idle(),
         {},
         {},
         State::reading,
         {"", "", "", "", "", "Reading\u2026"},
         "",
         false,
         {"Reading\u2026", Color::secondary},
         ", reading",
         std::nullopt},
        {"read: protected fields count in the risk, not in Reveals",
         onDisk,
         LoadState::ready(),
         read,
         {},
         State::read,
         {"Identifying", "2", "JPEG", "3 KB", "Lossless", ""},
         "",
         false,
         {"2 fields \u00B7 located", Color::secondary},
         ", 2 metadata fields, includes location",
         PrivacyRisk::high},
        {"reading failed: \"Failed\" in red, the reason beside it",
         folder.path(),
         LoadState::failed(reason),
         {},
         {},
         State::failed,
         {"", "", "", "", "", "Failed"},
         reason,
         true,
         {"Failed", Color::red},
         ", failed",
         std::nullopt},
        {"cleaned: the cleaned file's verdict and the outcome",
         onDisk,
         LoadState::ready(),
         after,
         Status::cleaned(),
         State::read,
         {"Revealing", "1", "JPEG", "3 KB", "Lossless", "Cleaned"},
         "",
         false,
         {"1 field", Color::secondary},
         ", 1 metadata field",
         PrivacyRisk::medium},
        {"a failed run over a file never read: the outcome's reason",
         onDisk,
         LoadState::failed(reason),
         {},
         Status::failed("The disk is full."),
         State::failed,
         {"", "", "", "2 KB", "", "Failed"},
         "The disk is full.",
         true,
         {"Failed", Color::red},
         ", failed",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so the item is the only one in the model and row 0 below is
        // its row.
        ModelHarness h;
        const auto item = h.add({MediaSource::file(QUrl::fromLocalFile(c.path))}).value(0);
        ASSERT_TRUE(h.settle()); // the harness cannot read: the state is the case's from here on
        // The size on disk comes from the model's look-up after the add.
        if (QFileInfo(c.path).isFile()) {
            // The look-up finishes on its own time. Waiting for it gives the cases without a
            // snapshot their "2 KB", and keeps it from arriving after the 3000 bytes set below. A
            // folder or a missing path is not waited for, since its size stays blank.
            ASSERT_TRUE(QTest::qWaitFor([&item] { return item->byteCount() > 0; }));
        }
        item->setLoadState(c.load);
        if (c.snapshot) {
            // Stands in for a finished read: snapshot, kind and size are set together, as the
            // cells for format, size and method need all three.
            item->setSnapshot(c.snapshot);
            item->setKind(ContainerKind::jpeg);
            item->setByteCount(3000);
        }
        if (c.outcome)
            item->setOutcome(outcome(*c.outcome));

        // Taken after the last change to the item, as is the list model below, so both describe
        // its final state.
        const MediaItemRow row = MediaItemRow::make(*item);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.isFailure, c.red);
        EXPECT_EQ(row.statusDetail, c.detail);
        MediaItemListModel rows(h.model);
        QStringList cells;
        // The same order as the cells in the table of cases; change both together.
        for (const Column column :
             {Column::risk, Column::reveals, Column::format, Column::size, Column::method, Column::status})
            cells.append(rows.index(0, int(column)).data().toString());
        EXPECT_EQ(cells, c.cells);
        // No badge is drawn without a verdict.
        EXPECT_EQ(rows.index(0, int(Column::risk)).data(MediaItemListModel::RiskRole).isValid(), row.isRead());
        EXPECT_EQ(rows.index(0, int(Column::method)).data(MediaItemListModel::CapabilityRole).isValid(), row.isRead());
        // Why, on the status and with the name, for the pointer and for assistive technology.
        const QString shownDetail = c.detail.isEmpty() ? QString() : moltra::displayText(c.detail);
        // The same detail is attached to the status and to the name, and is empty when there is
        // nothing to explain.
        EXPECT_EQ(rows.index(0, int(Column::status)).data(Qt::AccessibleDescriptionRole).toString(), shownDetail);
        EXPECT_EQ(rows.index(0, int(Column::name)).data(Qt::AccessibleDescriptionRole).toString(), shownDetail);
        EXPECT_EQ(rows.index(0, int(Column::status)).data(Qt::ToolTipRole).isValid(), !c.detail.isEmpty());
        if (!c.detail.isEmpty()) {
            // Only the first eight characters are looked for, here the quoted word Photos with its
            // quotation marks, or "The disk", so the tooltip may lay out the rest in its own way.
            EXPECT_TRUE(rows.index(0, int(Column::name)).data(Qt::ToolTipRole).toString().contains(c.detail.left(8)));
        }
        EXPECT_EQ(rows.index(0, int(Column::status)).data(Qt::ForegroundRole).isValid(), c.red);

        EXPECT_EQ(LibraryTile::captionOf(*item), c.caption);
        EXPECT_EQ(LibraryTile::accessibilityText(*item), moltra::displayText(item->displayName()) + c.accessibility);
        // The tile's description begins with the load's reason whenever loading failed. That
        // includes the last case, where the row's detail is the outcome's "The disk is full."
        // instead.
        EXPECT_EQ(LibraryTile::accessibleDescription(*item).startsWith(moltra::displayText(reason)),
                  c.state == State::failed && c.load.kind == LoadState::Kind::failed);
        EXPECT_EQ(ItemThumbnail::layers(*item).risk, c.badge);
        item->setLoadState(LoadState::idle()); // the harness waits for loads to end
    }
}

namespace {

// A row named by a label, with the values a case sorts by: R("a").risk(PrivacyRisk::high).
struct R {
    // The id is computed from the label, so equal labels give equal ids and the labels within one
    // case must differ. Name, format and method start out the same for each row, so that only what
    // a case sets can order it.
    explicit R(const char* name_) : label(name_) {
        row.id = QUuid::createUuidV5(QUuid(), QString::fromLatin1(name_));
        row.state = MediaItemRow::State::read;
        row.name = QStringLiteral("same");
        row.kind = QStringLiteral("JPEG");
        row.capability = RemovalCapability::lossless;
    }
    // Each setter assigns, then returns the row itself after the comma, so that calls can be
    // chained inside a list of rows.
    R& name(const QString& v) { return row.name = v, *this; }
    R& kind(const QString& v) { return row.kind = v, *this; }
    R& size(qint64 v) { return row.byteCount = v, *this; }
    R& risk(PrivacyRisk v) { return row.risk = v, *this; }
    R& method(RemovalCapability v) { return row.capability = v, *this; }
    R& status(const QString& v) { return row.status = v, *this; }
    // Changes the state alone. The lossless method from the constructor stays in the row, so
    // sorting has to look at the state to treat the row as having no verdict.
    R& unread() { return row.state = MediaItemRow::State::reading, *this; }

    // Points at the caller's text without copying it, so it must be a string literal or outlive
    // the row.
    const char* label;
    MediaItemRow row;
};

// Sorts the bare rows, then turns their ids back into labels, so that a failure prints readable
// names in the order they came out.
QStringList sortedLabels(const QList<R>& rows, const MacTableView::SortOrder& order) {
    QList<MediaItemRow> input;
    QHash<QUuid, QString> labels;
    for (const R& r : rows) {
        input.append(r.row);
        labels.insert(r.row.id, QString::fromLatin1(r.label));
    }
    QStringList out;
    for (const MediaItemRow& row : MacTableView::sortRows(input, order))
        out.append(labels.value(row.id));
    return out;
}

} // namespace

TEST(MacTableView, SortRowsByEachKindOfComparison) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    using P = PrivacyRisk;
    using C = RemovalCapability;
    struct Case {
        const char* name;
        QList<R> rows;
        // Comparators in order of priority, each a column and whether it ascends; a later one
        // counts only where the earlier ones tie.
        MacTableView::SortOrder order;
        QStringList expected;
    };
    // Two cases hang on how text is encoded. In UTF-16, U+1D400 starts with the unit D835, which
    // is below FF21, so comparing units would put "math" before "fullwidth"; comparing scalars
    // does not. U+00E9 decomposes to "e" and U+0301, so the two spellings tie on name, and the
    // sizes 1 and 2 put "combining" first although it was given second.
    const Case cases[] = {
        {"risk by raw value, not by badge text (Clean, Identifying, Minor, Revealing)",
         {R("high").risk(P::high), R("none").risk(P::none), R("medium").risk(P::medium), R("low").risk(P::low)},
         {{Column::risk, true}},
         {"none", "low", "medium", "high"}},
        {"files not read yet have no risk, count or method: they come before every verdict",
         {R("high").risk(P::high), R("unread").unread(), R("none").risk(P::none)},
         {{Column::risk, true}},
         {"unread", "none", "high"}},
        {"risk descending",
         {R("low").risk(P::low), R("high").risk(P::high), R("none").risk(P::none)},
         {{Column::risk, false}},
         {"high", "low", "none"}},
        {"method by title text: Lossless, Protected, Re-encoded, Rebuilt, Unsupported",
         {R("unsupported").method(C::unsupported), R("rebuilt").method(C::rebuilt),
          R("reencode").method(C::reencodeOnly), R("protected").method(C::protectedFormat),
          R("lossless").method(C::lossless)},
         {{Column::method, true}},
         {"lossless", "protected", "reencode", "rebuilt", "unsupported"}},
        {"name by scalar value: U+FF21 before U+1D400, which UTF-16 units would swap",
         {R("math").name("\U0001D400"), R("fullwidth").name("\uFF21"), R("ascii").name("A")},
         {{Column::name, true}},
         {"ascii", "fullwidth", "math"}},
        {"name case-sensitively, not by locale: \"B\" before \"a\"",
         {R("a").name("a.jpg"), R("B").name("B.jpg")},
         {{Column::name, true}},
         {"B", "a"}},
        {"canonically equivalent names are equal, so the next comparator decides",
         {R("precomposed").name("\u00E9.jpg").size(2), R("combining").name("e\u0301.jpg").size(1)},
         {{Column::name, true}, {Column::size, true}},
         {"combining", "precomposed"}},
        {"format by numeric, case-insensitive collation",
         {R("10").kind("IMG_10"), R("9").kind("IMG_9"), R("b").kind("b"), R("A").kind("A")},
         {{Column::format, true}},
         {"A", "b", "9", "10"}},
        {"status by the same collation",
         {R("10").status("IMG_10"), R("9").status("img_9"), R("empty").status("")},
         {{Column::status, true}},
         {"empty", "9", "10"}},
        {"rows equal under every comparator keep their order",
         {R("first"), R("second"), R("third")},
         {{Column::name, true}},
         {"first", "second", "third"}},
        {"the second comparator breaks the first one's ties",
         {R("big").size(9).risk(P::high), R("small").size(1).risk(P::high), R("low").risk(P::low)},
         {{Column::risk, false}, {Column::size, true}},
         {"small", "big", "low"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sortedLabels(c.rows, c.order), c.expected);
    }
}

// Names are compared without decomposing where that cannot change the answer: checked against
// the scalars of both decompositions on names drawn from parts that decompose, combine, or lie
// beyond U+FFFF.
TEST(MacTableView, NameOrderIsTheScalarOrderOfTheDecompositionsOnRandomNames) {
    // Chosen to collide: U+00C5 and U+212B have the same decomposition, U+1E69 splits into a
    // letter and two marks, and U+AC00 into two Hangul letters. U+0323 sorts before U+0301 in
    // canonical order, so names that hold them the other way round must be reordered before they
    // compare equal.
    const QStringList parts{"a",          "B",      "e",      "_",      "1",      "\u00E9",
                            "e\u0301",    "\u0323", "\u0301", "\u00C5", "\u212B", "\uFF21",
                            "\U0001D400", "\u1E69", "\uAC00", "\u00BF", ".jpg"};
    // A fixed seed gives the same 400 names on each run, so a failure can be repeated; only the
    // ids differ.
    std::mt19937 random(7);
    QList<MediaItemRow> rows;
    for (int i = 0; i < 400; ++i) {
        MediaItemRow row;
        row.id = QUuid::createUuid();
        // From 0 to 4 parts. Empty names can occur, and so can a name that starts with a combining
        // mark.
        const int length = int(random() % 5);
        for (int k = 0; k < length; ++k)
            row.name += parts[int(random() % parts.size())];
        rows.append(row);
    }
    QList<MediaItemRow> expected = rows;
    // The rule in its plainest form, decomposing both names at each comparison. The sort is
    // stable, so names with equal decompositions keep the order they were drawn in, and sortRows()
    // must do the same.
    std::stable_sort(expected.begin(), expected.end(), [](const MediaItemRow& a, const MediaItemRow& b) {
        return Unicode::scalars(Unicode::canonicalDecomposition(a.name))
               < Unicode::scalars(Unicode::canonicalDecomposition(b.name));
    });
    const QList<MediaItemRow> sorted = MacTableView::sortRows(rows, {{Column::name, true}});
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(sorted.size(), expected.size());
    // Ids are compared, not names, so two rows with equal names that changed places also fail.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i].id, expected[i].id)
            << i << " " << sorted[i].name.toStdString() << " / " << expected[i].name.toStdString();
}

TEST(MacTableView, HeaderClicksMoveTheirColumnFirstAndASecondClickFlipsIt) {
    using Order = MacTableView::SortOrder;
    Order order = MacTableView::defaultSortOrder();
    EXPECT_EQ(order, (Order{{Column::name, true}}));
    // A column not sorted by so far goes to the front, ascending, and the former first one stays
    // behind it to break ties.
    order = MacTableView::clickedHeader(order, Column::risk);
    EXPECT_EQ(order, (Order{{Column::risk, true}, {Column::name, true}}));
    // The column is already first, so the click only turns its direction round; nothing moves.
    order = MacTableView::clickedHeader(order, Column::risk);
    EXPECT_EQ(order, (Order{{Column::risk, false}, {Column::name, true}}));
    // Name comes back to the front without being listed twice, and risk keeps its descending
    // direction behind it.
    order = MacTableView::clickedHeader(order, Column::name);
    EXPECT_EQ(order, (Order{{Column::name, true}, {Column::risk, false}}));
}

TEST(MacTableView, InspectedItemAndMenuTargetsFollowScreenOrderNeverTheSetsOrder) {
    // The last one is in the library but not on screen, like an item that a search filters out.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), hidden = QUuid::createUuid();
    const QList<QUuid> screen{c, b, a}; // sorted so that the list's order differs
    const QList<QUuid> items{a, b, c, hidden};

    // With nothing selected, nothing is inspected, whatever was inspected before.
    EXPECT_EQ(MacTableView::inspectedAfterSelection({}, a, screen, items), std::nullopt);
    // The inspected item is still selected, so it stays, although b stands above it on screen.
    EXPECT_EQ(MacTableView::inspectedAfterSelection({a, b}, a, screen, items), a);
    // The inspected item has left the selection, so the topmost selected one takes over: the
    // screen reads c, b, a, which makes it b.
    EXPECT_EQ(MacTableView::inspectedAfterSelection({a, b}, c, screen, items), b);
    EXPECT_EQ(MacTableView::inspectedAfterSelection({a, b}, std::nullopt, screen, items), b);
    // No selected item is on screen, so the full list decides.
    EXPECT_EQ(MacTableView::inspectedAfterSelection({hidden}, a, screen, items), hidden);

    EXPECT_EQ(MacTableView::menuTargets(std::nullopt, {a, b}, screen), QList<QUuid>{});
    // A click outside the selection acts on the clicked item alone.
    EXPECT_EQ(MacTableView::menuTargets(c, {a, b}, screen), QList<QUuid>{c});
    // A click inside the selection acts on all of it: the clicked item comes first, even though b
    // is above it, and the one not on screen comes last but is not dropped.
    EXPECT_EQ(MacTableView::menuTargets(a, {a, b, hidden}, screen), (QList<QUuid>{a, b, hidden}));
}

TEST(LibraryTile, CaptionAndAccessibilityTextPerSnapshot) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    ModelHarness h;
    QList<MetadataField> many;
    // Enough fields to need a thousands separator, which both the caption and the accessible text
    // must show.
    for (int i = 0; i < 1234; ++i)
        many.append(field(QStringLiteral("f%1").arg(i), Category::other));
    struct Case {
        std::optional<MetadataSnapshot> snapshot;
        QString caption;
        QString accessibility; // after the name
    };
    // Without a snapshot the caption is a single space, not an empty string. In the second case
    // four fields count as three, because the protected one is left out. In the fourth the only
    // field is protected, so the caption is "clean", yet the coordinate still makes the accessible
    // text say that a location is included.
    const Case cases[] = {
        {{}, " ", ", reading"},
        {snapshotWith({field("a", Category::device), field("b", Category::location), field("c", Category::other),
                       field("p", Category::other, true)},
                      kMunich),
         "3 fields \u00B7 located", ", 3 metadata fields, includes location"},
        {snapshotWith({field("a", Category::device)}), "1 field", ", 1 metadata field"},
        {snapshotWith({field("p", Category::location, true)}, kMunich), "clean",
         ", 0 metadata fields, includes location"},
        {snapshotWith({}), "clean", ", 0 metadata fields"},
        {snapshotWith(many), "1,234 fields", ", 1,234 metadata fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        // Numbered by how many items there are already, x0.jpg, x1.jpg and so on, so each case
        // adds a file with a name of its own.
        const auto item = h.add(QStringLiteral("x%1.jpg").arg(h.model.items().size()), c.snapshot);
        EXPECT_EQ(LibraryTile::caption(item->snapshot()), c.caption);
        EXPECT_EQ(LibraryTile::accessibilityText(*item), moltra::displayText(item->displayName()) + c.accessibility);
    }
}

TEST(LibraryGridView, SelectAllKeySelectsTheVisibleItemsAndShiftSelectsNone) {
    ModelHarness h;
    const auto beach = h.add("beach.jpg");
    const auto boat = h.add("boat.jpg");
    const auto desk = h.add("desk.png");
    // Leaves beach.jpg and boat.jpg visible and hides desk.png, whose name has no "b".
    h.model.setSearchText("b");
    QSignalSpy selectionChanged(&h.model, &AppModel::selectionChanged);

    struct Case {
        const char* name;
        QKeyCombination key;
        QSet<QUuid> before;
        // What the handler returns; when it is false, the selection must be left as it was and no
        // signal sent.
        bool handled;
        QSet<QUuid> after;
        // The underscore is needed because Qt defines "signals" as a macro.
        qsizetype signals_;
    };
    const QSet<QUuid> visible{beach->id(), boat->id()};
    const Case cases[] = {
        {"Ctrl+A under a filter: the visible items only, hidden ones lose theirs",
         Qt::CTRL | Qt::Key_A,
         {desk->id()},
         true,
         visible,
         1},
        {"Ctrl+A again: an equal set is not notified", Qt::CTRL | Qt::Key_A, visible, true, visible, 0},
        {"Alt is ignored", Qt::CTRL | Qt::ALT | Qt::Key_A, {}, true, visible, 1},
        {"Ctrl+Shift+A: none", Qt::CTRL | Qt::SHIFT | Qt::Key_A, visible, true, {}, 1},
        {"Ctrl+Shift+A on an empty selection still notifies", Qt::CTRL | Qt::SHIFT | Qt::Key_A, {}, true, {}, 1},
        {"\"a\" alone is not handled", QKeyCombination(Qt::Key_A), {desk->id()}, false, {desk->id()}, 0},
        {"nor Shift+A", Qt::SHIFT | Qt::Key_A, {desk->id()}, false, {desk->id()}, 0},
        {"nor Ctrl with another letter", Qt::CTRL | Qt::Key_B, {desk->id()}, false, {desk->id()}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.model.setSelection(c.before);
        // Setting up the selection can itself send the signal, so the count starts again just
        // before the key.
        selectionChanged.clear();
        EXPECT_EQ(LibraryGridView::handleSelectAllKey(h.model, c.key), c.handled);
        EXPECT_EQ(h.model.selection(), c.after);
        // The count catches what the resulting set cannot show: a second Ctrl+A ends with the same
        // selection as the first, but must send 0 signals instead of 1.
        EXPECT_EQ(selectionChanged.count(), c.signals_);
    }
}
