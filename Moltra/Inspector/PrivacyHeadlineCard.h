#pragma once

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/Model/MetadataSnapshot.h"

#include <QList>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace moltra {

class FitRow;
class SymbolView;

// Near the top of the inspector of every read file: one sentence on what the file reveals, then
// (when it has fields that can be removed) its figures: how many fields can be removed, how many
// bytes of metadata it carries, in how many risk areas. The card is tinted by the file's risk and
// follows the locale for its counts. Holds no state but its snapshot.
class PrivacyHeadlineCard : public CardFrame {
    Q_OBJECT

public:
    struct Stat {
        QString value; // formatted
        QString label; // localized
        bool operator==(const Stat&) const = default;
    };

    struct Look {
        QString symbol;
        Theme::Color tint = Theme::Color::secondary; // the risk colour: the symbol and the card
        QString headline;
        QList<Stat> stats; // empty: no stats row
        bool operator==(const Look&) const = default;
    };

    explicit PrivacyHeadlineCard(MetadataSnapshot snapshot, QWidget* parent = nullptr);

    void setSnapshot(MetadataSnapshot snapshot);

    // The fields a clean could remove: those not protected.
    static qint64 removableFieldCount(const MetadataSnapshot& snapshot);
    // Everything the card shows for a snapshot.
    static Look look(const MetadataSnapshot& snapshot);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    MetadataSnapshot snapshot_;
    SymbolView* symbol_;
    QLabel* headline_;
    QVBoxLayout* layout_;
    FitRow* stats_ = nullptr;
};

} // namespace moltra
