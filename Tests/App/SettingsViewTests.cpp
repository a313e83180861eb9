/*
 * These tests drive the settings page through the harness's AppModel and find its widgets by
 * object name. Tests that only read texts or flags build the view alone, while those that need
 * real sizes, keyboard focus, a default button or closing put it in DialogHost and show that
 * first. Data is checked in both directions: a click has to reach the model, and a change in the
 * model has to reach the widget, with signal spies counting the notifications on the way. The last
 * test walks the Tab order and then works the widgets by key.
 */
#include "App/AppTestSupport.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/SettingsView.h"
#include "Moltra/Platform/ExternalLinksTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::ModelHarness;

namespace {

// The expected hint and mailto URL below spell this address out, so they have to change along with
// it.
const QString kAddress = QStringLiteral("support@example.org");

// The view in a dialog, as the shell shows it for the settings route.
struct DialogHost {
    // Adding the view to the layout makes the dialog its parent, so the dialog deletes it. The
    // view pointer is a plain observer and must not be used once the dialog is gone.
    DialogHost(AppModel& model, const QString& address) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new SettingsView(model, address);
        layout->addWidget(view);
        // The check on label widths further down compares against this 520, so the two numbers
        // belong together.
        dialog.resize(520, 460);
    }
    // Waits for activation because focus and key handling depend on the active window. A failed
    // ASSERT in here returns from show() alone; the calling test carries on.
    void show() {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    // Searches below the view, not the dialog, and gives null when no widget has both the name and
    // the type T. Callers that use the result directly rely on the widget being there.
    template <class T = QWidget>
    T* child(const char* name) const {
        return view->findChild<T*>(QString::fromUtf8(name));
    }

    QDialog dialog;
    SettingsView* view;
};

} // namespace

