/*
 * Shows one item's metadata in a scrolling column and keeps it in step with the item. setItem
 * connects the item's signals to refreshHeader, refreshState and refreshSnapshot, and the last
 * fills the cards and then sorts the matching fields into category sections. Sections and cards
 * are reused from item to item, while the search text, the open categories and the raw toggle
 * carry over until the pane is given no item. Long lists grow by pages: scrolling, resizing and
 * refreshing start a timer, and fillPages adds rows while a list's end is near the view.
 */
#include "Moltra/Inspector/InspectorView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/CopyFileButton.h"
#include "Moltra/App/Components/EmptyStateView.h"
#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/SymbolButton.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/CategorySection.h"
#include "Moltra/Inspector/CleanResultCard.h"
#include "Moltra/Inspector/FieldRow.h"
#include "Moltra/Inspector/LocationCard.h"
#include "Moltra/Inspector/MetadataSearchField.h"
#include "Moltra/Inspector/NoteCard.h"
#include "Moltra/Inspector/PDFHistoryCard.h"
#include "Moltra/Inspector/PrivacyHeadlineCard.h"
#include "Moltra/Inspector/RevealButton.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"
#include <QPushButton>

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace moltra {
namespace {

constexpr int kThumbnailSide = 88;
// Fields from which a file gets the search field.
constexpr qsizetype kSearchFieldMinimum = 9;

// Used by the constructor and by resetViewState, so an emptied pane starts again as a new one
// does.
QSet<MetadataCategory> initialExpandedCategories() { return {MetadataCategory::location, MetadataCategory::identity}; }

// The header's text column. It asks for the width of a short name only, so that the header
// keeps its row until the text is large (the desktop's larger text) and the name wraps instead.
class HeaderText : public QWidget {
public:
    using QWidget::QWidget;
    // Caps the width at 18 average characters. With an average of 7 pixels, a name 300 wide asks
    // for 126 and one 90 wide for 90. The height is taken for that same width, as a name cut short
    // wraps onto more lines.
    QSize sizeHint() const override {
        const QSize natural = QWidget::sizeHint();
        const int width = qMin(natural.width(), fontMetrics().averageCharWidth() * 18);
        return {width, heightForWidth(width)};
    }
};

// A widget holding a vertical stack without margins.
QVBoxLayout* stack(QWidget* widget, int spacing) {
    // The layout is made on the widget, which owns it from then on.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Holds the place of a card that may be made much later, so the card appears in the right order in
// the stack. It starts hidden because an empty but visible widget would still add the stack's
// spacing.
QWidget* slot(const QString& name) {
    auto* widget = new QWidget;
    widget->setObjectName(name);
    stack(widget, 0);
    widget->setVisible(false);
    return widget;
}

} // namespace

InspectorView::InspectorView(AppModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model), expandedCategories_(initialExpandedCategories()) {
    setObjectName(QStringLiteral("inspector"));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // The pane itself is no stop for Tab, which would land on nothing a reader could name; its
    // controls are, and it scrolls to each as it takes focus.
    setFocusPolicy(Qt::NoFocus);

    // The build steps run in the order the parts stand in the column, and the stretch after them
    // keeps short content at the top.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("inspector-content"));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(16);
    buildHeader();
    buildStates();
    buildReadContent();
    column_->addStretch(1);
    setWidget(content_);
    // A resize of the content tells the pane that new rows have been laid out; eventFilter acts on
    // it.
    content_->installEventFilter(this);

    // Several requests in one turn of the event loop restart the same timer and end in a single
    // fillPages, which runs after the current call has returned.
    fillTimer_.setSingleShot(true);
    fillTimer_.setInterval(0);
    connect(&fillTimer_, &QTimer::timeout, this, &InspectorView::fillPages);
    // Scrolling also lifts the wait for a layout, so a list isn't held back for good when its last
    // page led to no resize of the content.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        awaitingLayout_.clear();
        scheduleFill();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &InspectorView::scheduleFill);

    // Puts the pane in its empty state. It has to be last, as it touches the header, the search
    // field, the toggle and the sections built above.
    setItem(nullptr);
}

// --- Building ---------------------------------------------------------------------------------

void InspectorView::buildHeader() {
    header_ = new FitRow;
    header_->setObjectName(QStringLiteral("inspector-header"));
    header_->setSpacing(16, 16);
    header_->setRowAlignment(Qt::AlignTop);

    auto* holder = new QWidget;
    thumbnailHolder_ = stack(holder, 0);
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header_->addWidget(holder);

    auto* text = new HeaderText;
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    QVBoxLayout* lines = stack(text, 6);
    name_ = new WrappedText;
    name_->setObjectName(QStringLiteral("inspector-name"));
    name_->setBreaksAtSeparators(true);
    Theme::setTextStyle(name_, TextStyle::headline);
    lines->addWidget(name_);

    auto* detail = new FitRow;
    detail->setObjectName(QStringLiteral("inspector-detail"));
    detail->setSpacing(6, 6);
    // Three fixed labels for two or three parts: refreshHeader puts the kind in the first and the
    // size in the last, and hides the middle one when there is nothing for it.
    for (int i = 0; i < 3; ++i) {
        QLabel* part = plainLabel(QString());
        part->setObjectName(QStringLiteral("inspector-detail-part"));
        Theme::setTextStyle(part, TextStyle::caption);
        Theme::setForeground(part, Theme::Color::secondary);
        detail->addWidget(part);
        detail_.append(part);
    }
    lines->addWidget(detail);

    badges_ = new FitRow;
    badges_->setObjectName(QStringLiteral("inspector-badges"));
    badges_->setSpacing(6, 6);
    // Placeholder values: refreshHeader hides the badges until there is a snapshot to set them
    // from.
    capabilityBadge_ = new LosslessBadge(RemovalCapability::lossless);
    riskBadge_ = new RiskBadge(PrivacyRisk::none, false);
    badges_->addWidget(capabilityBadge_);
    badges_->addWidget(riskBadge_);
    lines->addWidget(badges_);
    header_->addWidget(text);
    column_->addWidget(header_);
}

// The reading state, the failure note and the read content stand side by side in the column;
// refreshState decides which one is visible.
void InspectorView::buildStates() {
    reading_ = new QWidget;
    reading_->setObjectName(QStringLiteral("inspector-reading"));
    QVBoxLayout* layout = stack(reading_, 10);
    layout->setContentsMargins(0, 40, 0, 40);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("inspector-progress"));
    // An empty range makes the bar a busy indicator, as no amount of progress is known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    readingText_ = new WrappedText;
    readingText_->setObjectName(QStringLiteral("inspector-reading-text"));
    readingText_->setAlignment(Qt::AlignHCenter);
    Theme::setTextStyle(readingText_, TextStyle::callout);
    Theme::setForeground(readingText_, Theme::Color::secondary);
    layout->addWidget(readingText_);
    column_->addWidget(reading_);

    // Made without text; refreshState fills in the item's message before showing it.
    failure_ = new NoteCard(QString(), QStringLiteral("exclamationmark.triangle.fill"), Theme::Color::red);
    failure_->setObjectName(QStringLiteral("inspector-failure"));
    column_->addWidget(failure_);
}

