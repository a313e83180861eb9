/*
 * Builds the form shown before a clean and keeps it in step with the model. The constructor lays
 * out the sections with empty texts, retranslate() fills in the fixed wording, and refresh() then
 * sets what depends on the model. Choices made in the form go to the model, whose change signals
 * bring refresh() back, so no control has to update another. The static functions work out the
 * same decisions from plain lists of items, while refresh() reads ready figures from the model and
 * walks the items only to explain why Start is off.
 */
#include "Moltra/CleanFlow/CleanSheet.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/FormSection.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/PresetRow.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Components/WrappingCheckBox.h"
#include "Moltra/CleanFlow/DestinationPicker.h"
#include "Moltra/CleanFlow/SheetContent.h"
#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace moltra {
namespace {

// The English is decoded as UTF-8 because some of it, such as the ellipsis in "Replace…", has no
// place in Latin-1; the keys are plain ASCII.
QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

// An item without a snapshot matches no capability, so files not read yet, or whose reading
// failed, count neither as re-encode only nor as RAW.
bool hasCapability(const std::shared_ptr<MediaItem>& item, RemovalCapability capability) {
    return item->snapshot() && item->snapshot()->capability == capability;
}

// One line of the counts: the category's symbol in its colour, its title, and the count.
QWidget* countRow(const CleanSheet::CategoryCount& entry) {
    // Made without a parent: the layout it is added to in showCategoryCounts() gives it one, and
    // with that an owner.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("category-count-") + rawValue(entry.category));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(FormSection::contentMargins());
    line->setSpacing(FormSection::symbolSpacing);
    // The category colours are for symbols; the title keeps the text colour so that it reads.
    line->addWidget(new SymbolView(categorySymbol(entry.category), categoryColor(entry.category)));
    line->addWidget(plainLabel(title(entry.category)));
    line->addStretch(1);
    QLabel* count = plainLabel(Formatting::integer(entry.count));
    count->setObjectName(QStringLiteral("category-count-number"));
    Theme::setNumberFont(count);
    Theme::setForeground(count, Theme::Color::secondary);
    line->addWidget(count);
    return row;
}

} // namespace

// --- Decisions ----------------------------------------------------------------------------------

QList<MetadataField> CleanSheet::fieldsToRemove(const QList<std::shared_ptr<MediaItem>>& items, const KelvoPlan& plan) {
    QList<MetadataField> fields;
    // Shared by all the items, not started afresh for each: three photos that hold a field with
    // the same identifier give one entry, not three.
    QSet<QString> seen;
    for (const std::shared_ptr<MediaItem>& item : items) {
        if (!item->snapshot())
            continue;
        for (const MetadataField& field : item->snapshot()->fields) {
            // Asked before the identifier is marked as seen. The rule also looks at the other
            // fields of the same file, so a field kept in one file may still be removed in the
            // next; marking it first would lose that second one.
            if (!plan_rule::removesField(field, item->snapshot()->fields, plan.categories, plan.fieldOverrides))
                continue;
            if (seen.contains(field.identifier))
                continue;
            seen.insert(field.identifier);
            fields.append(field);
        }
    }
    return fields;
}

// Counts the list once per category, so the result follows the display order and not the order of
// the fields. Five fields, three in one category and two in another, give two entries with counts
// 3 and 2.
QList<CleanSheet::CategoryCount> CleanSheet::categoryCounts(const QList<MetadataField>& fields) {
    QList<CategoryCount> counts;
    for (MetadataCategory category : metadataCategoryDisplayOrder()) {
        const qint64 count = std::count_if(fields.begin(), fields.end(),
                                           [&](const MetadataField& field) { return field.category == category; });
        if (count > 0)
            counts.append({category, count});
    }
    return counts;
}

bool CleanSheet::offersReencoding(const QList<std::shared_ptr<MediaItem>>& items) {
    return std::any_of(items.begin(), items.end(), [](const std::shared_ptr<MediaItem>& item) {
        return hasCapability(item, RemovalCapability::reencodeOnly);
    });
}

