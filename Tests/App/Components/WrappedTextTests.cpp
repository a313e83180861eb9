/*
 * Builds real widgets, sends them the events a user or a screen reader would cause, and checks
 * what they report back. WrappedText is measured beside a word-wrapping QLabel, then driven in a
 * window through focus, drag selection, copying and its accessible name. setAccessibleValue is
 * checked on a check box and a push button through the interfaces QAccessible hands out. Where
 * geometry or focus matters, the window is shown and events are processed first, because layout
 * and activation take effect through the event loop.
 */
#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/WrappedText.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;

// A document identifier is one word as long as a line or more: QLabel would make it the least
// width of the pane; here it breaks where it must.
TEST(WrappedText, AWordLongerThanTheLineBreaksInsteadOfWideningItsLayout) {
    const QString identifier = QStringLiteral("xmp.did:F77F1174072068118083A3A6C3E0F0A0D4C2F77F117407206811");
    QLabel label(identifier);
    label.setWordWrap(true);
    WrappedText text(identifier);
    const int line = text.fontMetrics().height();
    const int wide = text.fontMetrics().horizontalAdvance(identifier);

    EXPECT_LT(text.minimumSizeHint().width(), wide / 4);
    EXPECT_GE(label.minimumSizeHint().width(), wide); // what this is for
    // Ten pixels to spare, so the whole identifier fits and the height is exactly one line.
    EXPECT_EQ(text.heightForWidth(wide + 10), line);
    // A line a third as wide holds at most a third of the word, so at least three lines are
    // needed; a break that leaves room unused can add a fourth.
    EXPECT_GE(text.heightForWidth(wide / 3), 3 * line);

    // In a narrow column it takes the column's width and as many lines as it needs.
    QWidget column;
    // The layout hands its widgets to the column, which is on the stack and deletes them; none is
    // deleted here.
    auto* layout = new QVBoxLayout(&column);
    auto* inColumn = new WrappedText(identifier);
    layout->addWidget(inColumn);
    column.resize(wide / 3, 400);
    column.show();
    QApplication::processEvents();
    EXPECT_LE(inColumn->width(), wide / 3);
    EXPECT_GE(inColumn->height(), 3 * line);
}

TEST(WrappedText, SelectsWithTheMouseCopiesAndIsOneStaticTextElement) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* text = new WrappedText(QStringLiteral("Canon EOS R6"));
    auto* after = new QLineEdit;
    for (QWidget* widget : {static_cast<QWidget*>(before), static_cast<QWidget*>(text), static_cast<QWidget*>(after)})
        layout->addWidget(widget);
    window.show();
    QApplication::setActiveWindow(&window);
    // Tab and focusWidget() work only in an active window, so the rest of the test cannot run
    // without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Not selectable: nothing to select; selectable: never a Tab stop.
    text->selectAll();
    EXPECT_TRUE(text->selectedText().isEmpty());
    text->setSelectable(true);
    // The text stands between the two fields in the layout, so a Tab that lands on the second
    // field has passed over it.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);

    const int y = text->height() / 2;
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(0, y));
    // A move has no button of its own, hence NoButton; the held left button goes in the buttons
    // state, which is what makes this a drag from the first pixel to the last.
    QMouseEvent move(QEvent::MouseMove, QPointF(text->width() - 1, y), text->mapToGlobal(QPointF(text->width() - 1, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &move);
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(text->width() - 1, y));
    EXPECT_EQ(text->selectedText(), QStringLiteral("Canon EOS R6"));
    // Emptied first, so that the text found afterwards can only come from the copy.
    QApplication::clipboard()->clear();
    QTest::keySequence(text, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Canon EOS R6"));

    // Asked for once and kept: the names read below must follow the widget through the same
    // interface.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(text);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::StaticText);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Canon EOS R6"));
    text->setText(QStringLiteral("Nikon"));
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Nikon"));
    text->setAccessibleName(QStringLiteral("Nikon, kept"));
    text->setText(QStringLiteral("Sony"));
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Nikon, kept")); // the owner's name stays
}

// Qt makes a button's interface as soon as it is named, with no value; a value set afterwards
// must still be read, and the button keep its role and action.
TEST(ComponentAccessibility, AButtonValueIsReadWhateverWasAskedBefore) {
    QCheckBox box;
    box.setAccessibleName(QStringLiteral("Remove Location"));
    ASSERT_TRUE(QAccessible::queryAccessibleInterface(&box));
    setAccessibleValue(&box, QStringLiteral("3 fields, removing all"));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&box);
    EXPECT_EQ(reader->role(), QAccessible::CheckBox);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Remove Location"));
    EXPECT_EQ(reader->text(QAccessible::Value), QStringLiteral("3 fields, removing all"));
    EXPECT_FALSE(reader->state().checked);
    // Toggling through the interface must reach the box itself, and the state read next must come
    // from the box as it now is.
    reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(reader->state().checked);
    setAccessibleValue(&box, QStringLiteral("3 fields, keeping all"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Value),
              QStringLiteral("3 fields, keeping all"));

    int pressed = 0;
    QPushButton button(QStringLiteral("Location"));
    QObject::connect(&button, &QPushButton::clicked, [&] { ++pressed; });
    // The opposite order to the check box: here the value is set before the test asks for an
    // interface. The button was given no accessible name, so its text serves as one.
    setAccessibleValue(&button, QStringLiteral("Expanded"));
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(&button);
    EXPECT_EQ(title->role(), QAccessible::Button);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Location"));
    EXPECT_EQ(title->text(QAccessible::Value), QStringLiteral("Expanded"));
    title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}