void InspectorView::buildReadContent() {
    readContent_ = new QWidget;
    readContent_->setObjectName(QStringLiteral("inspector-read"));
    // Each card, the search field and each section is a child of this stack, 16 apart.
    QVBoxLayout* cards = stack(readContent_, 16);

    // The result, location and history cards exist only for some files, so each gets a slot here
    // and refreshCards makes the card when an item first needs it.
    resultSlot_ = slot(QStringLiteral("inspector-result-slot"));
    cards->addWidget(resultSlot_);
    // Starts from an empty snapshot and gets the real one in refreshSnapshot, before which
    // readContent_ is hidden.
    headline_ = new PrivacyHeadlineCard(MetadataSnapshot());
    cards->addWidget(headline_);
    locationSlot_ = slot(QStringLiteral("inspector-location-slot"));
    cards->addWidget(locationSlot_);
    historySlot_ = slot(QStringLiteral("inspector-history-slot"));
    cards->addWidget(historySlot_);

    warnings_ = new QWidget;
    warnings_->setObjectName(QStringLiteral("inspector-warnings"));
    stack(warnings_, 16);
    cards->addWidget(warnings_);
    capabilityNote_ = new NoteCard(QString(), QString(), Theme::Color::orange);
    capabilityNote_->setObjectName(QStringLiteral("inspector-capability-note"));
    cards->addWidget(capabilityNote_);

    search_ = new MetadataSearchField;
    connect(search_, &MetadataSearchField::textEdited, this, &InspectorView::setSearchText);
    cards->addWidget(search_);

    sectionList_ = new QWidget;
    sectionList_->setObjectName(QStringLiteral("inspector-sections"));
    QVBoxLayout* list = stack(sectionList_, 16);
    // Each category in the display order gets its section now, even if no file ever fills it.
    // orderFocusChain relies on that when it looks the sections up.
    for (MetadataCategory category : metadataCategoryDisplayOrder()) {
        auto* section = new CategorySection(model_, category);
        section->setVisible(false);
        connect(section, &CategorySection::expandToggleRequested, this, [this, category] { toggleExpanded(category); });
        // New rows have no position until the layout has run, so the section is barred from
        // another page until then. Their controls also join the focus chain at its end and have to
        // be put in their place.
        connect(section, &CategorySection::rowsBuilt, this, [this, section] {
            awaitingLayout_.insert(section);
            orderFocusChain();
        });
        sections_.insert(category, section);
        list->addWidget(section);
    }
    rawToggle_ = new QCheckBox;
    rawToggle_->setObjectName(QStringLiteral("inspector-raw-toggle"));
    Theme::setTextStyle(rawToggle_, TextStyle::caption);
    Theme::setForeground(rawToggle_, Theme::Color::secondary);
    connect(rawToggle_, &QAbstractButton::toggled, this, &InspectorView::setShowsRawValues);
    // The toggle sits inside the section list, so it disappears with the list when no field is
    // shown.
    auto* toggleHolder = new QWidget;
    QVBoxLayout* toggleLayout = stack(toggleHolder, 0);
    toggleLayout->setContentsMargins(0, 4, 0, 0);
    toggleLayout->addWidget(rawToggle_, 0, Qt::AlignLeading);
    list->addWidget(toggleHolder);
    cards->addWidget(sectionList_);

    auto* emptyHolder = new QWidget;
    emptyHolder->setObjectName(QStringLiteral("inspector-empty"));
    emptyHolder_ = stack(emptyHolder, 0);
    cards->addWidget(emptyHolder);

    column_->addWidget(readContent_);
    // Gives the toggle its texts, so it has to come after the toggle is made.
    retranslate();
}

