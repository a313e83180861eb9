/*
 * Checks the placeholder view by building it with different arguments and inspecting its labels,
 * button and symbol. The button exists only when both an action and a title are given, and
 * pressing it runs the caller's action. Texts from the caller are expected to come out character
 * for character, whether they hold markup or an ampersand.
 */
#include "Moltra/App/Components/EmptyStateView.h"
#include "Moltra/App/Components/SymbolView.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;

TEST(EmptyStateView, HasAButtonOnlyWithBothActionAndTitle) {
    struct Case {
        bool action;
        std::optional<QString> title;
        bool button;
    };
    // All four combinations of action and title are listed; only the first may give a button.
    const Case cases[] = {{true, QStringLiteral("Add Files…"), true},
                          {true, std::nullopt, false},
                          {false, QStringLiteral("Add Files…"), false},
                          {false, std::nullopt, false}};
    for (const Case& c : cases) {
        // An empty std::function stands for no action, as opposed to a lambda that does nothing,
        // which counts as one.
        EmptyStateView view(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("magnifyingglass"),
                            c.action ? std::function<void()>([] {}) : std::function<void()>(), c.title);
        EXPECT_EQ(view.button() != nullptr, c.button) << c.action << c.title.has_value();
        // Counting the children as well catches a button that was created but is not returned by
        // button().
        EXPECT_EQ(view.findChildren<QPushButton*>().size(), c.button ? 1 : 0);
    }
}

TEST(EmptyStateView, TheButtonIsReachedByTabAndPressedWithSpace) {
    int pressed = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    layout->addWidget(before);
    // The action captures the counter by reference, so the counter has to outlive the view.
    auto* view = new EmptyStateView(
        QStringLiteral("Drop files here"), QStringLiteral("M"), QStringLiteral("square.and.arrow.down"),
        [&] { ++pressed; }, QStringLiteral("Add Files…"));
    layout->addWidget(view);
    window.show();
    QApplication::setActiveWindow(&window);
    // Tab moves the focus only in an active window, hence the wait before the first key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view->button());
    QTest::keyClick(view->button(), Qt::Key_Space);
    // Exactly one: a single Space must not run the action twice.
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(view->button()->text(), QStringLiteral("Add Files…"));
}

TEST(EmptyStateView, ShowsCallerTextLiterallyAndItsSymbolIsDecorative) {
    const QString html = QStringLiteral("<b>x</b><img src=\"photo.png\">");
    EmptyStateView view(html, html, QStringLiteral("magnifyingglass"));
    for (QLabel* label : {view.titleLabel(), view.messageLabel()}) {
        // Plain text is demanded explicitly because a QLabel left on automatic detection would
        // render this string as rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), html);
    }
    // The button's title too: an ampersand is a character, not a keyboard shortcut.
    const QString title = QStringLiteral("Add Photos & Videos…");
    EmptyStateView withAction(
        html, html, QStringLiteral("magnifyingglass"), [] {}, title);
    // Qt takes a single ampersand in button text as the mark of a shortcut, so the view has to
    // keep it from acting as one while the accessible name still equals the title.
    EXPECT_TRUE(withAction.button()->shortcut().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(withAction.button())->text(QAccessible::Name), title);

    const QList<SymbolView*> symbols = view.findChildren<SymbolView*>();
    // Stops unless there is exactly one symbol, since the lines below index it.
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_TRUE(symbols[0]->accessibleName().isEmpty());
    // With no name and the invisible state, a reader passes over the symbol and the texts alone
    // carry the message.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(symbols[0])->state().invisible);
}