qint64 CleanSheet::rawCount(const QList<std::shared_ptr<MediaItem>>& items) {
    return std::count_if(items.begin(), items.end(), [](const std::shared_ptr<MediaItem>& item) {
        return hasCapability(item, RemovalCapability::protectedFormat);
    });
}

// refresh() makes this same test with the model's PDF count in place of the items, so a change to
// the rule has to be made in both places.
bool CleanSheet::showsPDFNote(const ExportDestination& destination, const QList<std::shared_ptr<MediaItem>>& items) {
    return destination == ExportDestination::photoLibrary()
           && std::any_of(items.begin(), items.end(),
                          [](const std::shared_ptr<MediaItem>& item) { return item->kind() == ContainerKind::pdf; });
}

QString CleanSheet::sheetTitle(qint64 count) {
    return L10n::plural(QStringLiteral("ui.clean.sheetTitle"), QStringLiteral("Clean %lld File"),
                        QStringLiteral("Clean %lld Files"), count);
}

QString CleanSheet::startTitle(const ExportDestination& destination) {
    if (destination == ExportDestination::replaceOriginal())
        return text("ui.clean.startReplace", "Replace…");
    return text("ui.clean.start", "Clean");
}

// Builds up to two sentences, failures first. With two failed files and one without a result yet,
// failed ends at 2, firstFailure holds the message of the earlier one in the list, and reading
// ends at 1; the two sentences are then joined by a space.
std::optional<QString> CleanSheet::startDisabledReason(const QList<std::shared_ptr<MediaItem>>& items,
                                                       const QList<MetadataField>& fields) {
    // One removable field is enough for Start, even while other files are failed or still being
    // read.
    if (!fields.isEmpty())
        return std::nullopt;
    qint64 failed = 0;
    qint64 reading = 0;
    QString firstFailure;
    for (const std::shared_ptr<MediaItem>& item : items) {
        if (item->snapshot())
            continue;
        // A file without a snapshot counts as still being read in every state but failed, so one
        // whose reading has not begun is included.
        if (item->loadState().kind == MediaItem::LoadState::Kind::failed) {
            // The increment comes after the comparison, so only the first failure sees 0 and
            // stores its message.
            if (failed++ == 0)
                firstFailure = item->loadState().message;
        } else {
            ++reading;
        }
    }
    QStringList sentences;
    if (failed > 0)
        // The reason names the file: shown as the inspector shows it.
        sentences.append(L10n::plural(QStringLiteral("ui.clean.disabled.failed"),
                                      QStringLiteral("Moltra could not read the file: %2$@"),
                                      QStringLiteral("Moltra could not read %1$@ files. The first: %2$@"), failed,
                                      {Formatting::integer(failed), displayText(firstFailure)}));
    if (reading > 0)
        sentences.append(L10n::plural(QStringLiteral("ui.clean.disabled.reading"),
                                      QStringLiteral("%lld file is still being read; Clean becomes available once "
                                                     "Moltra knows what it holds."),
                                      QStringLiteral("%lld files are still being read; Clean becomes available once "
                                                     "Moltra knows what they hold."),
                                      reading));
    // Reached when no item is without a snapshot, which includes an empty list: there is nothing
    // to wait for and no failure to report.
    if (sentences.isEmpty())
        sentences.append(text("ui.clean.disabled.nothing", "None of these files carries metadata this plan removes."));
    return sentences.join(u' ');
}

// --- The sheet ----------------------------------------------------------------------------------

