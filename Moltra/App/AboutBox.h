#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace moltra {

// Help › About Moltra: the name, the version line, what Moltra does, and the notices of the data
// it ships (the map outline and the city names, with the attribution their licence asks for).
namespace AboutBox {

// "Version 0.1 (1)": the running application's version and build.
QString versionLine();
// One paragraph a notice, in the order shown.
QStringList notices();

// The application's icon: the installed theme's, else the copy built into the program.
QIcon applicationIcon();

// Opens the box window-modal over `parent`'s window and returns at once; plain text, one OK button.
QMessageBox* open(QWidget* parent);

} // namespace AboutBox
} // namespace moltra
