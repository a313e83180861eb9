#pragma once

class QBoxLayout;
class QPushButton;
class QWidget;

namespace moltra {

// What the content of a sheet does in the dialog the shell puts it in (tests use a bare QDialog).

// Ends the sheet flow from inside (Cancel, Done): rejects the dialog, as Esc does, so the shell
// hears one way of closing; content shown as its own window closes. The model is not touched: the
// shell writes none to the route when its dialog closes.
void dismissSheet(QWidget* content);

// Gives the content's window (the dialog) the content's window title.
void showTitleInWindow(QWidget* content);

// A button tells its dialog that it is the default one only when made default, so content made
// before it was put in a dialog makes its default button default again once it is in one.
void renewDefaultButton(QPushButton* button);

// Adds the sheet's bottom row to the content's own layout: the cancelling and the confirming
// button at its trailing end, in the order the desktop's style gives a dialog's buttons (GNOME:
// Cancel first; KDE: Cancel last), the Tab order following. (A QDialogButtonBox in Qt 6.4 leaves
// its first button out of the Tab order.)
void addSheetButtons(QBoxLayout* contentLayout, QPushButton* cancel, QPushButton* confirm);

} // namespace moltra