// --- The shown item ---------------------------------------------------------------------------

void InspectorView::setItem(std::shared_ptr<MediaItem> item) {
    // Null is let through even when no item is shown, because the constructor counts on that call
    // to set up the empty state.
    if (item && item == item_)
        return;
    // Worked out before item_ is replaced. Another object with the same id is shown in place of
    // the old one without starting a load.
    const bool newIdentity = !item || !item_ || item->id() != item_->id();
    // The old item may live on elsewhere, and its signals would otherwise go on refreshing the
    // pane for an item it no longer shows.
    if (item_)
        disconnect(item_.get(), nullptr, this, nullptr);
    item_ = std::move(item);

    // A thumbnail belongs to one item, so it is made anew. Deleting the widget also takes it out
    // of its layout.
    delete thumbnail_;
    thumbnail_ = nullptr;
    // View state is reset only here. Going straight from one item to another keeps the query, the
    // open categories and the raw toggle.
    if (!item_) {
        resetViewState();
        refreshHeader();
        refreshState();
        return;
    }
    thumbnail_ = new ItemThumbnail(item_, kThumbnailSide);
    thumbnail_->setObjectName(QStringLiteral("inspector-thumbnail"));
    thumbnailHolder_->addWidget(thumbnail_);

    const MediaItem* observed = item_.get();
    for (auto signal : {&MediaItem::displayNameChanged, &MediaItem::kindChanged, &MediaItem::byteCountChanged})
        connect(observed, signal, this, &InspectorView::refreshHeader);
    // The reading text names the item, so a new name has to reach the state as well as the header.
    connect(observed, &MediaItem::displayNameChanged, this, &InspectorView::refreshState);
    connect(observed, &MediaItem::loadStateChanged, this, &InspectorView::refreshState);
    // A snapshot touches all three parts: the badges and dimensions in the header, which state is
    // visible, and the content itself.
    connect(observed, &MediaItem::snapshotChanged, this, [this] {
        refreshHeader();
        refreshState();
        refreshSnapshot();
    });
    // refreshSnapshot does nothing without a snapshot, so an outcome that comes first is picked up
    // when the snapshot arrives.
    connect(observed, &MediaItem::outcomeChanged, this, &InspectorView::refreshSnapshot);

    refreshHeader();
    refreshState();
    refreshSnapshot();
    // Comes after the connections and the first refresh, so a change of state caused by the load
    // reaches a pane that is ready for it.
    if (newIdentity)
        startLoad();
}

