#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace moltra {

// Gives the painted components the accessible roles they stand for: a symbol is a graphic,
// hidden from assistive technology while it has no name (decorative); a badge is static text; a
// choice row is a radio button whose toggle action clicks it, so its owner decides.
// Idempotent; each component's constructor calls it.
void installComponentAccessibility();

// The accessible value of a button, which Qt gives buttons no way to state: a disclosure's
// "Expanded", what a switch's state amounts to. The button keeps its role (a check box when
// checkable, else a button) and its state; its press or toggle action clicks it, so an owner that
// follows `clicked` hears a screen reader's toggle too. Call it again when the value changes.
void setAccessibleValue(QAbstractButton* button, const QString& value);

// Makes a widget that paints its content one static-text element read by its accessible name
// (a figure with its caption). Call it before the widget is first shown to assistive technology.
void setAccessibleStaticText(QWidget* widget);

} // namespace moltra
