// Sections and field rows in the pane: what they say to assistive technology, how they edit the
// shared plan, the search, the keyboard, and a file with a hostile number of fields.

#include "InspectorTestSupport.h"
#include "Moltra/App/Components/SymbolButton.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/Inspector/MetadataSearchField.h"
#include "Moltra/Platform/Limits.h"
#include "Support/Support.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

using namespace moltra;
using namespace moltra::test_support;
using C = MetadataCategory;

namespace {

// Goes through the accessibility interface that assistive technology uses, not the widget's own
// properties, so a test sees what is really reported. A widget without an interface yields a
// placeholder text, which fails the comparison readably instead of dereferencing null.
QString accessible(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
    return reader ? reader->text(text) : QStringLiteral("<no interface>");
}

// Two removable location fields and one protected field, so a single snapshot gives a section with
// a choice to make and a section with none. The last argument marks the orientation as protected.
MetadataSnapshot locationAndOrientation() {
    return snapshotWith({
        fieldOf("gps.lat", "GPS Latitude", "51.500733", C::location),
        fieldOf("gps.lon", "GPS Longitude", "-0.124625", C::location),
        fieldOf("tiff.orientation", "Orientation", "Top-left", C::other, true),
    });
}

// Searches the row widgets the section holds, not its fields, so a section has to have its rows
// built before the lookup. The pointer is the live widget: tests compare it before and after a
// plan change to show that the row was not replaced.
FieldRow* rowOf(const InspectorView& view, C category, const QString& identifier) {
    for (FieldRow* row : view.section(category)->rows())
        if (row->field().identifier == identifier)
            return row;
    return nullptr;
}

} // namespace

// One field per category gives every category a section and makes each summary start with "1
// field". Location begins open and set for removal, device closed and kept, so the two sections
// cover both states of each control.
TEST(CategorySectionWidgets, NamesValuesAndIdentifiersForAssistiveTechnology) {
    ModelHarness h;
    QList<MetadataField> fields;
    for (C category : metadataCategoryDisplayOrder())
        fields.append(
            fieldOf(rawValue(category) + QStringLiteral(".f"), QStringLiteral("F"), QStringLiteral("v"), category));
    Pane pane(h.model);
    pane.view.setItem(modelItem(h, QStringLiteral("a.jpg"), snapshotWith(fields)));
    pane.settle();

    // The identifying name is built from the raw value, which is independent of the wording shown
    // to the user; the tooltip carries the category's explanation.
    for (C category : metadataCategoryDisplayOrder()) {
        const CategorySection* section = pane.view.section(category);
        EXPECT_EQ(section->chevron()->objectName(), QStringLiteral("category-disclosure-") + rawValue(category));
        EXPECT_EQ(section->chevron()->toolTip(), explanation(category));
    }
    CategorySection* location = pane.view.section(C::location);
    CategorySection* device = pane.view.section(C::device);
    // The chevron is named after what pressing it will do, so an open section says "Collapse". The
    // title button keeps the plain category name and reports the present state as its value
    // instead.
    EXPECT_EQ(location->chevron()->accessibleName(), QStringLiteral("Collapse Location"));
    EXPECT_EQ(device->chevron()->accessibleName(), QStringLiteral("Expand Device & Camera"));
    EXPECT_EQ(accessible(location->titleButton(), QAccessible::Name), QStringLiteral("Location"));
    EXPECT_EQ(accessible(location->titleButton(), QAccessible::Value), QStringLiteral("Expanded"));
    EXPECT_EQ(accessible(device->titleButton(), QAccessible::Value), QStringLiteral("Collapsed"));
    // Read aloud, the summary's dot is a comma.
    EXPECT_EQ(location->titleButton()->accessibleDescription(), QStringLiteral("1 field, removing all"));
    EXPECT_EQ(accessible(location->removalSwitch(), QAccessible::Name), QStringLiteral("Remove Location"));
    // The switch repeats the summary as its value, so someone who lands on it hears how much it
    // affects without first visiting the title.
    EXPECT_EQ(accessible(location->removalSwitch(), QAccessible::Value), QStringLiteral("1 field, removing all"));
    // The switch has to report itself as a check box, because the checked state read below is what
    // a screen reader announces for that role.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(location->removalSwitch())->role(), QAccessible::CheckBox);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(location->chevron())->role(), QAccessible::Button);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(location->removalSwitch())->state().checked);
    EXPECT_EQ(location->findChild<QLabel*>(QStringLiteral("category-summary"))->text(),
              QStringLiteral("1 field · removing all"));

    // Opening follows the chevron, and the texts follow the opening.
    QTest::mouseClick(device->chevron(), Qt::LeftButton);
    // One click has to reach three places: the view's set of open categories, the section itself
    // and the chevron's drawing. A mismatch would show a closed arrow on an open section.
    EXPECT_TRUE(pane.view.expandedCategories().contains(C::device));
    EXPECT_TRUE(device->isExpanded());
    EXPECT_TRUE(device->chevron()->isTurned());
    EXPECT_EQ(device->chevron()->accessibleName(), QStringLiteral("Collapse Device & Camera"));
    EXPECT_EQ(accessible(device->titleButton(), QAccessible::Value), QStringLiteral("Expanded"));
    // The switch changes the category, and its value follows; a screen reader's toggle does as a click.
    QTest::mouseClick(device->removalSwitch(), Qt::LeftButton);
    // Device is outside the plan until this click adds it. The accessible toggle that follows
    // takes it out again, so the second half fails if the action does nothing.
    EXPECT_TRUE(h.model.plan().categories.contains(C::device));
    EXPECT_EQ(accessible(device->removalSwitch(), QAccessible::Value), QStringLiteral("1 field, removing all"));
    // Runs the action as a screen reader would, with no mouse event involved. The plan has to
    // change too, not just the check mark, so both are checked afterwards.
    QAccessible::queryAccessibleInterface(device->removalSwitch())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(h.model.plan().categories.contains(C::device));
    EXPECT_FALSE(device->removalSwitch()->isChecked());
}

