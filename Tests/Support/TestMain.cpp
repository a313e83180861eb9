#include "Support/ChildProcess.h"

#include <QApplication>
#include <gtest/gtest.h>

// Tests share one application object: image plugins and fonts need it, and widgets need a
// QApplication rather than a QGuiApplication. They draw offscreen, except when the screenshot
// harness is asked for pictures (MOLTRA_SCREENSHOT_DIR): then the platform given is used.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("MOLTRA_SCREENSHOT_DIR") || !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const std::optional<int> code = moltra::test_support::runChildIfAsked(argc, argv))
        return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
