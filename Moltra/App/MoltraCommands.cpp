#include "Moltra/App/MoltraCommands.h"

#include "Moltra/App/AppModel.h"

#include <algorithm>

namespace moltra::MoltraCommands {

Enablement enablement(const AppModel& model) {
    const auto selected = [&model](const std::shared_ptr<MediaItem>& item) {
        return model.selection().contains(item->id());
    };
    const bool anySelected = std::any_of(model.items().begin(), model.items().end(), selected);
    Enablement result;
    result.cleanSelected = !model.cleanableItems().isEmpty();
    result.removeAll = !model.items().isEmpty();
    result.selectAll = !model.visibleItems().isEmpty();
    result.deselectAll = anySelected;
    result.removeSelected = anySelected;
    return result;
}

QList<QKeySequence> shortcuts(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    const QList<QKeySequence> platform = QKeySequence::keyBindings(key);
    return platform.isEmpty() ? QList<QKeySequence>{fallback} : platform;
}

} // namespace moltra::MoltraCommands