// Follows one field through the plan: removed by its category, kept by an override, then removed
// again by a preset. The same row and value widgets are watched throughout.
TEST(CategorySectionWidgets, TheFieldButtonEditsThePlanAndRowsFollowItInPlace) {
    ModelHarness h;
    Pane pane(h.model);
    pane.view.setItem(modelItem(h, QStringLiteral("a.jpg"), locationAndOrientation()));
    // The category of other fields starts closed, and the orientation row is looked up further
    // down, so the section is opened first.
    pane.view.toggleExpanded(C::other);
    pane.settle();

    FieldRow* latitude = rowOf(pane.view, C::location, "gps.lat");
    // Stops the test here if the row or its button is missing, since both are dereferenced from
    // now on.
    ASSERT_TRUE(latitude && latitude->removalButton());
    auto* value = latitude->findChild<WrappedText*>(QStringLiteral("field-value"));
    EXPECT_EQ(latitude->removalButton()->accessibleName(),
              QStringLiteral("GPS Latitude will be removed. Activate to keep it."));
    EXPECT_EQ(latitude->removalButton()->symbol(), QStringLiteral("trash.fill"));
    // Strikeout is visible only, so the value's accessible name has to say "marked for removal" in
    // words. The two are checked together in each state.
    EXPECT_TRUE(value->font().strikeOut());
    EXPECT_EQ(value->accessibleName(), QStringLiteral("51.500733, marked for removal"));

    QTest::mouseClick(latitude->removalButton(), Qt::LeftButton);
    // False in the overrides means keep. The override wins over the location category, which by
    // itself would remove the field.
    EXPECT_EQ(h.model.plan().fieldOverrides.value("gps.lat"), false);
    // One field decided by hand is enough for the plan to stop counting as a named preset.
    EXPECT_EQ(h.model.preset(), KelvoPlan::Preset::custom);
    // The same row shows the new answer: rows follow the plan without being built again.
    EXPECT_EQ(rowOf(pane.view, C::location, "gps.lat"), latitude);
    EXPECT_EQ(latitude->removalButton()->accessibleName(),
              QStringLiteral("GPS Latitude will be kept. Activate to remove it."));
    EXPECT_EQ(latitude->removalButton()->symbol(), QStringLiteral("eye.fill"));
    EXPECT_FALSE(value->font().strikeOut());
    EXPECT_EQ(value->accessibleName(), QStringLiteral("51.500733, kept"));
    CategorySection* location = pane.view.section(C::location);
    EXPECT_EQ(location->findChild<QLabel*>(QStringLiteral("category-summary"))->text(),
              QStringLiteral("2 fields · removing 1"));
    // One of the two fields is now kept, so the summary counts one removal and the switch goes
    // off: it is on only while the whole category goes.
    EXPECT_FALSE(location->removalSwitch()->isChecked());

    // A preset chosen elsewhere reaches the same rows.
    h.model.setPreset(KelvoPlan::Preset::everything);
    EXPECT_EQ(rowOf(pane.view, C::location, "gps.lat"), latitude);
    // The preset overrules the earlier choice to keep the latitude; otherwise this value would
    // stay unstruck and the switch would stay off.
    EXPECT_TRUE(value->font().strikeOut());
    EXPECT_TRUE(location->removalSwitch()->isChecked());

    // A protected row: "Kept", a named lock, and nothing to press.
    FieldRow* orientation = rowOf(pane.view, C::other, "tiff.orientation");
    ASSERT_TRUE(orientation);
    // The button is absent rather than disabled, so it is no stop for the keyboard and offers
    // nothing to a screen reader.
    EXPECT_FALSE(orientation->removalButton());
    EXPECT_EQ(orientation->findChild<QLabel*>(QStringLiteral("field-kept"))->text(), QStringLiteral("Kept"));
    EXPECT_EQ(orientation->findChild<SymbolView*>(QStringLiteral("field-lock"))->accessibleName(),
              QStringLiteral("Protected field, required to display the image"));
    EXPECT_FALSE(orientation->findChild<WrappedText*>(QStringLiteral("field-value"))->font().strikeOut());
    // The section of protected fields only has no switch.
    EXPECT_FALSE(shown(pane.view.section(C::other)->removalSwitch()));
    EXPECT_EQ(pane.view.section(C::other)->findChild<QLabel*>(QStringLiteral("category-summary"))->text(),
              QStringLiteral("1 field · required to display the image"));

    // Identifiers on request, under the value.
    EXPECT_FALSE(latitude->findChild<WrappedText*>(QStringLiteral("field-identifier")));
    pane.view.setShowsRawValues(true);
    // The identifier label appears under the value once raw values are on. The pane has to lay
    // itself out before the two vertical positions can be compared.
    pane.settle();
    auto* identifier = latitude->findChild<WrappedText*>(QStringLiteral("field-identifier"));
    ASSERT_TRUE(shown(identifier));
    // The label passes the identifier through displayText, so the expectation does the same
    // instead of comparing with the raw string.
    EXPECT_EQ(identifier->text(), displayText("gps.lat"));
    EXPECT_GT(identifier->y(), value->y());
}

