/*
 * Works out from the model which commands are enabled and picks their key sequences, keeping no
 * state of its own.
 */
#include "Moltra/App/MoltraCommands.h"

#include "Moltra/App/AppModel.h"

#include <algorithm>

namespace moltra::MoltraCommands {

Enablement enablement(const AppModel& model) {
    const bool anySelected = model.selectedItemCount() > 0;
    Enablement result;
    result.cleanSelected = model.cleanableItemCount() > 0;
    result.removeAll = !model.items().isEmpty();
    // Counts visible items only: when none is visible, this is off while removeAll stays on.
    result.selectAll = model.visibleItemCount() > 0;
    result.deselectAll = anySelected;
    result.removeSelected = anySelected;
    return result;
}

QList<QKeySequence> shortcuts(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    const QList<QKeySequence> platform = QKeySequence::keyBindings(key);
    return platform.isEmpty() ? QList<QKeySequence>{fallback} : platform;
}

} // namespace moltra::MoltraCommands
