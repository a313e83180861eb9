/*
 * Checks the strings behind the about box first, without a window, then the open message box
 * itself, from its modality and text to its deletion once Escape has closed it.
 */
#include "Moltra/App/AboutBox.h"
#include "Moltra/App/BuildConfiguration.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace moltra {
namespace {

TEST(AboutBox, ShowsTheVersionAndTheDataNoticesAsPlainText) {
    QCoreApplication::setApplicationVersion(BuildConfiguration::version());
    const QString notices = AboutBox::notices().join(u'\n');
    for (const char* needed : {"Natural Earth", "public domain", "GeoNames", "CC BY 4.0"})
        EXPECT_TRUE(notices.contains(QLatin1String(needed))) << needed;
    EXPECT_TRUE(AboutBox::versionLine().contains(BuildConfiguration::version()));

    QMainWindow window;
    window.show();
    QMessageBox* box = AboutBox::open(&window);
    // Turns null when the box is destroyed, so the last wait tells a deleted box from one merely
    // hidden; the plain pointer must not be used after the Escape key.
    QPointer<QMessageBox> watched(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains(AboutBox::versionLine()));
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_FALSE(box->iconPixmap().isNull()); // the icon from the build's own resources
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }));
}

} // namespace
} // namespace moltra
