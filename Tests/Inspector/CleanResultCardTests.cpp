/*
 * Checks how the outcome of a clean is put into words and widgets. The first tests call the card's
 * static functions with hand-built outcomes, where a missing optional result means that the card
 * has nothing to say. Later ones build live cards, find their parts by object name and press their
 * buttons, with the clipboard and a fake file manager receiving what is handed on. Several give an
 * existing card a new outcome to see parts appear, vanish or reset. The last puts a card inside
 * the inspector pane, whose scrolling drives the paging of rows.
 */
#include "Inspector/CardTestSupport.h"
#include "Inspector/InspectorTestSupport.h"
#include "Moltra/App/Components/CopyFileButton.h"
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/CleanResultCard.h"
#include "Moltra/Inspector/NoteCard.h"
#include "Moltra/Inspector/RevealButton.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Support/Support.h"

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace moltra;
using Kind = KelvoOutcome::Status::Kind;

namespace {

// Sets nothing but the size, which is all that the bytes-saved text needs from a snapshot.
MetadataSnapshot sized(qint64 bytes) {
    MetadataSnapshot snapshot;
    snapshot.byteCount = bytes;
    return snapshot;
}

// Labels are numbered from zero, "GPS 0", "GPS 1" and so on. Two calls with the same count give
// equal fields, so tests can compare against a fresh list.
QList<MetadataField> removedFields(int count) {
    return test_support::manyFields(MetadataCategory::location, count, QStringLiteral("GPS"));
}

// A lossless clean that shrank the file from 5000 to 3000 bytes, so the capability and the bytes
// saved both apply. Without a URL it stands for a clean that left no file to copy or show.
KelvoOutcome cleanedOutcome(int removed, std::optional<QUrl> url = std::nullopt) {
    KelvoOutcome outcome;
    outcome.status = KelvoOutcome::Status::cleaned();
    outcome.before = sized(5000);
    outcome.after = sized(3000);
    outcome.strategy = KelvoStrategy::containerSurgery;
    outcome.removedFields = removedFields(removed);
    outcome.outputURL = std::move(url);
    return outcome;
}

// Holds an encoded space, a two-byte UTF-8 letter and the byte FF, which is not valid UTF-8.
// Converting the name to a QString and back would lose that byte, so it shows whether the URL is
// passed on untouched.
QUrl awkwardURL() { return QUrl::fromEncoded("file:///tmp/Trip%20caf%C3%A9/bad%FF%20(cleaned).jpg"); }

} // namespace

// Having nothing to remove counts as a good end and is green like a clean; skipped, failed and
// cancelled share orange. Two strategies lead to the same lossless badge.
TEST(CleanResultCard, TintAndCapabilityFollowStatusAndStrategy) {
    const QList<std::pair<KelvoOutcome::Status, Theme::Color>> tints{
        {KelvoOutcome::Status::cleaned(), Theme::Color::green},
        {KelvoOutcome::Status::nothingToRemove(), Theme::Color::green},
        {KelvoOutcome::Status::skipped(QStringLiteral("RAW")), Theme::Color::orange},
        {KelvoOutcome::Status::failed(QStringLiteral("Broken")), Theme::Color::orange},
        {KelvoOutcome::Status::cancelled(), Theme::Color::orange},
    };
    for (const auto& [status, tint] : tints)
        EXPECT_EQ(CleanResultCard::tint(status), tint) << int(status.kind);
    const QList<std::pair<KelvoStrategy, RemovalCapability>> capabilities{
        {KelvoStrategy::containerSurgery, RemovalCapability::lossless},
        {KelvoStrategy::imageIOLosslessCopy, RemovalCapability::lossless},
        {KelvoStrategy::documentRebuild, RemovalCapability::rebuilt},
        {KelvoStrategy::reencode, RemovalCapability::reencodeOnly},
    };
    for (const auto& [strategy, capability] : capabilities)
        EXPECT_EQ(CleanResultCard::capability(strategy), capability);
}