// An empty short version becomes "1.0" and an empty build becomes "1", independently of each
// other. The last row catches chained arg() calls: "%1 (%2)" would first turn into "%2 (%2)" and
// then into "%1 (%1)" instead of "%2 (%1)".
TEST(SettingsView, VersionTextFallsBackOnEachValueAlone) {
    struct Case {
        const char* shortVersion;
        const char* build;
        const char* expected;
    };
    // The last: a value is never read as a placeholder.
    const Case cases[] = {
        {"", "", "1.0 (1)"},       {"2.0", "", "2.0 (1)"},  {"", "7", "1.0 (7)"},
        {"2.3", "41", "2.3 (41)"}, {"%2", "%1", "%2 (%1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsView::versionText(QString::fromUtf8(c.shortVersion), QString::fromUtf8(c.build)),
                  QString::fromUtf8(c.expected));

    // The page shows the running application's version (this build configures no build number).
    const QString saved = QCoreApplication::applicationVersion();
    // The application version is global to the process, so it is changed just for the view's
    // construction and put back before any assertion can leave the test. The label still has to
    // read 2.3 afterwards, which means the view takes the version while it is being built.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
    ModelHarness harness;
    SettingsView view(harness.model, QString());
    QCoreApplication::setApplicationVersion(saved);
    auto* version = view.findChild<QLabel*>(QStringLiteral("settings-version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QStringLiteral("2.3 (1)"));
    EXPECT_EQ(version->font(), Theme::numberFont());
}

TEST(SettingsView, TheToggleEditsTheModelsFlagAndFollowsIt) {
    ModelHarness harness;
    // Set before the view exists, so the checked state has to come from reading the model, not
    // from a change signal.
    harness.model.setAllowReencoding(true);
    SettingsView view(harness.model, QString());
    auto* toggle = view.findChild<QCheckBox*>(QStringLiteral("settings-allow-reencoding"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), QStringLiteral("Allow re-encoding when there is no lossless option"));
    EXPECT_TRUE(toggle->accessibleDescription().startsWith(QStringLiteral("Off by default.")));

    QSignalSpy changed(&harness.model, &AppModel::allowReencodingChanged);
    // A count of 1 after the click shows that the model's signal coming back to the toggle does
    // not cause a second change.
    toggle->click();
    EXPECT_FALSE(harness.model.allowReencoding());
    EXPECT_EQ(changed.count(), 1);
    // The clean sheet edits the same flag.
    harness.model.setAllowReencoding(true);
    // The toggle has to follow without writing back: the count goes from 1 to 2 and no further.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(changed.count(), 2);
}

// Done clears whatever route is set, not just the settings one, and still closes the dialog when
// there is none. Closing has to go through accept(), as the spy on accepted shows.
TEST(SettingsView, DoneClearsTheRouteThenClosesTheDialog) {
    using Route = AppModel::Route;
    struct Case {
        std::optional<Route> route;
        bool byReturnKey;
    };
    const Case cases[] = {
        {std::nullopt, false}, {Route::settings, false}, {Route::clean, false}, {Route::settings, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route ? rawValue(*c.route).toStdString() : "none");
        ModelHarness harness;
        // The route is set before the spy is attached, so this change is not part of the count
        // below.
        harness.model.setRoute(c.route);
        DialogHost host(harness.model, kAddress);
        host.show();
        QSignalSpy routeChanged(&harness.model, &AppModel::routeChanged);
        QSignalSpy accepted(&host.dialog, &QDialog::accepted);
        // The dialog is still open when the route is cleared.
        bool openWhenCleared = false;
        // Stays false when the signal never comes, which is what the case without a route expects.
        QObject::connect(&harness.model, &AppModel::routeChanged, &host.dialog,
                         [&] { openWhenCleared = host.dialog.isVisible(); });
        if (c.byReturnKey) {
            auto* toggle = host.child<QCheckBox>("settings-allow-reencoding");
            // The key is sent to the toggle and not to Done, so the press has to travel up to the
            // dialog to have its effect.
            toggle->setFocus();
            QTest::keyClick(toggle, Qt::Key_Return); // Done is the dialog's default button
        } else {
            host.child<QPushButton>("settings-done")->click();
        }
        EXPECT_EQ(harness.model.route(), std::nullopt);
        // Clearing a route that is already empty sends no signal.
        EXPECT_EQ(routeChanged.count(), c.route ? 1 : 0);
        EXPECT_EQ(openWhenCleared, c.route.has_value());
        EXPECT_FALSE(host.dialog.isVisible());
        EXPECT_EQ(accepted.count(), 1);
    }
}

// Here the route change destroys the dialog, the view and the Done button while the button's click
// is still being handled. Whatever runs after the route is cleared must therefore not assume that
// the view or its dialog still exists.
TEST(SettingsView, DoneSurvivesAHostThatDeletesTheViewOnTheRouteChange) {
    ModelHarness harness;
    harness.model.setRoute(AppModel::Route::settings);
    auto host = std::make_unique<DialogHost>(harness.model, kAddress);
    host->show();
    // The model is the context object because it outlives the dialog. The connection is direct, so
    // the host is gone before the call that changed the route returns.
    QObject::connect(&harness.model, &AppModel::routeChanged, &harness.model, [&] { host.reset(); });
    QPushButton* done = host->child<QPushButton>("settings-done");
    // The done pointer dangles after this line; what follows looks at the host and the model
    // alone.
    done->click();
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(harness.model.route(), std::nullopt);
}

TEST(SettingsView, TheSupportLinkExistsOnlyWithAnAddressAndOpensMail) {
    ModelHarness harness;
    {
        SettingsView view(harness.model, kAddress);
        auto* link = view.findChild<QPushButton*>(QStringLiteral("settings-support-link"));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->text(), QStringLiteral("Contact Support"));
        const QString hint = QStringLiteral("Opens your email app to contact support@example.org");
        EXPECT_EQ(link->accessibleDescription(), hint);
        // The tooltip is the hint converted to rich text, which lets Qt wrap a long line and
        // escapes characters that would otherwise be read as markup.
        EXPECT_EQ(link->toolTip(), Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal));

        // The recorder has to exist before the click, since the opened URL is read from it.
        ExternalLinksTesting::Recorder recorder;
        link->click();
        EXPECT_EQ(recorder.urls(), QList<QUrl>{QUrl(QStringLiteral("mailto:support@example.org"))});
    }
    // A null string and one of blanks both count as no address. The support group itself stays,
    // with the version labels and no button in it.
    for (const QString& none : {QString(), QStringLiteral("  ")}) {
        SettingsView view(harness.model, none);
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("settings-support-link")), nullptr);
        auto* support = view.findChild<QGroupBox*>(QStringLiteral("settings-support"));
        ASSERT_TRUE(support);
        EXPECT_TRUE(support->findChildren<QAbstractButton*>().isEmpty());
        EXPECT_EQ(support->findChildren<QLabel*>().size(), 2); // "Version" and its value
    }
}

