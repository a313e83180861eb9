/*
 * Checks which menu commands are enabled for a given state of the model, and which key sequences a
 * command falls back to. Each table row gets a fresh ModelHarness, so no preset, selection or
 * search text carries over, and the flags are compared only after the harness has settled and
 * absent snapshots are filled in. The shortcut test takes its expectation from Qt at run time, so
 * it fits platforms with and without bindings.
 */
#include "Moltra/App/MoltraCommands.h"

#include "App/AppTestSupport.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::field;
using test_support::ModelHarness;
using test_support::snapshotWith;
using Enablement = MoltraCommands::Enablement;

// The menu's enablement in the states a user meets: before and while files are read, once they are
// read, with a selection that matches some file or none, and with a filter that hides every file.
TEST(MoltraCommands, EnablementFollowsTheModel) {
    // SCOPED_TRACE prints a state as its position here, counted from 0, so a failure tagged 3 is
    // readNothingRemovable.
    enum class State {
        empty,
        unread,
        read,
        readNothingRemovable,
        selectionMatchesNothing,
        oneSelected,
        filterHidesAll
    };
    const struct {
        State state;
        Enablement expected; // cleanSelected, removeAll, selectAll, deselectAll, removeSelected
    } cases[] = {
        {State::empty, {false, false, false, false, false}},
        {State::unread, {true, true, true, false, false}},
        {State::read, {true, true, true, false, false}},
        {State::readNothingRemovable, {false, true, true, false, false}},
        {State::selectionMatchesNothing, {false, true, true, false, false}},
        {State::oneSelected, {true, true, true, true, true}},
        {State::filterHidesAll, {true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        ModelHarness harness;
        AppModel& model = harness.model;
        const MetadataSnapshot located =
            snapshotWith({field(QStringLiteral("exif.gps.latitude"), MetadataCategory::location)});
        const MetadataSnapshot deviceOnly =
            snapshotWith({field(QStringLiteral("exif.make"), MetadataCategory::device)});
        switch (c.state) {
        case State::empty:
            break;
        case State::unread:
            harness.add(QStringLiteral("new.jpg"));
            break;
        case State::read:
            harness.add(QStringLiteral("a.jpg"), located);
            harness.add(QStringLiteral("b.jpg"), deviceOnly);
            break;
        case State::readNothingRemovable:
            // Under this preset a file with only a device field leaves nothing to clean, so
            // cleanSelected is false, while the file can still be removed or selected.
            model.setPreset(KelvoPlan::Preset::locationOnly);
            harness.add(QStringLiteral("b.jpg"), deviceOnly);
            break;
        case State::selectionMatchesNothing:
            harness.add(QStringLiteral("a.jpg"), located);
            // The fresh id belongs to no item. Such a selection is not treated like an empty one:
            // a.jpg has a location to clean, yet cleanSelected is expected to be false.
            model.setSelection({QUuid::createUuid()});
            break;
        case State::oneSelected: {
            harness.add(QStringLiteral("a.jpg"), located);
            const auto b = harness.add(QStringLiteral("b.jpg"), located);
            model.setSelection({b->id()});
            break;
        }
        case State::filterHidesAll:
            harness.add(QStringLiteral("a.jpg"), located);
            // The name a.jpg does not contain zzz, so selectAll goes false, but cleanSelected and
            // removeAll stay true because hidden files still count.
            model.setSearchText(QStringLiteral("zzz"));
            break;
        }
        ASSERT_TRUE(harness.settle());
        // A read failure (the harness's reader fails every file) still counts as not read.
        if (c.state != State::unread)
            for (const auto& item : model.items())
                if (!item->snapshot())
                    item->setSnapshot(located);
        const Enablement actual = MoltraCommands::enablement(model);
        EXPECT_EQ(actual.cleanSelected, c.expected.cleanSelected);
        EXPECT_EQ(actual.removeAll, c.expected.removeAll);
        EXPECT_EQ(actual.selectAll, c.expected.selectAll);
        EXPECT_EQ(actual.deselectAll, c.expected.deselectAll);
        EXPECT_EQ(actual.removeSelected, c.expected.removeSelected);
    }
}

TEST(MoltraCommands, ShortcutsFallBackWhereThePlatformHasNone) {
    // Offscreen defines no Quit keys; where a platform does, its own come first.
    const QList<QKeySequence> quit = MoltraCommands::shortcuts(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_FALSE(quit.isEmpty());
    // The fallback is expected only when the platform's list is empty; otherwise the result must
    // equal that list exactly, with no Ctrl+Q appended.
    if (QKeySequence::keyBindings(QKeySequence::Quit).isEmpty())
        EXPECT_EQ(quit, QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)});
    else
        EXPECT_EQ(quit, QKeySequence::keyBindings(QKeySequence::Quit));
}

} // namespace
} // namespace moltra