TEST(CleanResultCard, BytesSavedOnlyFromOneByteAndWithBothSnapshots) {
    test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The text appears from a difference of one byte: 3001 to 3000 gives a text, 3000 to 3000
    // gives none. A file that grew and a missing snapshot on either side also give none. The sign
    // is the typographic minus, U+2212, not a hyphen.
    const QList<std::tuple<std::optional<qint64>, std::optional<qint64>, std::optional<QString>>> cases{
        {5000, 3000, QStringLiteral("\u2212") + Formatting::byteCount(2000)},
        {3001, 3000, QStringLiteral("\u2212") + Formatting::byteCount(1)},
        {3000, 3000, std::nullopt},
        {3000, 3500, std::nullopt}, // grew
        {5000, std::nullopt, std::nullopt},
        {std::nullopt, 3000, std::nullopt},
    };
    for (const auto& [before, after, text] : cases) {
        KelvoOutcome outcome;
        // A missing size leaves the whole snapshot unset, which is a different case from a
        // snapshot of zero bytes.
        if (before)
            outcome.before = sized(*before);
        if (after)
            outcome.after = sized(*after);
        // In the failure message -1 marks a size that was not given.
        EXPECT_EQ(CleanResultCard::bytesSavedText(outcome), text) << before.value_or(-1) << " " << after.value_or(-1);
    }
}

// Up to five fields are shown in full and need no button, even when expanded is set. From six on
// the folded list shows five: 8 fields folded give 5 rows and "Show all 8".
TEST(CleanResultCard, RemovedFieldsFoldAfterFive) {
    for (const auto& [count, expanded, shown, fold] : QList<std::tuple<int, bool, int, std::optional<QString>>>{
             {5, false, 5, std::nullopt},
             {5, true, 5, std::nullopt},
             {6, false, 5, QStringLiteral("Show all 6")},
             {6, true, 6, QStringLiteral("Show less")},
             {8, false, 5, QStringLiteral("Show all 8")},
         }) {
        const QList<MetadataField> visible = RemovedFieldList::visibleFields(removedFields(count), expanded);
        EXPECT_EQ(visible.size(), shown) << count << expanded;
        // The folded list takes fields from the front, in their given order.
        EXPECT_EQ(visible.first(), removedFields(count).first());
        EXPECT_EQ(RemovedFieldList::foldTitle(count, expanded), fold) << count << expanded;
    }
    RetainedField kept{test_support::fieldOf(QStringLiteral("exif.0x0112"), QStringLiteral("Orientation"),
                                             QStringLiteral("1"), MetadataCategory::other),
                       QStringLiteral("The image needs it to display upright.")};
    // Label and reason are each wrapped in U+2068 and U+2069, which isolate their writing
    // direction. Without that, right-to-left text in a label could reorder the sentence around it.
    EXPECT_EQ(CleanResultCard::keptFieldNote(kept),
              QStringLiteral("\u2068Orientation\u2069 was kept. \u2068The image needs it to display upright.\u2069"));
}