CleanSheet::CleanSheet(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    heading_ = plainLabel(QString());
    heading_->setObjectName(QStringLiteral("clean-sheet-title"));
    heading_->setContentsMargins(20, 16, 20, 8);
    Theme::setTextStyle(heading_, TextStyle::title3, QFont::DemiBold);
    root->addWidget(heading_);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the viewport, so the wrapping texts break to fit it; this is
    // what lets the form do without a horizontal scroll bar.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself from being a Tab stop; the controls inside it still take the
    // focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(20, 4, 20, 12);
    content->setSpacing(18);
    scroll_->setWidget(page);
    // Only the page scrolls, and it takes the spare height. The heading, the reason for a disabled
    // Start and the buttons are added to the root layout, so they stay in view however long the
    // form is.
    root->addWidget(scroll_, 1);

    buildPresets(content);

    countsSection_ = new FormSection;
    // A container of their own for the count rows, so that deleting its direct children clears
    // them and touches nothing else in the section.
    counts_ = new QWidget;
    auto* countColumn = new QVBoxLayout(counts_);
    countColumn->setContentsMargins(0, 0, 0, 0);
    countColumn->setSpacing(0);
    countsSection_->rows()->addWidget(counts_);
    content->addWidget(countsSection_);

    buildDestination(content);

    reencodeSection_ = new FormSection;
    reencode_ = new WrappingCheckBox;
    reencode_->setObjectName(QStringLiteral("allow-reencoding"));
    auto* reencodeLine = new QHBoxLayout;
    reencodeLine->setContentsMargins(FormSection::contentMargins());
    reencodeLine->addWidget(reencode_);
    reencodeSection_->rows()->addLayout(reencodeLine);
    reencodeFooter_ = reencodeSection_->addFooterText(QString());
    // Toggled, not clicked: a screen reader's toggle action checks the box without a click.
    connect(reencode_, &QCheckBox::toggled, &model_, &AppModel::setAllowReencoding);
    content->addWidget(reencodeSection_);

    rawSection_ = new FormSection;
    auto* rawLine = new QHBoxLayout;
    rawLine->setContentsMargins(FormSection::contentMargins());
    rawLine->setSpacing(FormSection::symbolSpacing);
    rawLine->addWidget(new SymbolView(QStringLiteral("lock.shield.fill"), Theme::Color::orange), 0, Qt::AlignTop);
    rawNote_ = plainLabel(QString());
    rawNote_->setObjectName(QStringLiteral("raw-skipped"));
    rawNote_->setWordWrap(true);
    Theme::setForeground(rawNote_, Theme::Color::orange);
    rawLine->addWidget(rawNote_, 1);
    rawSection_->rows()->addLayout(rawLine);
    rawFooter_ = rawSection_->addFooterText(QString());
    content->addWidget(rawSection_);
    content->addStretch(1);

    startDisabled_ = plainLabel(QString());
    startDisabled_->setObjectName(QStringLiteral("start-disabled-reason"));
    startDisabled_->setWordWrap(true);
    startDisabled_->setContentsMargins(20, 6, 20, 0);
    Theme::setTextStyle(startDisabled_, TextStyle::callout);
    Theme::setForeground(startDisabled_, Theme::Color::orange);
    root->addWidget(startDisabled_);

    cancel_ = new QPushButton;
    cancel_->setObjectName(QStringLiteral("cancel-clean"));
    start_ = new QPushButton;
    start_->setObjectName(QStringLiteral("start-clean"));
    // Start never accepts the dialog: the shell follows the route that requestClean sets.
    connect(cancel_, &QPushButton::clicked, this, [this] { dismissSheet(this); });
    connect(start_, &QPushButton::clicked, this, [this] { model_.requestClean(); });
    addSheetButtons(root, cancel_, start_);
    renewDefaultButton(start_);

    // The form scrolls; whatever the keyboard reaches in it is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application: `now` is null when the focus leaves it, and may
        // be a widget of another window, which this check leaves alone.
        if (now && scroll_->widget()->isAncestorOf(now))
            scroll_->ensureWidgetVisible(now);
    });

    // A destination chosen brings its explanation (Replace Original's warning) into view, once the
    // form has laid out the new text.
    connect(&model_, &AppModel::destinationChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { scroll_->ensureWidgetVisible(explanation_, 0, 12); }); });

    // One choice may raise several of these signals, so refresh() can run more than once for it.
    // It sets each value from the model's present state and adds to nothing, so a repeat gives the
    // same form.
    for (const auto changed : {&AppModel::presetChanged, &AppModel::planChanged, &AppModel::destinationChanged,
                               &AppModel::allowReencodingChanged, &AppModel::derivedChanged})
        connect(&model_, changed, this, &CleanSheet::refresh);

    // Comes last, because it writes to widgets from all the sections above and ends with the first
    // refresh().
    retranslate();
}

