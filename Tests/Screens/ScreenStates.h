#pragma once

// The screenshot harness: named states of the views, each drawn in a light and a dark palette.
// A view's issue adds its states in a file of its own here:
//
//   const bool registered = moltra::screens::registerStates({
//       {"inspector-reading", {360, 600}, [] { return new InspectorView(...); }, {"inspector-progress"}},
//   });
//
// ScreenStates.Render builds each state once per variant and palette (a fresh widget after the
// font and the palette are set), shows it at its size, and checks that it draws, that its key
// widgets (object names) are visible, and that no visible text is cut: no label narrower or
// shorter than its text, no line whose ink (measured in every font that draws it: a character the
// font lacks comes from a fallback font with a taller line) falls outside its widget or box, none
// that shows only "…", no file name broken inside a word where a separator was at hand, no
// scrolling pane whose page is wider than itself, and no dialog (a state whose widget is a
// QDialog) whose content needs more than the width the state gives it. The variants: DejaVu Sans
// 10 pt, the same at 12.5 pt (a desktop's larger text), both again with long file names wherever
// the state names a file through fileName(), and the font Qt picks when the desktop names none at
// 9, 11 and 12.5 pt. With MOLTRA_SCREENSHOT_DIR set it saves "<name><variant>-light.png" and
// "<name><variant>-dark.png" there (variant "", "-large", "-long-names", "-large-long-names",
// "-system-9pt", "-system-11pt", "-system-12.5pt"); `make screens` does so under Xvfb into
// build/screens/.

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

// The name a state gives a file: `usual`, or while the harness draws a long-name variant a long
// name made from it (underscores, hyphens and a 60-character word, its extension kept).
QString fileName(const QString& usual);

// Adds states; answers true so that a file can register from a static initialiser.
bool registerStates(QList<ScreenState> states);
const QList<ScreenState>& states();

} // namespace moltra::screens
