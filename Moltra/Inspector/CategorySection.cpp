/*
 * Shows one category's fields as a collapsible card whose header follows the plan held by the
 * model. A click on the title or chevron only emits expandToggleRequested; the section opens or
 * closes when its owner calls setExpanded, which shows the body and builds the first page of rows
 * if none exist. The switch writes to the model, and the model's planChanged signal runs
 * refreshPlan, which recounts the fields and refreshes the built rows. Built rows cover the first
 * part of fields_ in order, so the size of rows_ is also the index of the next field to build.
 */
#include "Moltra/Inspector/CategorySection.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/SymbolButton.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/Inspector/FieldRow.h"
#include "Moltra/Inspector/RowPage.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace moltra {
namespace {

constexpr int kPadding = 12;

// The header's title: the category's symbol, title and summary, one button that opens or closes
// the section. Its whole rectangle is the hit area; the labels inside pass clicks on to it.
class TitleButton : public QAbstractButton {
public:
    TitleButton(MetadataCategory category, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("category-title"));
        setFocusPolicy(Qt::StrongFocus);
        // A button will not be narrower than it asks; the title and summary wrap instead, so a large
        // text keeps the section within its pane.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* symbol = new SymbolView(categorySymbol(category), categoryColor(category), TextStyle::callout);
        // Symbols narrower than this still take the same room, so the titles beside them start at
        // the same x in each section.
        symbol->setMinimumWidth(22);
        layout->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        title = new QLabel;
        title->setObjectName(QStringLiteral("category-title-text"));
        // QLabel by default guesses whether a string is rich text; plain text shows characters
        // such as "<" as they are.
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        Theme::setTextStyle(title, TextStyle::subheadline, QFont::DemiBold);
        summary = new QLabel;
        summary->setObjectName(QStringLiteral("category-summary"));
        summary->setTextFormat(Qt::PlainText);
        summary->setWordWrap(true);
        Theme::setTextStyle(summary, TextStyle::caption);
        Theme::setForeground(summary, Theme::Color::secondary);
        texts->addWidget(title);
        texts->addWidget(summary);
        layout->addLayout(texts, 1);
        layout->addSpacing(8);
    }

    // Reached directly by CategorySection, which sets both texts whenever the language or the plan
    // changes.
    QLabel* title;
    QLabel* summary;

protected:
    // QAbstractButton leaves painting to its subclasses. The child widgets draw themselves, so
    // only the focus ring is left to draw here.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole stroke
        // inside the widget instead of having its outer half clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
};

// Tallies of the unprotected fields only, so removing is at most removable. With 5 fields, 1 of
// them protected and 2 in the plan, removable is 4 and removing is 2.
struct Counts {
    qint64 removable = 0;
    qint64 removing = 0;
};

Counts countsOf(const QList<MetadataField>& fields, const AppModel& model) {
    Counts counts;
    for (const MetadataField& field : fields) {
        // Skipped before the model is asked, so a protected field counts in neither tally whatever
        // willRemove would say of it.
        if (field.isProtected)
            continue;
        ++counts.removable;
        if (model.willRemove(field))
            ++counts.removing;
    }
    return counts;
}

// Read aloud, the summary's separating dot becomes a comma ("5 fields, removing all").
QString spoken(QString summary) {
    // The spaced dot has to go first: replacing bare dots first would turn " · " into " , ". The
    // second pass catches a translation that writes the dot without spaces.
    return summary.replace(QStringLiteral(" \u00B7 "), QStringLiteral(", ")).replace(u'\u00B7', u',');
}

} // namespace

