// The inspector pane as a widget: its three states, its cards and notes, the search, and loading.

#include "InspectorTestSupport.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/MetadataSearchField.h"
#include "Moltra/Inspector/NoteCard.h"
#include "Moltra/Inspector/PrivacyHeadlineCard.h"
#include "Moltra/Platform/Limits.h"
#include "Support/Gate.h"
#include "Support/Support.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <atomic>

using namespace moltra;
using namespace moltra::test_support;
using State = MediaItem::LoadState;
using C = MetadataCategory;

namespace {

// findChildren also returns hidden cards and follows the object tree, not the layout, hence the
// visibility filter and the sort from top to bottom. Positions are only current once layouts have
// run, so tests that depend on the order settle the pane first.
QList<const NoteCard*> visibleNotes(const InspectorView& view) {
    QList<const NoteCard*> notes;
    for (const NoteCard* note : view.findChildren<NoteCard*>())
        if (note->isVisible())
            notes.append(note);
    // Cards can sit in different containers, where a plain y() would be relative to different
    // parents. Mapping each to the view gives comparable heights.
    std::sort(notes.begin(), notes.end(), [&](const NoteCard* a, const NoteCard* b) {
        return a->mapTo(&view, QPoint()).y() < b->mapTo(&view, QPoint()).y();
    });
    return notes;
}

// The categories are deliberately not in display order: device comes first here, while the pane
// must show location and identity before it.
MetadataSnapshot photoSnapshot() {
    MetadataSnapshot snapshot = snapshotWith({
        fieldOf("exif.make", "Make", "Canon", C::device),
        fieldOf("gps.lat", "GPS Latitude", "51.5", C::location),
        fieldOf("exif.artist", "Artist", "Anna", C::identity),
        fieldOf("exif.datetime", "Date", "2024", C::timestamps),
    });
    // This capability brings a note of its own, so together with the two warnings the pane shows
    // three.
    snapshot.capability = RemovalCapability::reencodeOnly;
    snapshot.warnings = {QStringLiteral("The EXIF block could not be read in full."), QStringLiteral("Second note.")};
    return snapshot;
}

} // namespace

TEST(InspectorViewStates, ReadingThenFailedThenRead) {
    // The loader stops at the gate, which holds the item in its reading state for as long as the
    // checks need. The gate is declared before the harness because the loader refers to it and the
    // harness waits for loads when it is destroyed.
    Gate gate;
    ModelHarness h([&gate](const QString& path) {
        gate.pass();
        return unreadable(path);
    });
    // Declared after the harness so that it is destroyed first. If an assertion leaves the test
    // early, the gate opens before the harness waits for the load; in the other order that wait
    // would never end.
    OpenGateOnExit openAtEnd(gate);
    const std::shared_ptr<MediaItem> item = modelItem(h, QStringLiteral("photo.jpg"));
    Pane pane(h.model);
    pane.view.setItem(item);

    // Reading: the indicator names the file; kind and size are the item's until it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }));
    // The pointer is kept for the whole test, since the same indicator is checked again after the
    // failure and after the read.
    auto* progress = pane.view.findChild<QProgressBar*>(QStringLiteral("inspector-progress"));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(shown(progress));
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("Reading photo.jpg…"));
    EXPECT_EQ(pane.view.findChild<WrappedText*>(QStringLiteral("inspector-reading-text"))->text(),
              QStringLiteral("Reading %1…").arg(displayText(QStringLiteral("photo.jpg"))));
    // A file still being read has neither a failure nor warnings to report, so no note may be
    // visible yet.
    EXPECT_TRUE(visibleNotes(pane.view).isEmpty());

    // Failed: a red note with the message the load stored, and no indicator.
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->loadState().kind == State::Kind::failed; }));
    // An empty message would let the text comparison below pass without showing that the stored
    // message reached the note.
    ASSERT_FALSE(item->loadState().message.isEmpty());
    QList<const NoteCard*> notes = visibleNotes(pane.view);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->tint(), Theme::Color::red);
    EXPECT_EQ(notes[0]->text(), displayText(item->loadState().message));
    EXPECT_FALSE(shown(progress));

    // Read: the headline, the warnings in blue, the capability note, then the sections in display
    // order with location and identity open.
    item->setSnapshot(photoSnapshot());
    // The snapshot is set directly, without a load, and the position checks below need the new
    // cards to be laid out.
    pane.settle();
    EXPECT_FALSE(shown(progress));
    const auto* headline = pane.view.findChild<PrivacyHeadlineCard*>();
    ASSERT_TRUE(shown(headline));
    notes = visibleNotes(pane.view);
    // Two warnings plus the capability note. The assertion also guards the indexing below, up to
    // notes[2].
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[0]->text(), displayText(QStringLiteral("The EXIF block could not be read in full.")));
    EXPECT_EQ(notes[1]->text(), displayText(QStringLiteral("Second note.")));
    for (const NoteCard* note : {notes[0], notes[1]}) {
        EXPECT_EQ(note->tint(), Theme::Color::systemBlue);
        EXPECT_EQ(note->symbol(), QStringLiteral("info.circle.fill"));
    }
    EXPECT_EQ(notes[2]->tint(), Theme::Color::orange);
    EXPECT_EQ(notes[2]->text(), explanation(RemovalCapability::reencodeOnly));
    // y() is relative to the headline's parent, so the note is mapped into that same parent before
    // the two are compared.
    EXPECT_LT(headline->y(), notes[0]->mapTo(headline->parentWidget(), QPoint()).y());
    EXPECT_LT(notes[2]->mapTo(&pane.view, QPoint()).y(),
              pane.view.section(C::location)->mapTo(&pane.view, QPoint()).y());
    EXPECT_EQ(sectionStates(pane.view),
              (QList<std::pair<C, bool>>{
                  {C::location, true}, {C::identity, true}, {C::device, false}, {C::timestamps, false}}));
    EXPECT_FALSE(shown(pane.view.findChild<MetadataSearchField*>())); // 4 fields
}

