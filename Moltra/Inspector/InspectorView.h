#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace moltra {

class AppModel;
class CategorySection;
class CleanResultCard;
class EmptyStateView;
class FitRow;
class LocationCard;
class LosslessBadge;
class MediaItem;
class MetadataSearchField;
class NoteCard;
class PDFHistoryCard;
class PrivacyHeadlineCard;
class RiskBadge;
class WrappedText;

// The right-hand pane: everything known about one imported file. A header (thumbnail, name,
// kind, size, badges), then one of three states: reading (a progress indicator), failed (a red
// note with the load's message), or read: the cards (privacy headline, the snapshot's warnings,
// the note on what removal can do), the metadata search, and one CategorySection per category
// that has matching fields, with the switch for technical tag names.
//
// The pane is updated in place when the item changes: the search text, the open sections and
// the identifier switch carry over to the next file, and start again from their first values
// after the pane showed no item. Showing an item (a new identifier, or the pane shown again)
// asks it to load, which does nothing while it loads or once it is read. What a clean removes
// is the model's alone; the sections read and change it through the model.
//
// A file may carry hundreds of thousands of fields: a section builds its rows in pages, the
// next one when the pane scrolls towards the last row built.
class InspectorView : public QScrollArea {
    Q_OBJECT

public:
    explicit InspectorView(AppModel& model, QWidget* parent = nullptr);

    const std::shared_ptr<MediaItem>& item() const { return item_; }
    // Null shows nothing and sets the view state back to its first values.
    void setItem(std::shared_ptr<MediaItem> item);

    const QString& searchText() const { return searchText_; }
    void setSearchText(QString text);
    const QSet<MetadataCategory>& expandedCategories() const { return expandedCategories_; }
    // Opens a closed section or closes an open one; while a query is active every section with
    // a match stays open, and the change shows once the query is cleared.
    void toggleExpanded(MetadataCategory category);
    bool showsRawValues() const { return showsRawValues_; }
    void setShowsRawValues(bool shows);

    // The fields whose label, value or identifier contains the query, ignoring case, in their
    // order; every field for an empty query. The query is used exactly as typed.
    static QList<MetadataField> matchingFields(const QList<MetadataField>& fields, const QString& searchText);
    // The header's detail line: the kind's name; once read, the page count or else the pixel
    // size when known; the size. Kind and size are the item's, so they show while it is read.
    static QStringList detailParts(const MediaItem& item);

    CategorySection* section(MetadataCategory category) const { return sections_.value(category); }
    // The cards of the read item; null until an item first needs one, then reused.
    CleanResultCard* resultCard() const { return resultCard_; }
    LocationCard* locationCard() const { return locationCard_; }
    PDFHistoryCard* historyCard() const { return historyCard_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildStates();
    void buildReadContent();

    void retranslate();
    void startLoad();
    void resetViewState();
    void refreshHeader();
    void refreshState();
    void refreshSnapshot();
    void refreshCards();
    void refreshSearchField();
    void refreshSections();
    void refreshExpansion();
    void orderFocusChain();
    void scheduleFill();
    void fillPages();

    AppModel& model_;
    std::shared_ptr<MediaItem> item_;

    QString searchText_;
    QSet<MetadataCategory> expandedCategories_;
    bool showsRawValues_ = false;

    QWidget* content_;
    QVBoxLayout* column_;

    FitRow* header_;
    QVBoxLayout* thumbnailHolder_;
    QWidget* thumbnail_ = nullptr;
    WrappedText* name_;
    QList<QLabel*> detail_; // kind, pages or pixel size, size
    FitRow* badges_;
    LosslessBadge* capabilityBadge_;
    RiskBadge* riskBadge_;

    QWidget* reading_;
    QProgressBar* progress_;
    WrappedText* readingText_;
    NoteCard* failure_;

    QWidget* readContent_;
    // Where the clean result, location and PDF history cards go, in card order.
    QWidget* resultSlot_;
    QWidget* locationSlot_;
    QWidget* historySlot_;
    CleanResultCard* resultCard_ = nullptr;
    LocationCard* locationCard_ = nullptr;
    PDFHistoryCard* historyCard_ = nullptr;
    PrivacyHeadlineCard* headline_;
    QWidget* warnings_;
    NoteCard* capabilityNote_;
    MetadataSearchField* search_;
    QWidget* sectionList_;
    QHash<MetadataCategory, CategorySection*> sections_;
    QCheckBox* rawToggle_;
    QVBoxLayout* emptyHolder_;
    EmptyStateView* empty_ = nullptr;
    QString emptyMessage_;

    QTimer fillTimer_;
    // Sections (and the result card) that built a page since the content last changed size: their
    // new rows are not placed yet, so where their last row lies is not known.
    QSet<const QWidget*> awaitingLayout_;
};

} // namespace moltra