// The card says only what was proven for this file, and accounts for every removed field: how
// many the plan targeted and which went with what held them.
TEST(CleanResultCard, ExplanationAndRemovedFieldsFitTheFile) {
    test_support::LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Sets kind and page count on the snapshot taken before the clean, since the wording depends
    // on the file as well as on the strategy.
    const auto outcomeOf = [](KelvoStrategy strategy, ContainerKind kind, std::optional<qint64> pages = {}) {
        KelvoOutcome outcome = cleanedOutcome(1);
        outcome.strategy = strategy;
        outcome.before->kind = kind;
        outcome.before->pageCount = pages;
        return outcome;
    };
    struct Case {
        const char* what;
        KelvoOutcome outcome;
        QString explanation;
    };
    // The same strategy gets different wording where the general sentence would claim too much: a
    // movie has no image data, and of 1,200 pages only the first 60 were compared. Twelve pages
    // lie within that limit, so the general text holds.
    const Case cases[] = {
        {"an image's surgery keeps its image data", outcomeOf(KelvoStrategy::containerSurgery, ContainerKind::jpeg),
         explanation(KelvoStrategy::containerSurgery)},
        {"a movie's surgery keeps its media data", outcomeOf(KelvoStrategy::containerSurgery, ContainerKind::quickTime),
         "Moltra rewrote the movie's container and left its media data byte for byte identical."},
        {"a short PDF: every page was checked", outcomeOf(KelvoStrategy::documentRebuild, ContainerKind::pdf, 12),
         explanation(KelvoStrategy::documentRebuild)},
        {"a long PDF: only the pages drawn", outcomeOf(KelvoStrategy::documentRebuild, ContainerKind::pdf, 1200),
         "Moltra rebuilt the PDF from its current version. Page content was copied, not re-rendered, and the first 60 "
         "of its 1,200 pages were checked to look identical."},
        {"a re-encoding", outcomeOf(KelvoStrategy::reencode, ContainerKind::webp),
         explanation(KelvoStrategy::reencode)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanResultCard::explanationText(c.outcome), c.explanation) << c.what;
    // The general text must not speak of the first pages, or a short PDF would seem to have been
    // checked only in part.
    EXPECT_FALSE(explanation(KelvoStrategy::documentRebuild).contains(QStringLiteral("first")));
    KelvoOutcome noStrategy = cleanedOutcome(1);
    noStrategy.strategy.reset();
    // With no strategy there is no explanation at all, rather than an empty one.
    EXPECT_EQ(CleanResultCard::explanationText(noStrategy), std::nullopt);

    // 45 removed, 38 of them targeted: the other 7 are named.
    KelvoOutcome removed = cleanedOutcome(38);
    // Each of the seven goes into both lists, because the fields removed alongside are also among
    // all those removed. The targeted number is the difference: 45 - 7 = 38.
    for (int i = 0; i < 7; ++i) {
        MetadataField field =
            test_support::fieldOf(QStringLiteral("exif.ifd1.%1").arg(i), QStringLiteral("Thumbnail %1").arg(i),
                                  QStringLiteral("x"), MetadataCategory::thumbnail);
        removed.removedFields.append(field);
        removed.removedAlongside.append(field);
    }
    // U+202E would turn the direction of the text after it; the card has to show it as the visible
    // mark <RLO>. The change is made in the alongside list only, so the expected text also shows
    // which list the names come from.
    removed.removedAlongside[6].label = QStringLiteral("IPTC Digest\u202E");
    EXPECT_EQ(CleanResultCard::removedAlongsideText(removed),
              QStringLiteral("The plan targeted 38 of them; 7 more went with what held them: \u2068Thumbnail "
                             "0\u2069, \u2068Thumbnail 1\u2069, \u2068Thumbnail 2\u2069, \u2068Thumbnail "
                             "3\u2069, \u2068Thumbnail 4\u2069, \u2068Thumbnail 5\u2069, and \u2068IPTC "
                             "Digest<RLO>\u2069."));
    EXPECT_EQ(CleanResultCard::removedAlongsideText(cleanedOutcome(38)), std::nullopt);
    KelvoOutcome onlyAlongside = cleanedOutcome(0);
    // One field removed and the same one alongside leaves none targeted, which needs a sentence of
    // its own, in the singular.
    onlyAlongside.removedFields = onlyAlongside.removedAlongside = {removed.removedAlongside.first()};
    EXPECT_EQ(CleanResultCard::removedAlongsideText(onlyAlongside),
              QStringLiteral("The plan named none of them itself; it went with what held it: \u2068Thumbnail "
                             "0\u2069."));

    CleanResultCard card(removed);
    auto* alongside = card.findChild<WrappedText*>(QStringLiteral("result-removed-alongside"));
    ASSERT_TRUE(alongside);
    EXPECT_EQ(alongside->text(), CleanResultCard::removedAlongsideText(removed));
    card.setOutcome(cleanedOutcome(3));
    // The widget has to be gone, not just empty, once an outcome has nothing removed alongside.
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("result-removed-alongside")));
}