TEST(InspectorViewStates, CapabilityNotesAndAnEmptySnapshot) {
    ModelHarness h;
    // The snapshot has no warnings, so any note seen in the loop can only come from the
    // capability.
    const std::shared_ptr<MediaItem> item = modelItem(h, QStringLiteral("a.png"), MetadataSnapshot());
    Pane pane(h.model);
    pane.view.setItem(item);
    const struct {
        RemovalCapability capability;
        const char* symbol; // none: no note
    } cases[] = {
        {RemovalCapability::lossless, nullptr},
        {RemovalCapability::rebuilt, nullptr},
        {RemovalCapability::reencodeOnly, "arrow.triangle.2.circlepath"},
        {RemovalCapability::unsupported, "arrow.triangle.2.circlepath"},
        {RemovalCapability::protectedFormat, "lock.shield.fill"},
    };
    // One item and one pane serve all the cases, so each new snapshot must also replace the note
    // of the one before: a leftover card would make the count 2.
    for (const auto& c : cases) {
        MetadataSnapshot snapshot;
        snapshot.capability = c.capability;
        item->setSnapshot(snapshot);
        pane.settle();
        const QList<const NoteCard*> notes = visibleNotes(pane.view);
        ASSERT_EQ(notes.size(), c.symbol ? 1 : 0) << int(c.capability);
        if (c.symbol) {
            EXPECT_EQ(notes[0]->symbol(), QLatin1StringView(c.symbol));
            EXPECT_EQ(notes[0]->tint(), Theme::Color::orange);
        }
        // Without fields: the empty state, and no switch for tag names.
        auto* title = pane.view.findChild<QLabel*>(QStringLiteral("empty-state-title"));
        // Checked for every capability, because the empty state depends on there being no fields
        // and not on whether a note is shown.
        ASSERT_TRUE(shown(title));
        EXPECT_EQ(title->text(), QStringLiteral("Nothing hidden in here"));
        EXPECT_FALSE(shown(pane.view.findChild<QWidget*>(QStringLiteral("inspector-raw-toggle"))));
    }
}

TEST(InspectorViewStates, FileTextIsShownLiterally) {
    ModelHarness h;
    const QString html = QStringLiteral("<img src=\"photo.png\"><b>x</b>");
    // The markup goes in through both texts that come from a file, its name and a field value. The
    // location section is used because it starts open.
    const std::shared_ptr<MediaItem> item = modelItem(h, QStringLiteral("<h1>big</h1>.jpg"),
                                                      snapshotWith({fieldOf("xmp.title", "Title", html, C::location)}));
    Pane pane(h.model);
    pane.view.setItem(item);
    pane.settle();
    EXPECT_EQ(pane.view.findChild<WrappedText*>(QStringLiteral("inspector-name"))->text(),
              displayText(QStringLiteral("<h1>big</h1>.jpg")));
    const QList<FieldRow*> rows = pane.view.section(C::location)->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->findChild<WrappedText*>(QStringLiteral("field-value"))->text(), displayText(html));
    // No widget of the pane takes either for rich text.
    for (const QLabel* label : pane.view.findChildren<QLabel*>()) {
        // QLabel's default format guesses from the text and would render these tags. Only labels
        // that hold a '<' are checked, since for the others the format makes no visible
        // difference.
        if (label->text().contains(u'<')) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
}