void InspectorView::startLoad() {
    // showEvent calls this too, possibly with no item set.
    if (item_)
        AppModel::startLoading(item_);
}

void InspectorView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The pane shown again tries a failed load again; a read or loading item ignores it.
    if (!event->spontaneous())
        startLoad();
    // fillPages gives up while the pane is hidden, so a request made in that time is made again
    // here.
    scheduleFill();
}

void InspectorView::resetViewState() {
    searchText_.clear();
    search_->setText(QString());
    expandedCategories_ = initialExpandedCategories();
    // The flag is cleared before the checkbox, so the call to setShowsRawValues that the checkbox
    // sets off finds nothing to change. That is why the loop below tells the sections itself.
    showsRawValues_ = false;
    rawToggle_->setChecked(false);
    for (CategorySection* section : std::as_const(sections_)) {
        section->setFields({});
        section->setShowsRawIdentifiers(false);
    }
}

// --- View state -------------------------------------------------------------------------------

void InspectorView::setSearchText(QString text) {
    if (text == searchText_)
        return;
    searchText_ = std::move(text);
    search_->setText(searchText_);
    // The field's visibility depends on the query too: clearing the query in a file with four
    // fields hides the search field, since only the query kept it there.
    refreshSearchField();
    refreshSections();
}

void InspectorView::toggleExpanded(MetadataCategory category) {
    // remove returns true when the category was open, which closes it; otherwise it is inserted
    // and so opened. During a search refreshExpansion opens the sections regardless, so the change
    // shows once the query is cleared.
    if (!expandedCategories_.remove(category))
        expandedCategories_.insert(category);
    refreshExpansion();
}

void InspectorView::setShowsRawValues(bool shows) {
    // Setting the checkbox below signals back into this method. The flag is already updated by
    // then, so the second call stops here.
    if (shows == showsRawValues_)
        return;
    showsRawValues_ = shows;
    rawToggle_->setChecked(shows);
    for (CategorySection* section : std::as_const(sections_))
        section->setShowsRawIdentifiers(shows);
}

// --- Derived values ---------------------------------------------------------------------------

QList<MetadataField> InspectorView::matchingFields(const QList<MetadataField>& fields, const QString& searchText) {
    // No query means no filter: the list comes back whole.
    if (searchText.isEmpty())
        return fields;
    // One hit in the label, the value or the identifier is enough, and the fields keep their
    // order. Identifiers count even while the technical names are hidden, so a field can match on
    // text its row doesn't show.
    QList<MetadataField> matching;
    for (const MetadataField& field : fields)
        if (Unicode::containsIgnoringCase(field.label, searchText)
            || Unicode::containsIgnoringCase(field.displayValue, searchText)
            || Unicode::containsIgnoringCase(field.identifier, searchText))
            matching.append(field);
    return matching;
}