// The button is worked by keyboard, so the card sits in a real window that must become active
// before focus and key presses mean anything. The window owns the card.
TEST(CleanResultCard, FoldButtonWorksWithSpaceAndResetsForAnotherOutcome) {
    QWidget window;
    auto* card = new CleanResultCard(cleanedOutcome(8), &window);
    card->resize(380, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    RemovedFieldList* list = card->removedFieldList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->findChild<QLabel*>(QStringLiteral("removed-field-heading"))->text(),
              QStringLiteral("Removed 8 fields"));
    EXPECT_EQ(list->rowCount(), 5);
    list->foldButton()->setFocus();
    QTest::keyClick(list->foldButton(), Qt::Key_Space);
    EXPECT_TRUE(card->showsAllRemoved());
    EXPECT_EQ(list->rowCount(), 8);
    EXPECT_EQ(list->foldButton()->text(), QStringLiteral("Show less"));
    // Focus staying on the button lets a second Space fold the list again, without searching for
    // the button among the new rows.
    EXPECT_TRUE(list->foldButton()->hasFocus());

    // The same outcome again (a redraw) keeps the fold; another outcome starts folded.
    KelvoOutcome same = card->outcome();
    card->setOutcome(same);
    EXPECT_TRUE(card->showsAllRemoved());
    // The list is asked for again through the card, because the earlier pointer need not outlive a
    // change of outcome.
    EXPECT_EQ(card->removedFieldList()->rowCount(), 8);
    // Made with the same arguments as the first outcome, yet it has to count as another one, so
    // sameness cannot rest on the values the helper sets.
    card->setOutcome(cleanedOutcome(8));
    EXPECT_FALSE(card->showsAllRemoved());
    EXPECT_EQ(card->removedFieldList()->rowCount(), 5);
    EXPECT_EQ(card->removedFieldList()->foldButton()->text(), QStringLiteral("Show all 8"));
}

TEST(CleanResultCard, CopyAndShowInFolderHandOnTheWrittenFile) {
    // Installed before any button is pressed, so that "Show in Folder" reaches the recording fake
    // and opens nothing on the machine running the test. It is uninstalled when the test ends.
    test_support::FileManagerScope fileManager;
    CleanResultCard card(cleanedOutcome(2, awkwardURL()));
    card.show();
    RevealButton* reveal = card.revealButton();
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(reveal->showButton()->text(), QStringLiteral("Show in Folder"));
    EXPECT_EQ(reveal->showButton()->toolTip().isEmpty(), false);

    // Emptied first, so that content left from earlier cannot satisfy the checks below.
    QGuiApplication::clipboard()->clear();
    reveal->copyButton()->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{awkwardURL()});
    // File managers that read this format expect the word copy, a line break and the encoded URL.
    // Comparing bytes shows that %FF arrives unchanged.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArrayLiteral("copy\nfile:///tmp/Trip%20caf%C3%A9/bad%FF%20(cleaned).jpg"));

    reveal->showButton()->click();
    // One call carrying one URL: the outer list is the calls, the inner one the files of a call.
    EXPECT_EQ(fileManager.fake->calls, QList<QList<QUrl>>{{awkwardURL()}});

    // Without a written file (a save to the photo library) neither control exists.
    card.setOutcome(cleanedOutcome(2));
    // The new outcome has no URL, so the controls are taken away and the pointer fetched above
    // must not be used any more.
    EXPECT_FALSE(card.revealButton());
    EXPECT_FALSE(card.findChild<CopyFileButton*>());
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("result-show-in-folder")));
}

