/*
 * These tests check how UpdateController passes an updater's reports on to the menu action, and
 * the action's requests back to the updater. The controller gets a maker function that builds a
 * fake updater around state shared with the test. When the controller registers its handler, the
 * fake answers at once with a first report; later ones are sent by the test through the same
 * handler. The state therefore has to be set up before the controller is built, and report() works
 * only after the handler has been registered.
 */
#include "Moltra/App/CheckForUpdatesButton.h"
#include "Moltra/App/UpdateController.h"
#include "Support/FileTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using namespace moltra;
using test_support::EnvironmentScope;

namespace {

// What the fake updater was asked, and a way to send reports as the real one would. The test
// holds it, so it outlives the controller and the updater: a late report can still be sent.
struct FakeUpdaterState {
    // Sent as soon as the handler is registered. An empty optional stands for a report that
    // carries no value.
    std::optional<bool> firstReport = false;
    int made = 0;
    // Empty until the maker runs, then the start argument it was given, so "never made" and "made
    // but not started" stay distinct.
    std::optional<bool> started;
    int checks = 0;
    SoftwareUpdater::CanCheckHandler handler;

    void report(std::optional<bool> canCheck) { handler(canCheck); }
};

class FakeUpdater : public SoftwareUpdater {
public:
    explicit FakeUpdater(std::shared_ptr<FakeUpdaterState> state) : state_(std::move(state)) {}
    // The report arrives inside this call, before it returns, so the caller must be ready to
    // receive one when it registers.
    void observeCanCheckForUpdates(CanCheckHandler handler) override {
        state_->handler = std::move(handler);
        state_->report(state_->firstReport);
    }
    void checkForUpdates() override { ++state_->checks; }

private:
    std::shared_ptr<FakeUpdaterState> state_;
};

// The maker holds its own reference to the state, so it can be copied and called later. Counting
// the calls lets a test check that one updater is made.
SoftwareUpdater::Maker fakeMaker(const std::shared_ptr<FakeUpdaterState>& state) {
    return [state](bool start) {
        ++state->made;
        state->started = start;
        return std::make_unique<FakeUpdater>(state);
    };
}

} // namespace

TEST(UpdateController, MirrorsTheUpdatersReportsAndTheActionFollowsAtOnce) {
    auto state = std::make_shared<FakeUpdaterState>();
    state->firstReport = true;
    UpdateController controller(fakeMaker(state));
    // The first report is in before construction returns.
    EXPECT_TRUE(controller.hasUpdater());
    EXPECT_TRUE(controller.canCheckForUpdates());
    // Built after the first report, so its enabled state has to come from the controller's current
    // value and not from a signal.
    CheckForUpdatesButton action(&controller);
    EXPECT_EQ(action.text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(action.isEnabled());

    QSignalSpy changed(&controller, &UpdateController::canCheckForUpdatesChanged);
    // The notified numbers are running totals: false gives 1, a repeated false stays at 1, true
    // gives 2 and an empty report gives 3.
    struct Step {
        std::optional<bool> report;
        bool expected;
        int notified;
    };
    const Step steps[] = {
        {false, false, 1},
        {false, false, 1},       // equal: nobody told
        {true, true, 2},         // enabled with no other event
        {std::nullopt, false, 3} // a report without a value counts as false
    };
    for (const Step& step : steps) {
        state->report(step.report);
        EXPECT_EQ(controller.canCheckForUpdates(), step.expected);
        EXPECT_EQ(action.isEnabled(), step.expected);
        EXPECT_EQ(changed.count(), step.notified);
    }

    action.trigger(); // disabled: nothing happens
    EXPECT_EQ(state->checks, 0);
    state->report(true);
    action.trigger();
    EXPECT_EQ(state->checks, 1);
    // The controller forwards without looking at the flag itself.
    state->report(false);
    // The flag is false here and the count still goes from 1 to 2: holding back a check is the
    // action's job, not the controller's.
    controller.checkForUpdates();
    EXPECT_EQ(state->checks, 2);
}

// Whether the variable is set decides, not what it contains, so an empty value also prevents the
// start. The updater is made in either case and its reports still reach the action.
TEST(UpdateController, ATestHostsEnvironmentMakesTheUpdaterWithoutStartingIt) {
    struct Case {
        std::optional<QByteArray> value; // of "XCTestConfigurationFilePath"; none: unset
        bool started;
    };
    const Case cases[] = {
        {std::nullopt, true}, {QByteArray("/tmp/x.xctestconfiguration"), false}, {QByteArray(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->constData() : "unset");
        // Must come before the controller, which picks the start argument while it is being
        // constructed. The unset case passes through an empty value first and is removed just
        // below.
        const EnvironmentScope variable("XCTestConfigurationFilePath", c.value.value_or(QByteArray()));
        if (!c.value)
            qunsetenv("XCTestConfigurationFilePath"); // the scope puts back what was there

        auto state = std::make_shared<FakeUpdaterState>();
        UpdateController controller(fakeMaker(state));
        EXPECT_EQ(state->made, 1);
        EXPECT_EQ(state->started, c.started);
        CheckForUpdatesButton action(&controller);
        EXPECT_FALSE(action.isEnabled());
        state->report(true);
        EXPECT_TRUE(action.isEnabled());
    }
}

// The action outlives the controller too. It has to end up disabled, and triggering it must not go
// through its pointer to the destroyed controller.
TEST(UpdateController, AReportAfterTheControllerIsGoneChangesNothing) {
    auto state = std::make_shared<FakeUpdaterState>();
    auto controller = std::make_unique<UpdateController>(fakeMaker(state));
    auto action = std::make_unique<CheckForUpdatesButton>(controller.get());
    controller.reset();
    state->report(true); // would write into freed memory without the weak reference
    state->report(std::nullopt);
    EXPECT_FALSE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(state->checks, 0);
}

TEST(UpdateController, AReportFromAnotherThreadIsAppliedOnTheGUIThread) {
    auto state = std::make_shared<FakeUpdaterState>();
    UpdateController controller(fakeMaker(state));
    QSignalSpy changed(&controller, &UpdateController::canCheckForUpdatesChanged);
    // The join guarantees that the report was sent before the next line. The flag is still false
    // there because the change waits in the GUI thread's event queue.
    std::thread([&] { state->report(true); }).join();
    EXPECT_FALSE(controller.canCheckForUpdates());
    // Runs the event loop so the queued change is applied. It returns as soon as the signal comes;
    // the 5000 ms matter only when it does not.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(controller.canCheckForUpdates());
}

TEST(UpdateController, ThisBuildHasNoUpdaterAndOffersNoMenuItem) {
    UpdateController& shared = UpdateController::shared();
    EXPECT_EQ(&shared, &UpdateController::shared());
    EXPECT_FALSE(shared.hasUpdater());
    EXPECT_FALSE(shared.canCheckForUpdates());
    EXPECT_EQ(CheckForUpdatesButton::makeIfAvailable(&shared), nullptr);
    shared.checkForUpdates(); // nothing to ask, nothing happens

    // Having an updater is what counts for the menu item, not being able to check right now: the
    // first report here is false and the item is still made. The caller owns the returned item.
    auto state = std::make_shared<FakeUpdaterState>();
    UpdateController withUpdater(fakeMaker(state));
    const std::unique_ptr<CheckForUpdatesButton> item(CheckForUpdatesButton::makeIfAvailable(&withUpdater));
    EXPECT_NE(item, nullptr);
}