// A query opens every section with a match; clearing it gives each section back the state the
// user left it in, including toggles made while searching.
TEST(InspectorSearch, OpensMatchingSectionsAndClearingRestoresThem) {
    // The query matches three of the four sections. Location starts open, device and timestamps
    // start closed, and identity has no match, so opening, hiding and restoring are all exercised.
    ModelHarness h;
    QList<MetadataField> fields = manyFields(C::location, 3, "GPS");
    // Neither the identifier, the label nor the value holds "gps", so this field drops out of view
    // while its section stays. It is fields[3], which the switch checks below rely on.
    fields.append(fieldOf("location.altitude", "Altitude", "12 m", C::location));
    fields += manyFields(C::identity, 2, "Artist");
    fields += manyFields(C::device, 2, "GPS Receiver");
    fields += manyFields(C::timestamps, 2, "GPS Date");
    Pane pane(h.model);
    pane.view.setItem(modelItem(h, QStringLiteral("a.jpg"), snapshotWith(fields)));
    pane.settle();
    auto* search = pane.view.findChild<MetadataSearchField*>();
    ASSERT_TRUE(shown(search)); // 10 fields

    search->lineEdit()->setFocus();
    QTest::keyClicks(search->lineEdit(), "gps");
    pane.settle();
    EXPECT_EQ(pane.view.searchText(), QStringLiteral("gps"));
    EXPECT_TRUE(shown(search->clearButton()));
    // Device and timestamps are open although they began closed, and identity is missing from the
    // list because none of its fields match.
    EXPECT_EQ(sectionStates(pane.view),
              (QList<std::pair<C, bool>>{{C::location, true}, {C::device, true}, {C::timestamps, true}}));
    // The summary counts the fields in view; the switch still acts on the whole category.
    CategorySection* location = pane.view.section(C::location);
    // Location has four fields, of which the altitude is filtered out, so the summary says three.
    EXPECT_EQ(location->findChild<QLabel*>(QStringLiteral("category-summary"))->text(),
              QStringLiteral("3 fields · removing all"));
    QTest::mouseClick(location->removalSwitch(), Qt::LeftButton);
    // The altitude is not in view, yet the switch keeps it along with the rest. A switch that
    // acted on visible rows only would leave it marked for removal.
    EXPECT_FALSE(h.model.willRemove(fields[3]));
    QTest::mouseClick(location->removalSwitch(), Qt::LeftButton);
    EXPECT_TRUE(h.model.willRemove(fields[3]));
    // While searching, a toggle changes only what returns afterwards.
    QTest::mouseClick(pane.view.section(C::location)->chevron(), Qt::LeftButton);
    // The title button toggles like the chevron. Under the query neither press changes what is
    // seen: location is noted as closed and timestamps as open for later.
    QTest::mouseClick(pane.view.section(C::timestamps)->titleButton(), Qt::LeftButton);
    EXPECT_TRUE(pane.view.section(C::location)->isExpanded());

    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    pane.settle();
    EXPECT_EQ(pane.view.searchText(), QString());
    EXPECT_FALSE(shown(search->clearButton()));
    // Location was open and toggled once, so it returns closed; timestamps was closed and toggled
    // once, so it returns open. Identity and device were not touched and return as they began,
    // open and closed.
    EXPECT_EQ(sectionStates(pane.view),
              (QList<std::pair<C, bool>>{
                  {C::location, false}, {C::identity, true}, {C::device, false}, {C::timestamps, true}}));
}

