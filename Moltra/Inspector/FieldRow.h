#pragma once

#include "Moltra/Model/MetadataField.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace moltra {

class AppModel;
class SymbolButton;
class WrappedText;

// One field in an open section of the inspector: its label (with a lock when protected), its
// value (struck through while a clean would remove it), its identifier when asked for, its note,
// and a button that flips the field between kept and removed through the model. A protected
// field shows "Kept" and has no button. Whether the field goes is always the model's answer: the
// row shows it again when its section tells it the plan changed (refresh).
class FieldRow : public QWidget {
    Q_OBJECT

public:
    FieldRow(AppModel& model, MetadataField field, bool showsIdentifier, bool dividerBelow, QWidget* parent = nullptr);

    const MetadataField& field() const { return field_; }
    void setShowsIdentifier(bool shows);
    // Shows whether the model's plan removes the field.
    void refresh();
    // The keep-or-remove button; null for a protected field.
    SymbolButton* removalButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppModel& model_;
    const MetadataField field_;
    const bool dividerBelow_;
    QVBoxLayout* column_;
    WrappedText* value_;
    WrappedText* identifier_ = nullptr;
    SymbolButton* button_ = nullptr;
    QLabel* kept_ = nullptr;
};

} // namespace moltra
