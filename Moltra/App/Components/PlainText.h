#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace moltra {

// Text that comes from files (names, field values, PDF text) or from callers is shown as plain
// text, never as rich text: a QLabel shows text that merely looks like HTML as HTML, so an
// Artist field "<img src=...>" would load a local image. These helpers are the one way to show
// such text.

// The text to show for file-derived text: the characters that reorder or break a line are made
// visible, then the whole is isolated (U+2068 ... U+2069) so that its direction cannot run into
// the words around it. Directional formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) and C0 controls and DEL become their abbreviation in angle brackets, so
// "photo\u202Egpj.png" shows as "photo<RLO>gpj.png" instead of passing for "photognp.jpg" and
// a name with a newline stays one line ("two<LF>lines"); C1 controls and the line and
// paragraph separators become their code point ("<U+0085>"). (Control pictures such as U+240A
// would be shorter, but the desktop's fonts seldom have them.) Other text, right-to-left
// scripts included, is kept as it is. For display only: values in the model stay as read.
QString displayText(const QString& text);

// A label that shows `text` as plain text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// Sets the tooltip to `text` as plain text (escaped and wrapped for the tooltip's rich text) and
// the accessible description to the text itself; Qt would otherwise read the tooltip's HTML.
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace moltra