// A query typed for a file with many fields stays in force on the next file; the search field
// stays too, or nothing would be left to clear it with.
TEST(InspectorSearch, AQueryCarriedToASmallFileCanStillBeCleared) {
    // The two files share no category, so the query that matches the first finds nothing in the
    // second. Eight fields are too few to bring up the search field by themselves, as the end of
    // the test shows.
    ModelHarness h;
    const auto big = modelItem(h, QStringLiteral("big.jpg"), snapshotWith(manyFields(C::device, 9, "Lens")));
    const auto small = modelItem(h, QStringLiteral("small.jpg"), snapshotWith(manyFields(C::location, 8, "GPS")));
    Pane pane(h.model);
    pane.view.setItem(big);
    pane.view.setShowsRawValues(true);
    auto* search = pane.view.findChild<MetadataSearchField*>();
    QTest::keyClicks(search->lineEdit(), "lens");
    pane.view.setItem(small);
    pane.settle();

    // With eight fields the search field is here only because a query is still in force.
    ASSERT_TRUE(shown(search));
    EXPECT_EQ(search->text(), QStringLiteral("lens"));
    // Raw values are carried over like the query, since moving from one item straight to another
    // keeps the view state.
    EXPECT_TRUE(pane.view.showsRawValues());
    auto* title = pane.view.findChild<QLabel*>(QStringLiteral("empty-state-title"));
    ASSERT_TRUE(shown(title));
    EXPECT_EQ(title->text(), QStringLiteral("No matches"));
    // The query is shown through displayText, in the same way as text that comes from a file.
    EXPECT_EQ(pane.view.findChild<QLabel*>(QStringLiteral("empty-state-message"))->text(),
              QStringLiteral("No metadata field matches “%1”.").arg(displayText("lens")));

    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    pane.settle();
    // With the query gone the field count decides again, and eight fields hide the search field.
    // All eight rows have to come back at the same moment.
    EXPECT_FALSE(shown(search)); // 8 fields
    EXPECT_FALSE(shown(pane.view.findChild<QLabel*>(QStringLiteral("empty-state-title"))));
    EXPECT_EQ(pane.view.section(C::location)->rows().size(), 8);

    // After a pane without an item, the view state starts over.
    pane.view.setItem(nullptr);
    // Passing no item in between is what resets the view; the direct change from big to small
    // above kept it.
    pane.view.setItem(big);
    EXPECT_FALSE(pane.view.showsRawValues());
    // The set names categories, not sections present: this file has device fields only, yet
    // location and identity are in it because they are open by default.
    EXPECT_EQ(pane.view.expandedCategories(), (QSet<C>{C::location, C::identity}));
}