// The model is kept by reference and must outlive the section. The two refresh calls come last
// because they use the title, switch, chevron and body made above them.
CategorySection::CategorySection(AppModel& model, MetadataCategory category, QWidget* parent)
    : CardFrame(categoryColor(category), parent), model_(model), category_(category) {
    setObjectName(QStringLiteral("category-section-%1").arg(rawValue(category)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    header->setSpacing(10);
    auto* title = new TitleButton(category);
    title_ = title;
    // The summary label belongs to the title button; this pointer lets refreshPlan reach it
    // without casting title_.
    summary_ = title->summary;
    connect(title_, &QAbstractButton::clicked, this, &CategorySection::expandToggleRequested);
    header->addWidget(title_, 1);

    switch_ = new QCheckBox;
    switch_->setObjectName(QStringLiteral("category-switch"));
    // clicked comes from the user's action and not from setChecked, so refreshPlan can set the
    // switch without writing to the model again. With toggled, each refresh that changed the
    // switch would call setCategory.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool checked) { model_.setCategory(category_, checked); });
    header->addWidget(switch_);

    chevron_ = new SymbolButton(QStringLiteral("chevron.right"), Theme::Color::secondary, TextStyle::caption2);
    chevron_->setObjectName(QStringLiteral("category-disclosure-%1").arg(rawValue(category)));
    connect(chevron_, &QAbstractButton::clicked, this, &CategorySection::expandToggleRequested);
    header->addWidget(chevron_);
    layout->addLayout(header);

    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("category-body"));
    rowsLayout_ = new QVBoxLayout(body_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    auto* explanation = new QLabel;
    // refreshTexts finds the label by this name and uses the result without a null check, so the
    // two strings must stay the same.
    explanation->setObjectName(QStringLiteral("category-explanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setContentsMargins(kPadding, 8, kPadding, 8);
    Theme::setTextStyle(explanation, TextStyle::caption);
    Theme::setForeground(explanation, Theme::Color::secondary);
    rowsLayout_->addWidget(explanation);
    // Matches the initial expanded_ of false; setExpanded returns early when the value is
    // unchanged and would not hide the body later.
    body_->setVisible(false);
    layout->addWidget(body_);

    connect(&model_, &AppModel::planChanged, this, &CategorySection::refreshPlan);
    refreshTexts();
    refreshPlan();
}

QAbstractButton* CategorySection::titleButton() const { return title_; }

void CategorySection::setFields(QList<MetadataField> fields) {
    if (fields == fields_)
        return;
    // The new list must be in place before buildNextPage, which reads both the fields and their
    // count from it. An open section starts again at its first page, even if several pages had
    // been built.
    fields_ = std::move(fields);
    clearRows();
    if (expanded_ && !fields_.isEmpty())
        buildNextPage();
    refreshPlan();
}

void CategorySection::setExpanded(bool expanded) {
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    body_->setVisible(expanded);
    // Closing keeps the rows, so opening again reuses them. They are not stale, because
    // refreshPlan also refreshes the rows of a closed section.
    if (expanded && rows_.isEmpty() && !fields_.isEmpty())
        buildNextPage();
    refreshDisclosure();
    // The line above the body is drawn in paintEvent and depends on expanded_, so the card needs a
    // repaint.
    update();
}

void CategorySection::setShowsRawIdentifiers(bool shows) {
    if (shows == showsRawIdentifiers_)
        return;
    showsRawIdentifiers_ = shows;
    // Rows built later receive the setting through their constructor in buildNextPage.
    for (FieldRow* row : rows_)
        row->setShowsIdentifier(shows);
}

void CategorySection::buildNextPage() {
    if (!hasUnbuiltRows())
        return;
    // The page's rows go into a widget of their own that joins the section once it is full: Qt
    // lays out every visible ancestor again for each child shown into a visible widget, so rows
    // shown one by one would cost the whole section once each.
    auto* page = new RowPage;
    // With 250 fields and a page size of 100, for example, three calls would build rows 0 to 99,
    // 100 to 199 and 200 to 249.
    const qsizetype end = qMin(fields_.size(), rows_.size() + limits::maxFieldRowsPerPage);
    for (qsizetype i = rows_.size(); i < end; ++i) {
        // The last argument is false only for the final field of the section, not for the last row
        // of a page that has more fields after it.
        auto* row = new FieldRow(model_, fields_[i], showsRawIdentifiers_, i + 1 < fields_.size());
        page->addRow(row);
        rows_.append(row);
    }
    rowsLayout_->addWidget(page);
    pages_.append(page);
    // Sent once rows_ and pages_ are complete, so a listener can read them. Within setFields this
    // comes before refreshPlan, so the header still shows the old summary at that moment.
    emit rowsBuilt();
}

void CategorySection::clearRows() {
    // Rows are not deleted one by one: they go with the pages that hold them, and rows_ only drops
    // its pointers.
    qDeleteAll(pages_);
    pages_.clear();
    rows_.clear();
}

QList<QWidget*> CategorySection::focusChain() const {
    QList<QWidget*> chain{title_};
    // isHidden tells whether the switch itself was hidden, so it still counts while a parent is
    // not on screen yet; isVisible would leave it out then.
    if (!switch_->isHidden())
        chain.append(switch_);
    chain.append(chevron_);
    // Rows outlive a close, so their buttons must be left out here while the section is closed.
    if (expanded_)
        for (FieldRow* row : rows_)
            if (row->removalButton())
                chain.append(row->removalButton());
    return chain;
}

QList<MetadataField> CategorySection::removableFields(const QList<MetadataField>& fields) {
    QList<MetadataField> removable;
    std::copy_if(fields.begin(), fields.end(), std::back_inserter(removable),
                 [](const MetadataField& field) { return !field.isProtected; });
    return removable;
}

qint64 CategorySection::removingCount(const QList<MetadataField>& fields, const AppModel& model) {
    return countsOf(fields, model).removing;
}

bool CategorySection::isRemovingAll(const QList<MetadataField>& fields, const AppModel& model) {
    const Counts counts = countsOf(fields, model);
    // Without the first test, a list with nothing removable would compare 0 with 0 and count as
    // removing all.
    return counts.removable > 0 && counts.removing == counts.removable;
}

QString CategorySection::summary(const QList<MetadataField>& fields, const AppModel& model) {
    const Counts counts = countsOf(fields, model);
    const qint64 n = fields.size();
    const QString total = Formatting::integer(n);
    // This case must come before the next one: with nothing removable, removing is 0 too, and the
    // text would wrongly say that all are kept by choice.
    if (counts.removable == 0)
        return L10n::plural(QStringLiteral("ui.inspector.summary.required"),
                            QStringLiteral("%lld field \u00B7 required to display the image"),
                            QStringLiteral("%lld fields \u00B7 required to display the image"), n, {total});
    if (counts.removing == 0)
        return L10n::plural(QStringLiteral("ui.inspector.summary.keepingAll"),
                            QStringLiteral("%lld field \u00B7 keeping all"),
                            QStringLiteral("%lld fields \u00B7 keeping all"), n, {total});
    if (counts.removing == counts.removable)
        return L10n::plural(QStringLiteral("ui.inspector.summary.removingAll"),
                            QStringLiteral("%lld field \u00B7 removing all"),
                            QStringLiteral("%lld fields \u00B7 removing all"), n, {total});
    // The total picks the singular or plural form, while the second number is only filled in: 5
    // fields with 2 in the plan give "5 fields · removing 2".
    return L10n::plural(
        QStringLiteral("ui.inspector.summary.removingSome"), QStringLiteral("%lld field \u00B7 removing %lld"),
        QStringLiteral("%lld fields \u00B7 removing %lld"), n, {total, Formatting::integer(counts.removing)});
}

void CategorySection::refreshPlan() {
    const Counts counts = countsOf(fields_, model_);
    const QString text = summary(fields_, model_);
    summary_->setText(text);
    title_->setAccessibleDescription(spoken(text));
    switch_->setVisible(counts.removable > 0);
    // A partly removed category shows as unchecked, so with 2 of 4 fields in the plan a click asks
    // the model to remove the whole category. Setting the state here also replaces what the
    // checkbox toggled to by itself.
    switch_->setChecked(counts.removable > 0 && counts.removing == counts.removable);
    setAccessibleValue(switch_, spoken(text));
    for (FieldRow* row : rows_)
        row->refresh();
}

void CategorySection::refreshDisclosure() {
    const QString name = title(category_);
    chevron_->setTurned(expanded_);
    // The chevron is named after what a click will do, while the title's value below gives the
    // present state.
    chevron_->setAccessibleName(
        expanded_ ? L10n::format(QStringLiteral("ui.inspector.collapseCategory"), QStringLiteral("Collapse %@"), {name})
                  : L10n::format(QStringLiteral("ui.inspector.expandCategory"), QStringLiteral("Expand %@"), {name}));
    setAccessibleValue(title_,
                       expanded_ ? L10n::text(QStringLiteral("ui.disclosure.expanded"), QStringLiteral("Expanded"))
                                 : L10n::text(QStringLiteral("ui.disclosure.collapsed"), QStringLiteral("Collapsed")));
}

void CategorySection::paintEvent(QPaintEvent* event) {
    // The card paints first; otherwise its background would cover the line.
    CardFrame::paintEvent(event);
    if (!expanded_)
        return;
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    // The line sits on the body's top edge, inset on both sides: at a width of 300 it starts at 12
    // and is 276 long.
    painter.fillRect(QRect(kPadding, body_->y(), width() - 2 * kPadding, 1), line);
}

void CategorySection::refreshTexts() {
    const QString name = title(category_);
    // The cast relies on the constructor, which only ever stores a TitleButton in title_.
    static_cast<TitleButton*>(title_)->title->setText(name);
    title_->setAccessibleName(name);
    const QString about = explanation(category_);
    for (QWidget* widget :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(switch_), static_cast<QWidget*>(chevron_)})
        widget->setToolTip(about);
    body_->findChild<QLabel*>(QStringLiteral("category-explanation"))->setText(about);
    switch_->setAccessibleName(
        L10n::format(QStringLiteral("ui.inspector.removeCategory"), QStringLiteral("Remove %@"), {name}));
    refreshDisclosure();
}

void CategorySection::changeEvent(QEvent* event) {
    // The texts depend on the language alone, but the summary also contains formatted numbers, so
    // a change of locale has to refresh it as well.
    if (event->type() == QEvent::LanguageChange)
        refreshTexts();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        refreshPlan();
    CardFrame::changeEvent(event);
}

} // namespace moltra
