/*
 * Shows what a clean did: its status, the fields removed and kept, the verification and a button
 * for the output. The card keeps the outcome and whether all removed fields are shown, and rebuild
 * makes the whole body anew from these two whenever the outcome or language changes.
 * RemovedFieldList shows the removed fields in pages; its fold button only emits a signal, on
 * which the card flips its own flag and hands it back through setContent. The static functions
 * turn an outcome into texts and return no value where there is nothing to say.
 */
#include "Moltra/Inspector/CleanResultCard.h"

#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/VerificationBadge.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/NoteCard.h"
#include "Moltra/Inspector/RevealButton.h"
#include "Moltra/Inspector/RowPage.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace moltra {
namespace {

// Deletes the widgets of a layout that holds widgets only.
void clear(QLayout* layout) {
    // takeAt hands over the item and returns null once the layout is empty, which ends the loop. A
    // layout item does not own its widget, so both have to be deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Makes the small secondary paragraphs of the card. The label has no parent until the caller adds
// it to a layout.
WrappedText* captionText(const QString& text, const char* name) {
    auto* label = new WrappedText(text);
    label->setObjectName(QLatin1StringView(name));
    Theme::setTextStyle(label, TextStyle::caption);
    Theme::setForeground(label, Theme::Color::secondary);
    return label;
}

// Values longer than this (in average characters) stand under their label whatever the width.
constexpr int kValueCharacters = 120;

// One removed field: a red minus, the label, the value struck through: beside the label while it
// fits there, else under it across the card's width (a movie's position, written without spaces,
// would wrap every few characters in the room a long label leaves).
QWidget* removedRow(const MetadataField& field) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("removed-field-row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* minus = new SymbolView(QStringLiteral("minus.circle.fill"), Theme::Color::red, TextStyle::caption2);
    // Top alignment keeps the minus beside the first line when the label or value wraps.
    layout->addWidget(minus, 0, Qt::AlignTop);
    auto* texts = new FitRow;
    texts->setObjectName(QStringLiteral("removed-field-texts"));
    texts->setSpacing(6, 1);
    texts->setRowAlignment(Qt::AlignTop);
    // A label may be a key written without a space ("com.apple.quicktime.location.ISO6709"): it
    // wraps where it must rather than widen the card past its pane.
    auto* label = new WrappedText(displayText(field.label));
    label->setObjectName(QStringLiteral("removed-field-label"));
    Theme::setTextStyle(label, TextStyle::caption2);
    Theme::setForeground(label, Theme::Color::secondary);
    texts->addWidget(label);
    auto* value = new WrappedText(displayText(field.displayValue));
    value->setObjectName(QStringLiteral("removed-field-value"));
    // The strike-through can't be heard, so the name says it: a value of "400" is read as "400,
    // removed".
    value->setAccessibleName(L10n::format(QStringLiteral("ui.inspector.value.removed"), QStringLiteral("%@, removed"),
                                          {field.displayValue}));
    Theme::setTextStyle(value, TextStyle::caption2);
    // Beside the label only when the whole value fits there on one line.
    value->setPreferredCharacters(kValueCharacters);
    Theme::setStrikeOut(value, true);
    // The secondary colour: the tertiary one is for symbols and too faint for text.
    Theme::setForeground(value, Theme::Color::secondary);
    texts->addWidget(value);
    layout->addWidget(texts, 1);
    return row;
}

} // namespace

// --- Removed fields ---------------------------------------------------------------------------

RemovedFieldList::RemovedFieldList(QList<MetadataField> fields, bool isExpanded, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), isExpanded_(isExpanded) {
    // The heading, rows and fold button are made empty here, and rebuild at the end fills them, so
    // it needs all three to exist. That first build happens before a caller can connect to
    // rowsBuilt; the signal therefore reaches listeners only for later builds.
    setObjectName(QStringLiteral("removed-field-list"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    heading_ = plainLabel(QString());
    heading_->setObjectName(QStringLiteral("removed-field-heading"));
    Theme::setTextStyle(heading_, TextStyle::caption, QFont::DemiBold);
    layout->addWidget(heading_);
    rows_ = new QWidget;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    layout->addWidget(rows_);
    fold_ = new QPushButton;
    fold_->setObjectName(QStringLiteral("removed-field-fold"));
    fold_->setFlat(true);
    // Inside a dialog a push button is an auto-default one, which Enter could press; this one
    // should act only when it is used itself.
    fold_->setAutoDefault(false);
    fold_->setCursor(Qt::PointingHandCursor);
    Theme::setTextStyle(fold_, TextStyle::caption2);
    Theme::setForeground(fold_, Theme::Color::accent);
    // The click changes nothing in the list; isExpanded_ changes when the owner answers with
    // setContent.
    connect(fold_, &QPushButton::clicked, this, &RemovedFieldList::expandToggleRequested);
    layout->addWidget(fold_, 0, Qt::AlignLeading);
    rebuild();
}

void RemovedFieldList::setContent(QList<MetadataField> fields, bool isExpanded) {
    // There is no comparison with the old content: each call drops the rows and starts again at
    // the first page.
    fields_ = std::move(fields);
    isExpanded_ = isExpanded;
    rebuild();
}

bool RemovedFieldList::hasUnbuiltRows() const { return built_ < visibleFields(fields_, isExpanded_).size(); }

void RemovedFieldList::buildNextPage() {
    // The same number as the size of visibleFields, which hasUnbuiltRows compares with, but
    // without making a list. The two must agree, or the list would report rows that this method
    // never builds.
    const qsizetype shown = isExpanded_ ? fields_.size() : qMin(fields_.size(), foldedCount);
    if (built_ >= shown)
        return;
    // Rows join the list a page at a time, in a widget of their own (see RowPage).
    auto* page = new RowPage(6);
    const qsizetype end = qMin(shown, built_ + limits::maxFieldRowsPerPage);
    // built_ is the index of the next field and advances with each row, so the next call goes on
    // where this one stopped.
    for (; built_ < end; ++built_)
        page->addRow(removedRow(fields_[built_]));
    rows_->layout()->addWidget(page);
    pages_.append(page);
    emit rowsBuilt();
}

const QWidget* RemovedFieldList::lastRow() const {
    // buildNextPage returns before making a page when no row is left, so a page in the list has a
    // last row. The cast holds because only RowPage objects are appended.
    return pages_.isEmpty() ? nullptr : static_cast<const RowPage*>(pages_.last())->rows().last();
}

QList<MetadataField> RemovedFieldList::visibleFields(const QList<MetadataField>& fields, bool isExpanded) {
    // Past this test the list is longer than foldedCount, which first() needs: it must not be
    // asked for more elements than there are.
    if (isExpanded || fields.size() <= foldedCount)
        return fields;
    return fields.first(foldedCount);
}

std::optional<QString> RemovedFieldList::foldTitle(qsizetype fieldCount, bool isExpanded) {
    // A list of exactly foldedCount fields already shows in full and gets no button; one field
    // more gives "Show all" with the total count.
    if (fieldCount <= foldedCount)
        return std::nullopt;
    if (isExpanded)
        return L10n::text(QStringLiteral("ui.showLess"), QStringLiteral("Show less"));
    return L10n::plural(QStringLiteral("ui.showAll"), QStringLiteral("Show all %lld"), QStringLiteral("Show all %lld"),
                        fieldCount, {Formatting::integer(fieldCount)});
}

void RemovedFieldList::rebuild() {
    heading_->setText(L10n::plural(QStringLiteral("ui.removedFieldCount"), QStringLiteral("Removed %lld field"),
                                   QStringLiteral("Removed %lld fields"), fields_.size()));
    // Read before the button may be hidden below, since hiding a focused widget moves the focus
    // elsewhere. Focus is given back only when there is a title, because without one the button is
    // hidden.
    const bool hadFocus = fold_->hasFocus();
    clear(rows_->layout());
    // Clearing the layout deleted the pages, so these pointers are stale. built_ must be back at 0
    // before buildNextPage, which continues from it.
    pages_.clear();
    built_ = 0;
    buildNextPage();
    const std::optional<QString> title = foldTitle(fields_.size(), isExpanded_);
    // With no title, every field is already shown and there is nothing to fold.
    fold_->setVisible(bool(title));
    fold_->setText(title.value_or(QString()));
    if (hadFocus && title)
        fold_->setFocus();
}

void RemovedFieldList::changeEvent(QEvent* event) {
    // The heading, the fold title and the spoken values are all translated or formatted, so the
    // list is made again, from its first page.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

// --- The card ---------------------------------------------------------------------------------

CleanResultCard::CleanResultCard(KelvoOutcome outcome, QWidget* parent)
    : CardFrame(tint(outcome.status), parent), outcome_(std::move(outcome)) {
    // The card's tint was read from the outcome before the outcome was moved into the member,
    // because base classes are initialised first. The layout made here holds just one widget, the
    // body, and must exist before rebuild adds to it.
    setObjectName(QStringLiteral("clean-result"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(14, 14, 14, 14);
    frame->setSpacing(0);
    rebuild();
}

void CleanResultCard::setOutcome(KelvoOutcome outcome) {
    // A new state of the same outcome keeps the list open; a different outcome starts folded. The
    // ids must be compared before the old outcome is overwritten.
    if (outcome.id != outcome_.id)
        showsAllRemoved_ = false;
    outcome_ = std::move(outcome);
    rebuild();
}

void CleanResultCard::toggleShowAllRemoved() {
    // Only the list is filled again, not the whole card, so the fold button that was clicked
    // survives. The flag is kept here because rebuild deletes the list.
    showsAllRemoved_ = !showsAllRemoved_;
    // Null when the outcome removed no fields.
    if (removed_)
        removed_->setContent(outcome_.removedFields, showsAllRemoved_);
}

Theme::Color CleanResultCard::tint(const KelvoOutcome::Status& status) {
    using Kind = KelvoOutcome::Status::Kind;
    // Having nothing to remove counts as success, like a finished clean; every other kind, such as
    // skipped or failed, is orange.
    return status.kind == Kind::cleaned || status.kind == Kind::nothingToRemove ? Theme::Color::green
                                                                                : Theme::Color::orange;
}

RemovalCapability CleanResultCard::capability(KelvoStrategy strategy) {
    // There is no default, so a new strategy needs a case of its own here; without one it would
    // reach the last return and be shown as lossless.
    switch (strategy) {
    case KelvoStrategy::containerSurgery:
    case KelvoStrategy::imageIOLosslessCopy:
        return RemovalCapability::lossless;
    case KelvoStrategy::documentRebuild:
        return RemovalCapability::rebuilt;
    case KelvoStrategy::reencode:
        return RemovalCapability::reencodeOnly;
    }
    return RemovalCapability::lossless;
}

std::optional<QString> CleanResultCard::bytesSavedText(const KelvoOutcome& outcome) {
    if (!outcome.before || !outcome.after)
        return std::nullopt;
    // A file of 1,000,000 bytes that becomes 940,000 has saved 60,000, shown with a minus sign in
    // front. An equal or larger result gives less than 1 and so no text.
    const qint64 saved = outcome.before->byteCount - outcome.after->byteCount;
    if (saved < 1)
        return std::nullopt;
    return L10n::format(QStringLiteral("ui.bytesSaved"), QStringLiteral("\u2212%@"), {Formatting::byteCount(saved)});
}

QString CleanResultCard::keptFieldNote(const RetainedField& retained) {
    // A label "Orientation" with the reason "The image needs it." gives "Orientation was kept. The
    // image needs it."
    return displayText(retained.field.label) + QStringLiteral(" was kept. ") + displayText(retained.reason);
}

std::optional<QString> CleanResultCard::explanationText(const KelvoOutcome& outcome) {
    if (!outcome.strategy)
        return std::nullopt;
    // The strategy alone is enough for an explanation; without a record of the file before the
    // clean, the kind is unknown and there is no page count.
    return explanation(*outcome.strategy, outcome.before ? outcome.before->kind : ContainerKind::unknown,
                       outcome.before ? outcome.before->pageCount : std::nullopt);
}

std::optional<QString> CleanResultCard::removedAlongsideText(const KelvoOutcome& outcome) {
    const qint64 alongside = outcome.removedAlongside.size();
    if (alongside == 0)
        return std::nullopt;
    QStringList labels;
    labels.reserve(alongside);
    for (const MetadataField& field : outcome.removedAlongside)
        labels.append(displayText(field.label));
    const QString list = Formatting::list(labels);
    // The fields removed alongside are taken to be among removedFields: 7 removed with 2 alongside
    // leave 5 targeted. The lower bound of 0 keeps the count from going negative if the alongside
    // list is the longer one.
    const qint64 targeted = std::max<qint64>(0, outcome.removedFields.size() - alongside);
    // The sentence has no place for the count, so it asks for the second argument by position; the
    // count still chooses between "it" and "them".
    if (targeted == 0)
        return L10n::plural(QStringLiteral("ui.removed.alongsideOnly"),
                            QStringLiteral("The plan named none of them itself; it went with what held it: %2$@."),
                            QStringLiteral("The plan named none of them itself; they went with what held them: %2$@."),
                            alongside, {Formatting::integer(alongside), list});
    // Each half is worded by its own count before the two are joined, as one may need the singular
    // and the other the plural. With 5 targeted and 2 alongside: "The plan targeted 5 of them; 2
    // more went with what held them:" and then the labels.
    const QString named =
        L10n::plural(QStringLiteral("ui.removed.targeted"), QStringLiteral("The plan targeted %lld of them"),
                     QStringLiteral("The plan targeted %lld of them"), targeted);
    const QString along = L10n::plural(
        QStringLiteral("ui.removed.alongside"), QStringLiteral("%lld more went with what held it: %@."),
        QStringLiteral("%lld more went with what held them: %@."), alongside, {Formatting::integer(alongside), list});
    return L10n::format(QStringLiteral("ui.removed.targetedAndAlongside"), QStringLiteral("%@; %@"), {named, along});
}

QString CleanResultCard::removedWholeNote(const MetadataField& field, const QString& reason) {
    // The places are numbered so that a translation may put the reason before the label.
    return L10n::format(QStringLiteral("ui.result.removedWhole"), QStringLiteral("%1$@ was removed whole. %2$@"),
                        {displayText(field.label), reason});
}

void CleanResultCard::rebuild() {
    // Must be asked first: deleting the body deletes the list and its fold button with it.
    const bool foldHadFocus = removed_ && removed_->foldButton()->hasFocus();
    // The content is made anew in a body of its own, which replaces the old one.
    delete body_;
    body_ = new QWidget;
    layout_ = new QVBoxLayout(body_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    layout()->addWidget(body_);
    // Both pointed into the deleted body. They are set again below only if the outcome has removed
    // fields or an output, so null means that the card shows no such part.
    removed_ = nullptr;
    reveal_ = nullptr;
    const Theme::Color cardTint = tint(outcome_.status);
    // The constructor set the tint for the first outcome only; a later one may have another
    // status.
    setTint(cardTint);

    // The status with its badge, and the bytes saved at the end of the line; at a large text in a
    // narrow pane the bytes go under the status rather than widen the card past its pane.
    auto* header = new FitRow;
    header->setObjectName(QStringLiteral("result-header"));
    header->setSpacing(8, 4);
    auto* status = new QWidget;
    // The status takes the spare width, which moves the bytes to the end of the line; the stretch
    // after the badge keeps the symbol, title and badge together at the start.
    status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    auto* symbol = new SymbolView(statusSymbol(outcome_.status.kind), cardTint, TextStyle::body);
    symbol->setObjectName(QStringLiteral("result-status-symbol"));
    statusLayout->addWidget(symbol);
    QLabel* title = plainLabel(moltra::title(outcome_.status));
    title->setObjectName(QStringLiteral("result-status"));
    Theme::setTextStyle(title, TextStyle::body, QFont::DemiBold);
    statusLayout->addWidget(title);
    if (outcome_.strategy) {
        auto* badge = new LosslessBadge(capability(*outcome_.strategy));
        badge->setObjectName(QStringLiteral("result-capability"));
        statusLayout->addWidget(badge);
    }
    statusLayout->addStretch(1);
    header->addWidget(status);
    if (const std::optional<QString> saved = bytesSavedText(outcome_)) {
        QLabel* bytes = plainLabel(*saved);
        bytes->setObjectName(QStringLiteral("result-bytes-saved"));
        Theme::setNumberFont(bytes);
        Theme::setForeground(bytes, Theme::Color::secondary);
        header->addWidget(bytes);
    }
    layout_->addWidget(header);

    using Kind = KelvoOutcome::Status::Kind;
    // Reasons name files: shown as the inspector shows them.
    if (outcome_.status.kind == Kind::skipped || outcome_.status.kind == Kind::failed)
        layout_->addWidget(captionText(displayText(outcome_.status.reason), "result-reason"));
    if (const std::optional<QString> text = explanationText(outcome_))
        layout_->addWidget(captionText(*text, "result-explanation"));
    if (!outcome_.removedFields.isEmpty()) {
        // Passing the card's flag keeps an open list open when the card is made again for a change
        // of language.
        removed_ = new RemovedFieldList(outcome_.removedFields, showsAllRemoved_);
        connect(removed_, &RemovedFieldList::expandToggleRequested, this, &CleanResultCard::toggleShowAllRemoved);
        connect(removed_, &RemovedFieldList::rowsBuilt, this, &CleanResultCard::removedRowsBuilt);
        layout_->addWidget(removed_);
        // Asks whether the button would show if the card did, which also works while the card is
        // not on screen. The button is hidden when the new list is short enough to need no
        // folding, and then the focus is not taken.
        if (foldHadFocus && removed_->foldButton()->isVisibleTo(this))
            removed_->foldButton()->setFocus();
        // Stays within this block because "of them" in the text refers to the fields counted in
        // the list's heading.
        if (const std::optional<QString> text = removedAlongsideText(outcome_))
            layout_->addWidget(captionText(*text, "result-removed-alongside"));
    }
    // Goes through every removed field, including those folded away or not yet built as rows, so
    // these notes do not depend on the fold. as_const keeps the loop from detaching the shared
    // list.
    for (const MetadataField& field : std::as_const(outcome_.removedFields)) {
        const auto reason = outcome_.removalReasons.constFind(field.identifier);
        // Most outcomes need no such note: a field gets one only if a reason is stored under its
        // identifier.
        if (reason == outcome_.removalReasons.cend())
            continue;
        auto* note = new NoteCard(removedWholeNote(field, *reason), QStringLiteral("trash.fill"), Theme::Color::red);
        note->setObjectName(QStringLiteral("result-removed-whole-note"));
        layout_->addWidget(note);
    }
    // Each kept field gets its own note with its reason, in the order the outcome lists them.
    for (const RetainedField& retained : outcome_.retainedFields) {
        auto* note = new NoteCard(keptFieldNote(retained), QStringLiteral("lock.fill"), Theme::Color::orange);
        note->setObjectName(QStringLiteral("result-kept-note"));
        layout_->addWidget(note);
    }
    if (outcome_.verification) {
        auto* badge = new VerificationBadge(*outcome_.verification, true);
        badge->setObjectName(QStringLiteral("result-verification"));
        layout_->addWidget(badge);
    }
    // Without an output there is nothing to reveal, and reveal_ stays null.
    if (outcome_.outputURL) {
        reveal_ = new RevealButton(*outcome_.outputURL);
        layout_->addWidget(reveal_);
    }
}

void CleanResultCard::changeEvent(QEvent* event) {
    // Nearly all texts of the card are translated or formatted, so it is made again in full.
    // showsAllRemoved_ is not touched, so the fold stays as the user left it.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        rebuild();
    CardFrame::changeEvent(event);
}

} // namespace moltra