// A click only sets the model's preset. Which row is marked is settled in refresh() by comparing
// each row with the model, so a preset changed elsewhere is marked as well.
void CleanSheet::buildPresets(QVBoxLayout* content) {
    presetSection_ = new FormSection;
    auto* group = new QWidget; // the rows' parent: one auto-exclusive group
    group->setObjectName(QStringLiteral("preset-group"));
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>()) {
        auto* row = new PresetRow(preset, true, group);
        row->setSymbolFrameWidth(24);
        row->setEmphasizesSelection(true);
        column->addWidget(row);
        presetRows_.append(row);
        // Also on the current preset: choosing it again puts its plan back.
        connect(row, &PresetRow::clicked, this, [this, preset] { model_.setPreset(preset); });
    }
    presetSection_->rows()->addWidget(group);
    presetFooter_ = presetSection_->addFooterText(QString());
    content->addWidget(presetSection_);
}

// The two footers are filled in at different places: the explanation depends on the destination,
// so refresh() writes it, while the PDF note has fixed wording from retranslate() and is only
// shown or hidden later.
void CleanSheet::buildDestination(QVBoxLayout* content) {
    destinationSection_ = new FormSection;
    picker_ = new DestinationPicker(model_);
    destinationSection_->rows()->addWidget(picker_);
    explanation_ = destinationSection_->addFooterText(QString());
    explanation_->setObjectName(QStringLiteral("destination-explanation"));
    pdfNote_ = destinationSection_->addFooterText(QString());
    pdfNote_->setObjectName(QStringLiteral("pdf-note"));
    content->addWidget(destinationSection_);
}

