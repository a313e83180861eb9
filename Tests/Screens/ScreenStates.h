#pragma once

// The screenshot harness: named states of the views, each drawn in a light and a dark palette.
// A view's issue adds its states in a file of its own here:
//
//   const bool registered = moltra::screens::registerStates({
//       {"inspector-reading", {360, 600}, [] { return new InspectorView(...); }, {"inspector-progress"}},
//   });
//
// ScreenStates.Render builds each state once per palette (a fresh widget after the palette is
// set), shows it at its size, and checks that it draws, that
// its key widgets (object names) are visible, and that no visible one-line label is narrower than
// its text (a clipped text). With MOLTRA_SCREENSHOT_DIR set it saves "<name>-light.png" and
// "<name>-dark.png" there; `make screens` does so under Xvfb into build/screens/.

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace moltra::screens {

struct ScreenState {
    QString name;                    // lower-case words joined by dashes; the file name's stem
    QSize size;                      // window size; a zero width is the widget's preferred width, a
                                     // zero height the height it needs for the width
    std::function<QWidget*()> build; // a new top-level widget in that state; the harness owns it
    QStringList keyWidgets;          // object names of widgets that must be visible
};

// Adds states; answers true so that a file can register from a static initialiser.
bool registerStates(QList<ScreenState> states);
const QList<ScreenState>& states();

} // namespace moltra::screens
