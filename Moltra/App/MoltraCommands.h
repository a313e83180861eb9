#pragma once

#include <QKeySequence>
#include <QList>

namespace moltra {

class AppModel;

// What the menu bar's commands may do in a given state of the model, as plain functions: the
// window's menus follow them, and tests read them without a screen.
namespace MoltraCommands {

struct Enablement {
    bool cleanSelected = false;  // Clean Selected…: some target file is cleanable (files not read yet count)
    bool removeAll = false;      // Remove All Files: there are files
    bool selectAll = false;      // Select All: the list shows some file
    bool deselectAll = false;    // Deselect All: some file is selected
    bool removeSelected = false; // Remove from Moltra: some file is selected
    bool operator==(const Enablement&) const = default;
};

Enablement enablement(const AppModel& model);

// The platform's keys for a standard command, or `fallback` where the platform defines none
// (offscreen has no Quit, Preferences or Deselect keys, a bare X server no Preferences key).
QList<QKeySequence> shortcuts(QKeySequence::StandardKey key, const QKeySequence& fallback);

} // namespace MoltraCommands
} // namespace moltra
