#pragma once

#include "Moltra/App/Components/RadioRow.h"
#include "Moltra/Pipeline/KelvoPlan.h"

namespace moltra {

// The row of one preset in a list of presets: the preset's symbol and title, with its subtitle
// under the title unless `showsSubtitle` is false; the subtitle is the tooltip and the accessible
// description either way. Object name "preset-" and the preset's raw value. A RadioRow: the owner
// connects clicked() to choosing the preset (also when it is the current one, which applies its
// plan again) and shows the model's preset with setSelected().
class PresetRow : public RadioRow {
    Q_OBJECT

public:
    explicit PresetRow(KelvoPlan::Preset preset, bool showsSubtitle = true, QWidget* parent = nullptr);

    KelvoPlan::Preset preset() const { return preset_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    KelvoPlan::Preset preset_;
    bool showsSubtitle_;
};

} // namespace moltra