QStringList InspectorView::detailParts(const MediaItem& item) {
    // Gives two or three parts, with the kind first and the size last. A page count takes
    // precedence over pixel dimensions: a 12-page document gives its kind, "12 pages" and its
    // size, even if width and height are known. Dimensions need both numbers, and without a
    // snapshot the middle part is left out.
    QStringList parts{displayName(item.kind())};
    if (const auto& snapshot = item.snapshot()) {
        if (snapshot->pageCount)
            parts.append(L10n::plural(QStringLiteral("ui.pageCount"), QStringLiteral("%lld page"),
                                      QStringLiteral("%lld pages"), *snapshot->pageCount));
        else if (snapshot->pixelWidth && snapshot->pixelHeight)
            parts.append(L10n::format(QStringLiteral("ui.dimensions"), QStringLiteral("%lld \u00D7 %lld"),
                                      {Formatting::integer(*snapshot->pixelWidth, false),
                                       Formatting::integer(*snapshot->pixelHeight, false)}));
    }
    parts.append(Formatting::byteCount(item.byteCount()));
    return parts;
}

// --- Refreshing -------------------------------------------------------------------------------

void InspectorView::refreshHeader() {
    header_->setVisible(bool(item_));
    if (!item_)
        return;
    const QString name = displayText(item_->displayName());
    name_->setText(name);
    name_->setAccessibleName(item_->displayName());
    setPlainToolTip(name_, name);

    const QStringList parts = detailParts(*item_);
    detail_[0]->setText(parts.first());
    // With two parts the last one is the size, so it goes to the third label and the second is
    // hidden.
    detail_[1]->setVisible(parts.size() == 3);
    if (parts.size() == 3)
        detail_[1]->setText(parts[1]);
    detail_[2]->setText(parts.last());

    const auto& snapshot = item_->snapshot();
    badges_->setVisible(bool(snapshot));
    if (snapshot) {
        capabilityBadge_->setCapability(snapshot->capability);
        riskBadge_->setRisk(snapshot->risk());
    }
}

void InspectorView::refreshState() {
    // With an item exactly one of the three flags is true, and without one none is. A snapshot
    // outranks a failed load, so an item once read stays on show, and whatever is neither read nor
    // failed counts as reading, including a load that hasn't begun.
    const bool read = item_ && item_->snapshot();
    const bool failed = item_ && !read && item_->loadState().kind == MediaItem::LoadState::Kind::failed;
    const bool reading = item_ && !read && !failed;
    if (reading) {
        const QString text = L10n::format(QStringLiteral("ui.inspector.reading"), QStringLiteral("Reading %@\u2026"),
                                          {displayText(item_->displayName())});
        readingText_->setText(text);
        progress_->setAccessibleName(L10n::format(QStringLiteral("ui.inspector.reading"),
                                                  QStringLiteral("Reading %@\u2026"), {item_->displayName()}));
    }
    reading_->setVisible(reading);
    if (failed)
        failure_->setContent(displayText(item_->loadState().message), QStringLiteral("exclamationmark.triangle.fill"),
                             Theme::Color::red);
    failure_->setVisible(failed);
    readContent_->setVisible(read);
}

