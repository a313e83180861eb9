#pragma once

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Pipeline/KelvoOutcome.h"

#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace moltra {

class RevealButton;

// The removed fields of a clean: a heading with their number, the rows (a red minus, the label,
// the value struck through), folded to the first five when there are six or more, with a button
// that shows all or fewer. The fold is immediate (no animation). The owner keeps the fold state:
// the list asks for a change with `expandToggleRequested`. Unfolded, the rows are built in pages
// of limits::maxFieldRowsPerPage, as a category section builds its rows: the first at once, the
// next when the inspector asks (buildNextPage) as the pane scrolls towards the last row built.
class RemovedFieldList : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype foldedCount = 5;

    explicit RemovedFieldList(QList<MetadataField> fields, bool isExpanded, QWidget* parent = nullptr);

    void setContent(QList<MetadataField> fields, bool isExpanded);
    bool isExpanded() const { return isExpanded_; }
    QPushButton* foldButton() const { return fold_; }
    // Rows built so far.
    qsizetype rowCount() const { return built_; }
    bool hasUnbuiltRows() const;
    // Builds the next page of the rows shown.
    void buildNextPage();
    // The last row built; null without rows.
    const QWidget* lastRow() const;

    // Every field when expanded; else the first five when there are more than five.
    static QList<MetadataField> visibleFields(const QList<MetadataField>& fields, bool isExpanded);
    // "Show all 6" or "Show less"; nothing for five fields or fewer.
    static std::optional<QString> foldTitle(qsizetype fieldCount, bool isExpanded);

signals:
    void expandToggleRequested();
    // A page of rows was added.
    void rowsBuilt();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QList<MetadataField> fields_;
    bool isExpanded_;
    QLabel* heading_;
    QWidget* rows_;
    QPushButton* fold_;
    QList<QWidget*> pages_; // each holds a page of rows
    qsizetype built_ = 0;
};

// What one clean did to the inspected file, above its other cards: the status with the method's
// badge and the bytes saved, the reason of a skip or failure, how the method works, the removed
// fields (and which of them went only with what held them), a note per field that was kept and
// why, the verification, and the Copy and Show in
// Folder row when a file was written. Tinted green when cleaned or already clean, orange
// otherwise. Reused from item to item: the fold of the removed fields belongs to the outcome
// shown and starts folded for another outcome.
class CleanResultCard : public CardFrame {
    Q_OBJECT

public:
    explicit CleanResultCard(KelvoOutcome outcome, QWidget* parent = nullptr);

    const KelvoOutcome& outcome() const { return outcome_; }
    void setOutcome(KelvoOutcome outcome);
    bool showsAllRemoved() const { return showsAllRemoved_; }
    void toggleShowAllRemoved();

    RemovedFieldList* removedFieldList() const { return removed_; }
    RevealButton* revealButton() const { return reveal_; }

    using CardFrame::tint; // the tint shown
    // Green for cleaned and already clean, orange otherwise.
    static Theme::Color tint(const KelvoOutcome::Status& status);
    // The capability a method stands for.
    static RemovalCapability capability(KelvoStrategy strategy);
    // "−1.2 MB": only with both snapshots, and only when the file shrank by at least one byte.
    static std::optional<QString> bytesSavedText(const KelvoOutcome& outcome);
    // "<label> was kept. <reason>", joined as plain text, label and reason shown as file-derived
    // text is.
    static QString keptFieldNote(const RetainedField& retained);
    // How the method worked on this file, saying only what was proven for its kind (a movie's
    // media data, a long PDF's first pages); none without a strategy.
    static std::optional<QString> explanationText(const KelvoOutcome& outcome);
    // When some removed fields were not targeted by the plan (they went with the block, directory
    // or packet that held them, or with a re-encoding): how many the plan targeted and which went
    // with them. "The plan targeted 38 of them; 7 more went with what held them: …".
    static std::optional<QString> removedAlongsideText(const KelvoOutcome& outcome);
    // "Maker Note was removed whole. It held the owner's name.": a field that went for what it held.
    static QString removedWholeNote(const MetadataField& field, const QString& reason);

signals:
    // A page of rows was added to the removed-field list after it was made.
    void removedRowsBuilt();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    KelvoOutcome outcome_;
    bool showsAllRemoved_ = false;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    RemovedFieldList* removed_ = nullptr;
    RevealButton* reveal_ = nullptr;
};

} // namespace moltra