// Nine fields in three sections, with device closed. Its six rows therefore add no stops, and
// focus goes from its chevron straight to the raw value toggle.
TEST(InspectorKeyboard, TabVisitsSearchThenEachSectionAndSpaceTogglesEach) {
    ModelHarness h;
    QList<MetadataField> fields = manyFields(C::location, 2, "GPS");
    fields += manyFields(C::identity, 1, "Artist");
    fields += manyFields(C::device, 6, "Lens");
    const auto item = modelItem(h, QStringLiteral("a.jpg"), snapshotWith(fields));
    Pane pane(h.model);
    pane.view.setItem(item);
    pane.settle();
    const CategorySection* location = pane.view.section(C::location);
    const CategorySection* identity = pane.view.section(C::identity);
    const CategorySection* device = pane.view.section(C::device);

    QWidget* edit = pane.view.findChild<MetadataSearchField*>()->lineEdit();
    edit->setFocus();
    // Within a section the order is title, switch, chevron, then one button per row. The list is
    // put together before any key is pressed, while location and identity are open and their row
    // buttons exist.
    const QList<QWidget*> expected{
        location->titleButton(),
        location->removalSwitch(),
        location->chevron(),
        location->rows()[0]->removalButton(),
        location->rows()[1]->removalButton(),
        identity->titleButton(),
        identity->removalSwitch(),
        identity->chevron(),
        identity->rows()[0]->removalButton(),
        device->titleButton(),
        device->removalSwitch(),
        device->chevron(),
        pane.view.findChild<QWidget*>(QStringLiteral("inspector-raw-toggle")),
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The key goes to whichever widget has the focus now, so each step depends on the one
        // before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // One wrong stop would shift all that follow, so the walk ends at the first and prints its
        // index.
        ASSERT_EQ(QApplication::focusWidget(), expected[i]) << i;
    }

    // Space on each kind of control.
    QTest::keyClick(location->titleButton(), Qt::Key_Space);
    EXPECT_FALSE(location->isExpanded());
    QTest::keyClick(device->chevron(), Qt::Key_Space);
    EXPECT_TRUE(device->isExpanded());
    QTest::keyClick(device->removalSwitch(), Qt::Key_Space);
    EXPECT_TRUE(h.model.plan().categories.contains(C::device));
    // The device section was opened a few lines above; the pane settles before a key is sent to
    // one of its new rows.
    pane.settle();
    QTest::keyClick(device->rows()[0]->removalButton(), Qt::Key_Space);
    EXPECT_FALSE(h.model.willRemove(device->fields()[0]));
    // The category is in the plan and the override covers the first field alone, so its neighbour
    // is still removed.
    EXPECT_TRUE(h.model.willRemove(device->fields()[1]));
}