void InspectorView::refreshSnapshot() {
    // Old values may remain in the cards here, but refreshState hides the whole read content while
    // there is no snapshot.
    if (!item_ || !item_->snapshot())
        return;
    const MetadataSnapshot& snapshot = *item_->snapshot();
    refreshCards();
    headline_->setSnapshot(snapshot);

    QLayout* notes = warnings_->layout();
    // takeAt hands over the layout item, and deleting that doesn't delete the widget in it, so
    // both are deleted.
    while (QLayoutItem* old = notes->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // A bounded number of cards, however many warnings a file raises: each is made on this thread,
    // again on every refresh.
    const qsizetype cards = qMin(snapshot.warnings.size(), limits::maxInspectorNoteCards);
    for (qsizetype i = 0; i < cards; ++i)
        notes->addWidget(new NoteCard(displayText(snapshot.warnings[i]), QStringLiteral("info.circle.fill"),
                                      Theme::Color::systemBlue));
    // Counts the warnings that got no card: if the limit were 20, a file with 23 would show 20
    // cards and "and 3 more".
    if (const qsizetype more = snapshot.warnings.size() - cards; more > 0) {
        QLabel* label =
            plainLabel(L10n::plural(QStringLiteral("ui.inspector.moreWarnings"), QStringLiteral("and %lld more"),
                                    QStringLiteral("and %lld more"), more, {Formatting::integer(more)}));
        label->setObjectName(QStringLiteral("inspector-more-warnings"));
        Theme::setTextStyle(label, TextStyle::caption);
        Theme::setForeground(label, Theme::Color::secondary);
        notes->addWidget(label);
    }
    warnings_->setVisible(!snapshot.warnings.isEmpty());

    // Written without a default, so that a compiler can warn when a new capability isn't handled
    // here.
    switch (snapshot.capability) {
    case RemovalCapability::lossless:
    case RemovalCapability::rebuilt:
        capabilityNote_->setVisible(false);
        break;
    case RemovalCapability::protectedFormat:
        capabilityNote_->setContent(explanation(snapshot.capability), QStringLiteral("lock.shield.fill"),
                                    Theme::Color::orange);
        capabilityNote_->setVisible(true);
        break;
    case RemovalCapability::reencodeOnly:
    case RemovalCapability::unsupported:
        capabilityNote_->setContent(explanation(snapshot.capability), QStringLiteral("arrow.triangle.2.circlepath"),
                                    Theme::Color::orange);
        capabilityNote_->setVisible(true);
        break;
    }
    refreshSearchField();
    refreshSections();
}

// Needs an item with a snapshot; refreshSnapshot checks both before calling.
void InspectorView::refreshCards() {
    const MetadataSnapshot& snapshot = *item_->snapshot();
    // Each card is made once and then given the shown item's values, so the pane keeps its place.
    if (const std::optional<KelvoOutcome>& outcome = item_->outcome()) {
        if (resultCard_)
            resultCard_->setOutcome(*outcome);
        else {
            resultSlot_->layout()->addWidget(resultCard_ = new CleanResultCard(*outcome));
            // Connected once, when the card is made, because the card is reused. The card itself
            // is put on the waiting list, not its field list, since the card is what fillPages
            // looks for.
            connect(resultCard_, &CleanResultCard::removedRowsBuilt, this, [this] {
                awaitingLayout_.insert(resultCard_);
                scheduleFill();
            });
        }
    }
    // Without an outcome the old card stays alive in a hidden slot. A non-null resultCard_
    // therefore doesn't mean that a result is shown.
    resultSlot_->setVisible(bool(item_->outcome()));

    if (snapshot.coordinate) {
        if (locationCard_) {
            locationCard_->setCoordinate(*snapshot.coordinate);
            locationCard_->setCaptureDate(snapshot.captureDate);
        } else {
            locationSlot_->layout()->addWidget(locationCard_ =
                                                   new LocationCard(*snapshot.coordinate, snapshot.captureDate));
        }
    }
    locationSlot_->setVisible(bool(snapshot.coordinate));

    if (!snapshot.pdfRevisions.isEmpty()) {
        if (historyCard_)
            historyCard_->setRevisions(snapshot.pdfRevisions);
        else
            historySlot_->layout()->addWidget(historyCard_ = new PDFHistoryCard(snapshot.pdfRevisions));
    }
    historySlot_->setVisible(!snapshot.pdfRevisions.isEmpty());
}

void InspectorView::refreshSearchField() {
    // By the number of fields alone, a file with 8 gets no search field and one with 9 does.
    const bool read = item_ && item_->snapshot();
    // A query carried over from a file with many fields stays visible, so it can be cleared.
    search_->setVisible(read && (item_->snapshot()->fields.size() >= kSearchFieldMinimum || !searchText_.isEmpty()));
    search_->setText(searchText_);
}

void InspectorView::refreshSections() {
    if (!item_ || !item_->snapshot())
        return;
    // Filtering comes first, then grouping by appending, so each section lists its fields in the
    // snapshot's order.
    const QList<MetadataField> matching = matchingFields(item_->snapshot()->fields, searchText_);
    QHash<MetadataCategory, QList<MetadataField>> byCategory;
    for (const MetadataField& field : matching)
        byCategory[field.category].append(field);
    for (auto it = sections_.cbegin(); it != sections_.cend(); ++it) {
        CategorySection* section = it.value();
        // A category without matches yields an empty list: its section is hidden and also emptied
        // of the previous fields.
        QList<MetadataField> fields = byCategory.value(it.key());
        // Has to be read before the list is moved into the section on the next line.
        section->setVisible(!fields.isEmpty());
        section->setFields(std::move(fields));
        section->setShowsRawIdentifiers(showsRawValues_);
    }
    sectionList_->setVisible(!matching.isEmpty());

    // The empty state names the query, so it is made again when the query changes.
    const QString message =
        searchText_.isEmpty()
            ? L10n::text(QStringLiteral("ui.inspector.empty.message"),
                         QStringLiteral("This file carries no metadata beyond what it needs to display correctly. "
                                        "There is nothing to remove."))
            : L10n::format(QStringLiteral("ui.inspector.noMatches.message"),
                           QStringLiteral("No metadata field matches \u201C%@\u201D."), {displayText(searchText_)});
    // The old view goes when there are fields to show or when its text no longer fits, for example
    // when a query without matches grows by a letter or the language changes. A refresh with the
    // same message keeps it.
    if (!matching.isEmpty() || message != emptyMessage_) {
        delete empty_;
        empty_ = nullptr;
        emptyMessage_.clear();
    }
    if (matching.isEmpty() && !empty_) {
        // The title and symbol follow the same test as the message: a file with no fields at all,
        // or a query that matched none.
        empty_ = searchText_.isEmpty() ? new EmptyStateView(
                     L10n::text(QStringLiteral("ui.inspector.empty.title"), QStringLiteral("Nothing hidden in here")),
                     message, QStringLiteral("checkmark.seal"))
                                       : new EmptyStateView(L10n::text(QStringLiteral("ui.inspector.noMatches.title"),
                                                                       QStringLiteral("No matches")),
                                                            message, QStringLiteral("magnifyingglass"));
        emptyMessage_ = message;
        emptyHolder_->addWidget(empty_);
    }
    // Comes after the sections have their new fields, as it opens them, orders their controls and
    // asks for more rows.
    refreshExpansion();
}

void InspectorView::refreshExpansion() {
    // A query opens the sections without touching expandedCategories_, so clearing it brings back
    // what the user had open.
    for (auto it = sections_.cbegin(); it != sections_.cend(); ++it)
        it.value()->setExpanded(expandedCategories_.contains(it.key()) || !searchText_.isEmpty());
    orderFocusChain();
    scheduleFill();
}

void InspectorView::orderFocusChain() {
    QList<QWidget*> chain;
    // The cards' controls come first, in card order.
    if (resultCard_) {
        if (RemovedFieldList* removed = resultCard_->removedFieldList())
            chain.append(removed->foldButton());
        if (RevealButton* reveal = resultCard_->revealButton())
            chain << reveal->copyButton() << reveal->showButton();
    }
    if (locationCard_)
        chain.append(locationCard_->openInMapsButton());
    chain.append(search_->lineEdit());
    chain.append(search_->clearButton());
    // Follows the display order and not the order in which sections_ happens to iterate, so Tab
    // moves down the screen.
    for (MetadataCategory category : metadataCategoryDisplayOrder())
        chain.append(sections_.value(category)->focusChain());
    chain.append(rawToggle_);
    // The pane's controls keep the pane's place in the window's chain, after the control before
    // them: a card's control made later starts at the chain's end, wherever that is.
    QWidget* before = search_->lineEdit()->previousInFocusChain();
    // Walks back past the pane's own widgets and past those that Tab skips. The chain is a ring,
    // so the window itself marks the end of the search.
    while (before && before != window() && (isAncestorOf(before) || !(before->focusPolicy() & Qt::TabFocus)))
        before = before->previousInFocusChain();
    // Reaching the window means no control comes before the pane, and then there is nothing to
    // anchor to.
    if (before && before != window())
        chain.prepend(before);
    // Each call places the second widget right after the first, so the pairs have to run from
    // front to back: for a, b, c first a then b, next b then c.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

// --- Paged rows -------------------------------------------------------------------------------

void InspectorView::scheduleFill() { fillTimer_.start(); }

bool InspectorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) {
        // Every row built so far has its place now.
        awaitingLayout_.clear();
        scheduleFill();
    }
    // The event is only observed. QScrollArea watches its widget in the same way to keep the
    // scroll bars in step, so it has to be passed on.
    return QScrollArea::eventFilter(watched, event);
}

