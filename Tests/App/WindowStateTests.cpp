/*
 * These tests cover how a window's size, splitter sizes and maximized flag are stored as text and
 * applied again. The first two call the parsing and sizing functions directly. The last one saves
 * from one window and restores into a second through the same in-memory defaults, which stands for
 * a quit and a new launch.
 */
#include "Moltra/App/WindowState.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"

#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <gtest/gtest.h>

namespace moltra {
namespace {

TEST(WindowState, StoredTextsReadBackOnlyWhenWhole) {
    EXPECT_EQ(WindowState::readSize(WindowState::sizeText({1300, 820})), QSize(1300, 820));
    // A text is rejected as a whole instead of being repaired: a missing, zero or negative side,
    // letters among the digits ("13OO") or a third number all give no size.
    for (const char* text : {"", "1300", "1300x", "x820", "0x820", "1300x-5", "13OOx820", "1300x820x2"})
        EXPECT_EQ(WindowState::readSize(QString::fromLatin1(text)), std::nullopt) << text;

    // A zero is accepted for a single pane, but not for all three at once. The number of entries
    // must match the expected number of panes.
    EXPECT_EQ(WindowState::readSizes(WindowState::sizesText({220, 560, 0}), 3), (QList<int>{220, 560, 0}));
    EXPECT_EQ(WindowState::readSizes(QStringLiteral("220,560"), 3), std::nullopt); // another layout's
    EXPECT_EQ(WindowState::readSizes(QStringLiteral("220,-1,400"), 3), std::nullopt);
    EXPECT_EQ(WindowState::readSizes(QStringLiteral("0,0,0"), 3), std::nullopt);
    EXPECT_EQ(WindowState::readSizes(QStringLiteral("a,b,c"), 3), std::nullopt);
}

// The size is first cut to the screen and then raised to the minimum, so the minimum wins. On an
// 800 by 500 screen the default 1180 by 760 becomes 800 by 500 and then 900 by 560. An empty
// screen size sets no bound.
TEST(WindowState, OpeningSizeKeepsToTheMinimumAndTheScreen) {
    const QSize defaultSize(1180, 760);
    const QSize minimum(900, 560);
    const QSize screen(1366, 700);
    EXPECT_EQ(WindowState::openingSize(std::nullopt, defaultSize, minimum, {}), defaultSize);
    EXPECT_EQ(WindowState::openingSize(QSize(1000, 600), defaultSize, minimum, screen), QSize(1000, 600));
    EXPECT_EQ(WindowState::openingSize(QSize(400, 300), defaultSize, minimum, screen), minimum);
    EXPECT_EQ(WindowState::openingSize(QSize(3000, 2000), defaultSize, minimum, screen), QSize(1366, 700));
    // A screen smaller than the minimum still gets the minimum.
    EXPECT_EQ(WindowState::openingSize(std::nullopt, defaultSize, minimum, QSize(800, 500)), minimum);
}

TEST(WindowState, SizeMaximizedAndSplitterComeBackAtTheNextLaunch) {
    // Sizes within the offscreen screen (800 by 600), which bounds the opening size.
    InMemoryUserDefaults defaults;
    const QSize defaultSize(700, 500);
    // The window owns the splitter and the caller gets a plain pointer, which is valid only as
    // long as that window. The second call replaces the one left over from the first block.
    const auto makeWindow = [](QSplitter*& splitter) {
        auto window = std::make_unique<QMainWindow>();
        window->setMinimumSize(300, 200);
        splitter = new QSplitter;
        for (int i = 0; i < 3; ++i)
            splitter->addWidget(new QLabel(QStringLiteral("pane")));
        window->setCentralWidget(splitter);
        return window;
    };
    QSplitter* splitter = nullptr;
    {
        auto first = makeWindow(splitter);
        // The return value tells whether the stored state is maximized, not whether anything was
        // restored: the second window gets its size back and the result is still false.
        EXPECT_FALSE(WindowState::restore(*first, splitter, defaults, defaultSize));
        EXPECT_EQ(first->size(), defaultSize); // nothing stored yet
        first->show();
        first->resize(640, 480);
        splitter->setSizes({150, 300, 180});
        // Read back instead of reusing the requested numbers, since the splitter fits them to the
        // space it has.
        const QList<int> sizes = splitter->sizes();
        WindowState::save(*first, splitter, defaults);
        EXPECT_EQ(defaults.text(WindowState::splitterKey), WindowState::sizesText(sizes));
    }
    auto second = makeWindow(splitter);
    EXPECT_FALSE(WindowState::restore(*second, splitter, defaults, defaultSize));
    EXPECT_EQ(second->size(), QSize(640, 480));
    second->show();
    // Compared after show(), once the layout has given the panes their real widths.
    EXPECT_EQ(WindowState::sizesText(splitter->sizes()), defaults.text(WindowState::splitterKey));

    defaults.setText(WindowState::maximizedKey, QStringLiteral("true"));
    EXPECT_TRUE(WindowState::restore(*second, splitter, defaults, defaultSize));
}

} // namespace
} // namespace moltra