// A few megabytes of PNG can carry 300,000 text chunks, each a field: the open section builds a
// page of rows, the next as the pane scrolls to it, while its summary and switch cover them all.
TEST(InspectorHostileFile, AHugeSectionBuildsItsRowsAPageAtATime) {
    // All fields are copies of one, identifier included, so counting and paging must not merge
    // fields that look alike.
    ModelHarness h;
    constexpr int count = 300'000;
    QList<MetadataField> fields;
    fields.reserve(count);
    MetadataField author = fieldOf("png.Author", "Author", "Anna", C::identity);
    for (int i = 0; i < count; ++i)
        fields.append(author);
    // Set before the pane is built, because the summaries compared below group digits as in
    // "300,000".
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    Pane pane(h.model);
    pane.view.setItem(modelItem(h, QStringLiteral("hostile.png"), snapshotWith(std::move(fields))));
    pane.settle();

    const CategorySection* identity = pane.view.section(C::identity);
    // Counts the row widgets that exist under the view, whether visible or not, since the cost to
    // be limited is that of building them.
    const auto builtRows = [&] { return pane.view.findChildren<FieldRow*>().size(); };
    // Identity is open from the start, so its first page is there without any scrolling.
    EXPECT_EQ(builtRows(), limits::maxFieldRowsPerPage);
    EXPECT_EQ(identity->findChild<QLabel*>(QStringLiteral("category-summary"))->text(),
              QStringLiteral("300,000 fields · removing all"));

    // Scrolled to the end: one more page, and no more until the pane reaches it.
    pane.view.verticalScrollBar()->setValue(pane.view.verticalScrollBar()->maximum());
    // The next page may arrive through the event loop, so the test waits for it instead of
    // counting right after the scroll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return builtRows() == 2 * limits::maxFieldRowsPerPage; }));
    pane.settle();
    // The wait ends as soon as the second page exists. Counting again after the pane settles
    // catches a third page set off by the growth itself.
    EXPECT_EQ(builtRows(), 2 * limits::maxFieldRowsPerPage);

    // The switch keeps all 300,000.
    QTest::mouseClick(identity->removalSwitch(), Qt::LeftButton);
    EXPECT_FALSE(h.model.plan().categories.contains(C::identity));
    // The last field has no row yet but follows the switch, because the plan decides by field and
    // not by built row.
    EXPECT_FALSE(h.model.willRemove(identity->fields().last()));
    EXPECT_EQ(identity->findChild<QLabel*>(QStringLiteral("category-summary"))->text(),
              QStringLiteral("300,000 fields · keeping all"));
}

TEST(InspectorHostileFile, ScrollingToTheEndBuildsEveryRowOfASection) {
    ModelHarness h;
    // Two and a half pages, so three have to be built and the last is only half full. Multiplying
    // first matters: with 100 rows a page, 100 * 5 / 2 is 250, while 5 / 2 alone would round down
    // to 2 and give whole pages.
    const int count = int(limits::maxFieldRowsPerPage * 5 / 2);
    Pane pane(h.model);
    pane.view.setItem(modelItem(h, QStringLiteral("a.png"), snapshotWith(manyFields(C::location, count, "GPS"))));
    pane.settle();
    const CategorySection* location = pane.view.section(C::location);
    ASSERT_EQ(location->rows().size(), limits::maxFieldRowsPerPage);
    QScrollBar* bar = pane.view.verticalScrollBar();
    // The condition scrolls on each poll, because every added page raises the maximum and leaves
    // the bar short of the new end. A single jump would bring one more page and then stall.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bar->setValue(bar->maximum());
        return location->rows().size() == count;
    }));
    pane.settle();
    EXPECT_EQ(location->rows().size(), count);
    // The count alone could hide a row that was skipped and another that was doubled; the last row
    // also has to show the last field.
    EXPECT_EQ(location->rows().last()->field(), location->fields().last());
}