void CleanSheet::retranslate() {
    presetSection_->setHeader(text("ui.clean.section.whatToRemove", "What to remove"));
    presetFooter_->setText(
        text("ui.clean.section.whatToRemove.footer",
             "Adjust individual fields any time in the inspector. Anything the file needs in order to "
             "display correctly is always kept."));
    countsSection_->setHeader(text("ui.clean.section.willRemove", "This will remove"));
    destinationSection_->setHeader(text("ui.clean.section.destination", "Where cleaned files go"));
    // Here the photo library is the Pictures folder, and a PDF bound for it is saved beside its file.
    pdfNote_->setText(text("ui.clean.pdfDestination.mac",
                           "Pictures only holds pictures and videos, so cleaned PDFs are saved next to the original "
                           "instead."));
    reencode_->setText(text("ui.clean.allowReencoding", "Allow re-encoding when there is no lossless way"));
    reencodeFooter_->setText(text("ui.clean.allowReencoding.footer",
                                  "Some formats cannot have metadata removed without re-compressing the image. Off "
                                  "by default, because that permanently changes your picture."));
    rawFooter_->setText(explanation(RemovalCapability::protectedFormat));
    cancel_->setText(text("ui.cancel", "Cancel"));
    shownCounts_.clear(); // counts are written in the locale: build them again
    // The rows have to go together with shownCounts_. If the new counts are empty too,
    // showCategoryCounts() finds the two lists equal and returns before its own deletion, and rows
    // in the old language would stay behind.
    qDeleteAll(counts_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    refresh();
}

// From the figures the model keeps, which equal the static decisions over cleanableItems(): the
// sheet stays open while thousands of files are read, and walking their fields at each would cost
// what they hold every time one arrives.
void CleanSheet::refresh() {
    const DerivedFigures::Cleanable cleanable = model_.cleanableFigures();
    const ExportDestination& destination = model_.destination();

    // Every file the clean acts on, already clean ones included: the run accounts for each.
    setWindowTitle(sheetTitle(model_.targetItemCount()));
    showTitle();

    for (PresetRow* row : presetRows_)
        row->setSelected(row->preset() == model_.preset());

    // This one list decides whether the section shows, whether Start is enabled and whether a
    // reason is given, so the three cannot disagree.
    const QList<CategoryCount> counts = model_.categoryCounts();
    showCategoryCounts(counts);
    countsSection_->setVisible(!counts.isEmpty());

    explanation_->setText(explanation(destination));
    const bool replacing = destination == ExportDestination::replaceOriginal();
    Theme::setForeground(explanation_, replacing ? Theme::Color::red : Theme::Color::secondary);
    pdfNote_->setVisible(destination == ExportDestination::photoLibrary() && cleanable.pdfs > 0);

    reencodeSection_->setVisible(cleanable.reencodeOnly > 0);
    // A change made here fires toggled, which writes the value just read back to the model. Should
    // that lead to another refresh(), the box already has the value and toggled stays quiet, so
    // the round ends.
    reencode_->setChecked(model_.allowReencoding());

    const qint64 raw = cleanable.rawFiles;
    rawSection_->setVisible(raw > 0);
    rawNote_->setText(L10n::plural(QStringLiteral("ui.clean.rawSkipped"),
                                   QStringLiteral("%lld camera RAW file will be skipped"),
                                   QStringLiteral("%lld camera RAW files will be skipped"), raw));

    start_->setText(startTitle(destination));
    // With no counts, the empty field list passed below takes startDisabledReason() past its early
    // return, so a disabled Start comes with a reason.
    start_->setEnabled(!counts.isEmpty());
    // Only an empty plan needs the items walked, to say why.
    const std::optional<QString> disabled =
        counts.isEmpty() ? startDisabledReason(model_.cleanableItems(), {}) : std::nullopt;
    // With Start on, the label, the description and the tooltip are all emptied, so that none
    // keeps an earlier reason.
    startDisabled_->setVisible(bool(disabled));
    startDisabled_->setText(disabled.value_or(QString()));
    // Read with the button by assistive technology, and on the button's tooltip.
    start_->setAccessibleDescription(disabled.value_or(QString()));
    // Qt shows a tooltip that looks like HTML as rich text. Converting escapes the reason, which
    // can hold a file's failure message, so a "<" in it appears as written; as rich text, a long
    // reason also wraps.
    start_->setToolTip(disabled ? Qt::convertFromPlainText(*disabled, Qt::WhiteSpaceNormal) : QString());
}

void CleanSheet::showCategoryCounts(const QList<CategoryCount>& counts) {
    // Most of what calls refresh() can leave the counts as they were; the rows are then kept and
    // not built again.
    if (counts == shownCounts_)
        return;
    shownCounts_ = counts;
    // Direct children only: deleting a row deletes its symbol and labels with it, and a list that
    // also held those would delete them twice.
    qDeleteAll(counts_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    for (const CategoryCount& entry : counts)
        counts_->layout()->addWidget(countRow(entry));
}

// The heading copies the window title, so refresh() has to set that title before it calls this.
void CleanSheet::showTitle() {
    heading_->setText(windowTitle());
    showTitleInWindow(this);
}

void CleanSheet::changeEvent(QEvent* event) {
    // A new locale matters even in the same language, because the numbers in the rows and
    // sentences are written in its format.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool CleanSheet::event(QEvent* event) {
    // The window's title and default button belong to the window the sheet sits in, so both are
    // set again after a move to another parent. start_ is null until the constructor has made the
    // button, and there is nothing to renew before then.
    if (event->type() == QEvent::ParentChange && start_) {
        showTitle();
        renewDefaultButton(start_);
    }
    return QWidget::event(event);
}

} // namespace moltra