// Showing an item asks it to load; the load itself does nothing while one runs or once read.
TEST(InspectorViewLoading, OneLoadPerShownItemAndARetryShowsTheReadingState) {
    // Atomic because the loader runs on another thread: it waits at the gate while the test goes
    // on and reads the count.
    std::atomic<int> reads = 0;
    Gate gate;
    ModelHarness h([&](const QString& path) {
        ++reads;
        gate.pass();
        return unreadable(path);
    });
    OpenGateOnExit openAtEnd(gate);
    const std::shared_ptr<MediaItem> idle = modelItem(h, QStringLiteral("idle.jpg"));
    // It already has a snapshot and is ready, so showing it must not start a read. That makes it a
    // neutral item to switch to and back from.
    const std::shared_ptr<MediaItem> read = modelItem(h, QStringLiteral("read.jpg"), photoSnapshot());
    Pane pane(h.model);

    pane.view.setItem(idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }));
    // The load has reached the gate and cannot finish, so the item stays in this state through the
    // switches below.
    EXPECT_EQ(idle->loadState(), State::loading());
    pane.view.setItem(read);
    pane.view.setItem(idle); // shown again while it loads
    pane.view.setItem(idle);
    pane.settle();
    // The idle item was shown three times and the ready one once, yet only the first showing may
    // have reached the loader.
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(read->loadState(), State::ready());

    // The gate stays open from here on, so the second attempt runs straight through without being
    // held.
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->loadState().kind == State::Kind::failed; }));
    // Back to a failed item: a new attempt, during which the indicator replaces the note.
    pane.view.setItem(read);
    pane.view.setItem(idle);
    // The attempt's result arrives through the event loop, so the item is loading until then.
    ASSERT_EQ(idle->loadState(), State::loading());
    // isVisibleTo asks whether the widget would show with its view, so it needs no pass through
    // the event loop. Running the loop here could deliver the result and end the reading state
    // before it is checked.
    EXPECT_TRUE(pane.view.findChild<QWidget*>(QStringLiteral("inspector-reading"))->isVisibleTo(&pane.view));
    EXPECT_FALSE(pane.view.findChild<QWidget*>(QStringLiteral("inspector-failure"))->isVisibleTo(&pane.view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle->loadState().kind == State::Kind::failed; }));
    // One read for the first attempt and one for the retry. A failed item is read again when
    // shown, unlike one that is loading or ready.
    EXPECT_EQ(reads.load(), 2);
}

// A JPEG of a megabyte can repeat its multi-picture index segment 100,000 times: the snapshot says
// so once, and however many different warnings a file raises, the pane builds a bounded number of
// cards on this thread and counts the rest.
TEST(InspectorHostileFile, ManyWarningsBuildABoundedNumberOfCards) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.jpg"));
    // The length is given because the text contains zero bytes; without it the array would end
    // after "MPF".
    const QByteArray segment = QByteArray::fromHex("ffe2000c") + QByteArray("MPF\0MM\0*", 8);
    // The first two bytes of a JPEG are its start marker, so the copies go right behind it and the
    // rest of the photo follows. At 12 bytes each, 100,000 copies add 1.2 MB.
    QByteArray repeated = photo.left(2);
    for (int i = 0; i < 100'000; ++i)
        repeated += segment;
    repeated += photo.sliced(2);
    const MetadataSnapshot fromFile = MetadataSnapshot::fromJPEG(repeated);
    EXPECT_EQ(fromFile.warnings.size(), 1);

    MetadataSnapshot manyWarnings = photoSnapshot();
    // Drops the two warnings that came with the snapshot, so the total is exactly 100,000 and the
    // remainder below can be calculated.
    manyWarnings.warnings.clear();
    for (int i = 0; i < 100'000; ++i)
        manyWarnings.warnings.append(QStringLiteral("Warning %1").arg(i));
    // The remainder is written with digit grouping from the default locale, which is fixed here so
    // that the result is the same on every machine.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    ModelHarness h;
    Pane pane(h.model);
    // Counts only cards inside the warnings container, hidden ones included, because the limit is
    // on the widgets built and not just on those in view.
    const auto cards = [&] {
        return pane.view.findChild<QWidget*>(QStringLiteral("inspector-warnings"))->findChildren<NoteCard*>().size();
    };
    pane.view.setItem(modelItem(h, QStringLiteral("repeated.jpg"), fromFile));
    pane.settle();
    EXPECT_EQ(cards(), 1);
    // With a single warning nothing is left over, so the label must not exist at all, not merely
    // be hidden.
    EXPECT_FALSE(pane.view.findChild<QLabel*>(QStringLiteral("inspector-more-warnings")));

    pane.view.setItem(modelItem(h, QStringLiteral("many.jpg"), manyWarnings));
    pane.settle();
    // The card of the previous item must be gone as well; if it stayed, the count would be one
    // over the limit.
    EXPECT_EQ(cards(), limits::maxInspectorNoteCards);
    const auto* more = pane.view.findChild<QLabel*>(QStringLiteral("inspector-more-warnings"));
    ASSERT_TRUE(shown(more));
    // The figure is what remains after the cards, not the total: a limit of 10, for instance,
    // would give "and 99,990 more".
    EXPECT_EQ(more->text(),
              QStringLiteral("and %1 more").arg(QLocale().toString(100'000 - limits::maxInspectorNoteCards)));
}