TEST(SettingsView, HowItWorksRowsAreShownInFull) {
    // A row's position in this table is the index in the object names, so the order matters.
    // Titles are compared whole and details by their beginning.
    const std::pair<const char*, const char*> rows[] = {
        {"Container surgery", "Moltra removes metadata by rewriting the structure around your image"},
        {"Verification", "Every file Moltra writes is read back before you see it."},
        {"RAW negatives", "Moltra will not rewrite CR2, CR3, NEF, ARW, DNG or other camera negatives."},
        {"Nothing leaves your device",
         "Moltra has no account and no analytics, and your files never leave this computer."},
    };
    ModelHarness harness;
    DialogHost host(harness.model, kAddress);
    host.show();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto* title = host.child<QLabel>(QStringLiteral("settings-how-title-%1").arg(i).toUtf8().constData());
        auto* detail = host.child<QLabel>(QStringLiteral("settings-how-detail-%1").arg(i).toUtf8().constData());
        ASSERT_TRUE(title && detail);
        EXPECT_EQ(title->text(), QString::fromUtf8(rows[i].first));
        EXPECT_TRUE(detail->text().startsWith(QString::fromUtf8(rows[i].second))) << detail->text().toStdString();
        for (QLabel* label : {title, detail}) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // A wrapped label needs more height the narrower it gets, so its height is compared
            // with what its actual width asks for. A smaller height would cut off the last lines.
            EXPECT_TRUE(label->wordWrap());
            // Every line it needs at the dialog's narrowest width.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            // Strictly less than the dialog's width: a label as wide as the dialog or wider would
            // leave no margin or run out of sight.
            EXPECT_LT(label->width(), 520);
        }
    }
    EXPECT_EQ(host.child<QLabel>("settings-how-detail-3")->text(),
              QStringLiteral("Moltra has no account and no analytics, and your files never leave this computer."));
}

TEST(SettingsView, KeyboardReachesTheToggleTheSupportLinkAndDone) {
    for (const bool withAddress : {true, false}) {
        SCOPED_TRACE(withAddress);
        ModelHarness harness;
        DialogHost host(harness.model, withAddress ? kAddress : QString());
        host.show();
        auto* toggle = host.child<QCheckBox>("settings-allow-reencoding");
        toggle->setFocus();
        QList<QWidget*> order{QApplication::focusWidget()};
        // Tab is pressed until focus is back at the toggle. With an address the third press closes
        // the circle, without one the second does; the limit of ten ends the loop if focus never
        // returns.
        for (int step = 0; step < 10; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == order.first())
                break;
            order.append(QApplication::focusWidget());
        }
        QList<QWidget*> expected{toggle};
        if (withAddress)
            expected.append(host.child("settings-support-link"));
        expected.append(host.child("settings-done"));
        EXPECT_EQ(order, expected);

        // Space flips the toggle from its initial off state and must not set off Done, so the
        // dialog stays open.
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_TRUE(harness.model.allowReencoding());
        EXPECT_TRUE(host.dialog.isVisible());
        if (withAddress) {
            ExternalLinksTesting::Recorder recorder;
            QTest::keyClick(host.child("settings-support-link"), Qt::Key_Space);
            EXPECT_EQ(recorder.urls().size(), 1);
        }
    }
}