void InspectorView::fillPages() {
    // A hidden pane builds nothing; showEvent schedules another pass.
    if (!isVisible())
        return;
    const int visibleHeight = viewport()->height();
    // Builds on while the end of the rows is in view or less than a screen below it; a list
    // scrolled past stays as it is, so the content under the reader does not move.
    const auto nearView = [&](const QWidget* last) {
        if (!last || !last->testAttribute(Qt::WA_Resized)) // not placed by its layout yet
            return false;
        // The lower edge of the last row, measured from the top of the viewport. In a viewport 600
        // high an edge at 1100 asks for more rows, while 1300 is too far below and -20 has been
        // scrolled past.
        const int bottom = last->mapTo(viewport(), QPoint(0, last->height())).y();
        return bottom >= 0 && bottom <= 2 * visibleHeight;
    };
    // Each list gets at most one page per pass. Its signal puts it on the waiting list, and the
    // resize that follows lifts the wait and starts the next pass, until the end of the list is
    // far enough below the view or no rows are left.
    for (CategorySection* section : std::as_const(sections_)) {
        // The test for empty rows guards the call to last() below.
        if (section->isHidden() || !section->hasUnbuiltRows() || section->rows().isEmpty()
            || awaitingLayout_.contains(section))
            continue;
        if (nearView(section->rows().last()))
            section->buildNextPage();
    }
    // The card outlives its outcome, so the slot is tested as well; otherwise rows would be built
    // for a result that isn't shown.
    RemovedFieldList* removed = resultCard_ ? resultCard_->removedFieldList() : nullptr;
    if (removed && !resultSlot_->isHidden() && removed->hasUnbuiltRows() && !awaitingLayout_.contains(resultCard_)
        && nearView(removed->lastRow()))
        removed->buildNextPage();
}

// Covers just the toggle, whose texts no refresh method sets.
void InspectorView::retranslate() {
    rawToggle_->setText(
        L10n::text(QStringLiteral("ui.inspector.showRawTags"), QStringLiteral("Show technical tag names")));
    rawToggle_->setToolTip(L10n::text(QStringLiteral("ui.inspector.rawHelp"),
                                      QStringLiteral("Display the original metadata tag identifiers")));
}

void InspectorView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // A change of locale alone leaves the toggle's words as they are, but numbers and sizes are
    // formatted anew by the refreshes. These cope with a missing item or snapshot, so no check is
    // needed here.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange) {
        refreshHeader();
        refreshState();
        refreshSnapshot();
    }
    QScrollArea::changeEvent(event);
}

} // namespace moltra