TEST(CleanResultCard, ShowsWhatAppliesToTheOutcome) {
    // This outcome has no strategy and no snapshot from after the clean, so the capability, the
    // explanation and the bytes saved all have nothing to rest on.
    KelvoOutcome failed;
    failed.status = KelvoOutcome::Status::failed(QStringLiteral("The file <b>ended</b> early."));
    failed.before = sized(4000); // no after: no bytes saved
    CleanResultCard card(failed);
    EXPECT_EQ(card.tint(), Theme::Color::orange);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("result-status"))->text(), QStringLiteral("Failed"));
    // The tags are part of the reason and stay in it as plain characters, inside the direction
    // isolates.
    EXPECT_EQ(card.findChild<WrappedText*>(QStringLiteral("result-reason"))->text(),
              QStringLiteral("\u2068The file <b>ended</b> early.\u2069"));
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("result-capability")));
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("result-explanation")));
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("result-bytes-saved")));
    EXPECT_FALSE(card.removedFieldList());

    KelvoOutcome cleaned = cleanedOutcome(3);
    cleaned.retainedFields = {{test_support::fieldOf(QStringLiteral("exif.0x0112"), QStringLiteral("Orientation"),
                                                     QStringLiteral("1"), MetadataCategory::other),
                               QStringLiteral("Needed.")}};
    cleaned.verification = VerificationReport{{{QStringLiteral("Image decodes"), true, QString()}}};
    // Reuses the card that showed the failure, so the checks cover both the parts that must now
    // appear and the reason that must go.
    card.setOutcome(cleaned);
    EXPECT_EQ(card.tint(), Theme::Color::green);
    EXPECT_EQ(card.findChild<LosslessBadge*>(QStringLiteral("result-capability"))->capability(),
              RemovalCapability::lossless);
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("result-reason")));
    EXPECT_TRUE(card.findChild<QWidget*>(QStringLiteral("result-bytes-saved")));
    EXPECT_TRUE(card.findChild<QWidget*>(QStringLiteral("result-verification")));
    const QList<NoteCard*> notes = card.findChildren<NoteCard*>(QStringLiteral("result-kept-note"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->text(), QStringLiteral("\u2068Orientation\u2069 was kept. \u2068Needed.\u2069"));
    EXPECT_EQ(notes[0]->symbol(), QStringLiteral("lock.fill"));
    // Three removed fields fit without folding, so the button exists but is hidden. The card
    // itself is never shown here, so visibility is asked relative to it; isVisible would be false
    // for any child.
    EXPECT_FALSE(card.removedFieldList()->foldButton()->isVisibleTo(&card));
}

// A hostile PNG can lose 300,000 fields in one clean: "Show all" builds one page of rows, and the
// inspector builds the next as the pane scrolls to it, as it does for a category's fields.
TEST(CleanResultCardHostileFile, ShowAllOfAHugeListBuildsItsRowsAPageAtATime) {
    test_support::ModelHarness h;
    test_support::Pane pane(h.model);
    // The snapshot has no fields, so the rows built in this pane belong to the result card and not
    // to a category.
    const std::shared_ptr<MediaItem> item =
        test_support::modelItem(h, QStringLiteral("hostile.png"), test_support::snapshotWith({}));
    item->setOutcome(cleanedOutcome(300'000));
    pane.view.setItem(item);
    pane.settle();
    CleanResultCard* card = pane.view.resultCard();
    ASSERT_TRUE(card);
    RemovedFieldList* list = card->removedFieldList();
    // Counts the row widgets that exist, independently of what the list says through rowCount.
    const auto builtRows = [&] { return list->findChildren<QWidget*>(QStringLiteral("removed-field-row")).size(); };
    EXPECT_EQ(builtRows(), 5);

    QTest::mouseClick(list->foldButton(), Qt::LeftButton);
    pane.settle();
    EXPECT_EQ(list->foldButton()->text(), QStringLiteral("Show less"));
    // The button already offers "Show less" although one page of the 300,000 rows exists; the rest
    // waits for scrolling.
    EXPECT_EQ(list->rowCount(), limits::maxFieldRowsPerPage);
    EXPECT_EQ(builtRows(), limits::maxFieldRowsPerPage);

    // Scrolled to the end: one more page, and no more until the pane reaches it.
    QScrollBar* bar = pane.view.verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return builtRows() == 2 * limits::maxFieldRowsPerPage; }));
    pane.settle();
    // Counted again after the pane settles, so that a third page set off by the longer content
    // would be noticed.
    EXPECT_EQ(builtRows(), 2 * limits::maxFieldRowsPerPage);
    const auto* last = list->lastRow()->findChild<WrappedText*>(QStringLiteral("removed-field-label"));
    // Labels count from zero, so with pages of 100 rows the last of two pages would be "GPS 199".
    // This shows that the second page carries on where the first ended.
    EXPECT_EQ(last->text(), displayText(QStringLiteral("GPS %1").arg(2 * limits::maxFieldRowsPerPage - 1)));

    // Folded again: the first five.
    QTest::mouseClick(list->foldButton(), Qt::LeftButton);
    pane.settle();
    // Folding takes the extra rows away instead of hiding them, since the count includes hidden
    // widgets.
    EXPECT_EQ(builtRows(), 5);
}
