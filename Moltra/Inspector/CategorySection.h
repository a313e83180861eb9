#pragma once

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace moltra {

class AppModel;
class FieldRow;
class SymbolButton;

// One collapsible card per metadata category in the inspector: a header naming the category
// and summarising how many of its fields the plan removes, a switch that removes or keeps the
// whole category, and a chevron; when open, the category's explanation and one FieldRow per
// field. Keep-or-remove is always the model's (willRemove, setCategory, setField); whether the
// section is open is the inspector's, which it asks through expandToggleRequested.
//
// Rows are built in pages of limits::maxFieldRowsPerPage: the first when the section opens, the
// next when the inspector asks (buildNextPage) as the pane scrolls towards the last row built. A
// change of the plan updates the header and the rows that exist; the summary and the switch
// always count every field.
class CategorySection : public CardFrame {
    Q_OBJECT

public:
    CategorySection(AppModel& model, MetadataCategory category, QWidget* parent = nullptr);

    MetadataCategory category() const { return category_; }
    const QList<MetadataField>& fields() const { return fields_; }
    // The section's fields, in snapshot order; rows are built again only when they differ.
    void setFields(QList<MetadataField> fields);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void setShowsRawIdentifiers(bool shows);

    // Rows built so far, in field order.
    const QList<FieldRow*>& rows() const { return rows_; }
    bool hasUnbuiltRows() const { return expanded_ && rows_.size() < fields_.size(); }
    // Builds the next page of rows of an open section.
    void buildNextPage();

    // The widgets Tab visits, in order: title, switch (when shown), chevron, and the buttons of the
    // rows built while open.
    QList<QWidget*> focusChain() const;

    QAbstractButton* titleButton() const;
    QCheckBox* removalSwitch() const { return switch_; }
    SymbolButton* chevron() const { return chevron_; }

    // The fields a clean could remove: those not protected, in order.
    static QList<MetadataField> removableFields(const QList<MetadataField>& fields);
    // How many of the removable fields the model's plan removes.
    static qint64 removingCount(const QList<MetadataField>& fields, const AppModel& model);
    // The switch's value: at least one removable field, and the plan removes them all.
    static bool isRemovingAll(const QList<MetadataField>& fields, const AppModel& model);
    // "5 fields · removing 2"; the count covers protected fields too.
    static QString summary(const QList<MetadataField>& fields, const AppModel& model);

signals:
    void expandToggleRequested();
    // Rows were added to the section (a page, or the first page of new fields).
    void rowsBuilt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshTexts();
    void refreshPlan();
    void refreshDisclosure();
    void clearRows();

    AppModel& model_;
    const MetadataCategory category_;
    QList<MetadataField> fields_;
    bool expanded_ = false;
    bool showsRawIdentifiers_ = false;

    QAbstractButton* title_;
    QLabel* summary_;
    QCheckBox* switch_;
    SymbolButton* chevron_;
    QWidget* body_;
    QVBoxLayout* rowsLayout_;
    QList<QWidget*> pages_; // each holds a page of rows
    QList<FieldRow*> rows_;
};

} // namespace moltra
