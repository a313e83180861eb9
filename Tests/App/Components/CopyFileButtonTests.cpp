/*
 * Drives the copy button by mouse and keyboard and reads the result from the application's
 * clipboard. The clipboard is shared by the whole process, so each step first clears it or sets a
 * known text. The button's state follows its URL: with one it is enabled and copies, without one
 * it is disabled.
 */
#include "Moltra/App/Components/CopyFileButton.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

// A name with a space, a non-ASCII letter and a byte that is not UTF-8, as a file URL carries it.
QUrl awkwardURL() {
    // The URL is built from its encoded form because %FF alone is not valid UTF-8: a trip through
    // decoded text could not bring that byte back, while %C3%A9 is simply é.
    return QUrl::fromEncoded(QByteArrayLiteral("file:///tmp/Trip%20caf%C3%A9/bad%FF%20(cleaned).jpg"));
}

// Checks the two forms, the list of URLs and the bytes of a "copy" line followed by the encoded
// URL. Those bytes are spelled out for awkwardURL(), so the helper suits no other URL.
void expectFileOnClipboard(const QUrl& url) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{url});
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArrayLiteral("copy\nfile:///tmp/Trip%20caf%C3%A9/bad%FF%20(cleaned).jpg"));
}

} // namespace

TEST(CopyFileButton, ClickOrSpacePutsTheFileOnTheClipboardInBothForms) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    layout->addWidget(before);
    auto* button = new CopyFileButton(CopyFileButton::Look::iconOnly, awkwardURL());
    button->setLabel(QStringLiteral("Copy cleaned file a&b.jpg"), QStringLiteral("Copy cleaned file a&b.jpg"));
    layout->addWidget(button);
    window.show();
    QApplication::setActiveWindow(&window);
    // Key presses and focus depend on an active window, so nothing is sent before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(button, Qt::LeftButton);
    expectFileOnClipboard(awkwardURL());

    // Cleared again, or the Space check could pass on what the click left behind.
    QGuiApplication::clipboard()->clear();
    // Starting in the field before the button, one Tab must land on it, which shows that the
    // button takes keyboard focus.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Space);
    expectFileOnClipboard(awkwardURL());

    // The label is the caller's text: the ampersand is no shortcut, and a reader hears it whole.
    EXPECT_TRUE(button->shortcut().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
              QStringLiteral("Copy cleaned file a&b.jpg"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Copy cleaned file a&b.jpg"));
}

TEST(CopyFileButton, LooksAndTheMissingURL) {
    // No URL is passed, so the button starts disabled, yet it still keeps a size of at least 28
    // each way.
    CopyFileButton row(CopyFileButton::Look::iconOnly);
    EXPECT_FALSE(row.isEnabled());
    EXPECT_GE(row.sizeHint().width(), 28);
    EXPECT_GE(row.sizeHint().height(), 28);
    EXPECT_TRUE(row.autoRaise());

    CopyFileButton card(CopyFileButton::Look::bordered, awkwardURL());
    card.setLabel(QStringLiteral("Copy"), QStringLiteral("Copy the cleaned file to paste it into another app"));
    EXPECT_TRUE(card.isEnabled());
    EXPECT_FALSE(card.autoRaise());
    EXPECT_EQ(card.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(card.icon().isNull());

    // Without a file a click leaves the clipboard as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Qt ignores click() on a disabled button, so the text set above must survive.
    row.click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // An empty URL takes the file away again, and the enabled state follows at once.
    card.setUrl({});
    EXPECT_FALSE(card.isEnabled());
}