// The owner's name and the serial number a maker note holds are fields of their own, shown under
// identity and found by value, though the note itself is one opaque field under device.
TEST(InspectorSearch, FindsTheMakerNotesOwnerByValue) {
    ModelHarness h;
    // The fields come from parsing a real JPEG rather than from hand-made ones, so the labels and
    // identifiers below are those the reader produces.
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(readFixture("identity/camera-identity.jpg"));
    Pane pane(h.model);
    const std::shared_ptr<MediaItem> item = modelItem(h, QStringLiteral("camera-identity.jpg"), snapshot);
    h.model.setInspectedItemID(item->id());
    pane.view.setItem(item);
    pane.settle();
    QStringList labels;
    for (const FieldRow* row : pane.view.section(C::identity)->rows())
        labels.append(row->field().label);
    EXPECT_TRUE(labels.contains(QStringLiteral("Owner Name (Maker Note)"))) << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Camera Serial Number (Maker Note)")))
        << labels.join(", ").toStdString();

    auto* search = pane.view.findChild<MetadataSearchField*>();
    ASSERT_TRUE(shown(search));
    search->lineEdit()->setFocus();
    QTest::keyClicks(search->lineEdit(), "jane example");
    pane.settle();
    QStringList found;
    for (const FieldRow* row : pane.view.section(C::identity)->rows())
        if (shown(row))
            found.append(row->field().identifier);
    EXPECT_TRUE(found.contains(QStringLiteral("makernote.Canon.0009"))) << found.join(", ").toStdString();
    // The note goes whole with what it holds, as the clean will do; kept by choice, it keeps them.
    const auto fieldNamed = [&](const char* identifier) {
        return *std::find_if(snapshot.fields.cbegin(), snapshot.fields.cend(),
                             [&](const MetadataField& f) { return f.identifier == QLatin1String(identifier); });
    };
    const MetadataField owner = fieldNamed("makernote.Canon.0009");
    const MetadataField note = fieldNamed("exif.exif.927C");
    // The note and what it holds lie in different categories, so the category switches alone could
    // split them.
    EXPECT_EQ(note.category, C::device);
    EXPECT_TRUE(h.model.willRemove(owner));
    // The starting plan does not include device, so the note goes because the identity fields
    // inside it do.
    EXPECT_TRUE(h.model.willRemove(note));
    h.model.setField(note, false);
    EXPECT_FALSE(h.model.willRemove(note));
    // Keeping the note keeps its contents: the owner cannot be removed from bytes that stay as
    // they are.
    EXPECT_FALSE(h.model.willRemove(owner));
    h.model.setField(owner, true);
    // Works in the other direction too: asking for the owner's removal overrides the earlier
    // choice to keep the note.
    EXPECT_TRUE(h.model.willRemove(note));
    // This field was never chosen by itself; it follows because the note that holds it goes.
    EXPECT_TRUE(h.model.willRemove(fieldNamed("makernote.Canon.000C")));
}

// A maker note no library decodes may name the owner or the camera: the field that stands for what
// could not be listed is identity, so Share Safely takes the note along in the inspector's switches
// and the clean sheet's counts alike, and Location Only keeps it.
TEST(InspectorSwitches, AMakerNoteThatCouldNotBeListedGoesWithIdentity) {
    // Two separate computations have to agree: the model's answer for the inspector's switches and
    // the clean sheet's list of fields. Both are asked under a preset that includes identity and
    // under one that does not.
    ModelHarness h;
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(readFixture("identity/unknown-maker-note.jpg"));
    const std::shared_ptr<MediaItem> item = modelItem(h, QStringLiteral("trail.jpg"), snapshot);
    h.model.setInspectedItemID(item->id());
    const auto fieldNamed = [&](const char* identifier) {
        return *std::find_if(snapshot.fields.cbegin(), snapshot.fields.cend(),
                             [&](const MetadataField& f) { return f.identifier == QLatin1String(identifier); });
    };
    const MetadataField unlisted = fieldNamed("makernote.undecoded");
    const MetadataField note = fieldNamed("exif.exif.927C");
    EXPECT_EQ(unlisted.category, C::identity);
    const auto counted = [&](const MetadataField& field) {
        // The plan is read at each call, so the answer reflects the preset set just before. Fields
        // are matched by identifier.
        const QList<MetadataField> fields = CleanSheet::fieldsToRemove({item}, h.model.plan());
        return std::any_of(fields.cbegin(), fields.cend(),
                           [&](const MetadataField& f) { return f.identifier == field.identifier; });
    };
    h.model.setPreset(KelvoPlan::Preset::shareSafely);
    EXPECT_TRUE(h.model.willRemove(unlisted) && h.model.willRemove(note));
    EXPECT_TRUE(counted(note));
    h.model.setPreset(KelvoPlan::Preset::locationOnly);
    // With identity out of the plan nothing inside calls for removal, so neither field goes.
    EXPECT_FALSE(h.model.willRemove(unlisted) || h.model.willRemove(note));
    EXPECT_FALSE(counted(note));
}
