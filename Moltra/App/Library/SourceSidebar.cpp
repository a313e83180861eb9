/*
 * Builds the sidebar's sections once, with empty labels, and afterwards only rewrites texts,
 * marks, icon sizes and visibility. The constructor makes the widgets, keeps pointers to those
 * that change, connects the model's signals, and then fills everything through the same refresh
 * methods that later signals and change events call. Clicks go the other way: a preset row or the
 * settings button writes to the model, and a changed preset comes back through the model's signal
 * to mark its row. The model is held by reference and read at every refresh, so it must outlive
 * the sidebar.
 */
#include "Moltra/App/Library/SourceSidebar.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/PresetRow.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Library/FileImportButton.h"
#include "Moltra/App/Library/PhotoImportButton.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace moltra {
namespace {

QString text(const char* key, const char* english) {
    // The English text is read as UTF-8 because it may hold characters outside Latin-1, such as
    // the ellipsis in "Files…"; the keys are plain ASCII.
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

// The button's symbol with room after it: a tool button sets its text a few pixels after its icon,
// a preset row further after its symbol. Drawn from the symbol's own icon, so it keeps its colours.
class PaddedIconEngine : public QIconEngine {
public:
    PaddedIconEngine(QIcon icon, int padding) : icon_(std::move(icon)), padding_(padding) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The symbol is a square at the left edge, centred vertically, and the padding stays blank
        // on its right. With padding 10, a 30 by 20 rect gives side 20 and no vertical offset; a
        // 20 by 20 rect leaves only side 10, drawn 5 below the top.
        const int side = qMin(rect.height(), rect.width() - padding_);
        icon_.paint(painter, QRect(rect.left(), rect.top() + (rect.height() - side) / 2, side, side), Qt::AlignCenter,
                    mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The pixmap has `size` times `scale` pixels, but with the ratio set the painter works in
        // unscaled units: 30 by 20 at scale 2 makes 60 by 40 pixels, still painted through a 30 by
        // 20 rect.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, and paint() never touches the padding, so it has
        // to be cleared first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // QIcon calls this when a shared icon has to detach, and the new engine belongs to the caller.
    QIconEngine* clone() const override { return new PaddedIconEngine(icon_, padding_); }

private:
    QIcon icon_;
    int padding_;
};

// Used twice, and both must agree: the engine keeps this width free, and fitIcons() adds it to the
// icon's width so that the symbol isn't shrunk to make room.
constexpr int kIconPadding = 10;

// A plain button of a symbol and its text, indented and spaced to stand where the preset rows'
// symbols and titles stand (in the desktop's usual styles), so that the sidebar's lines start alike.
QWidget* plainButtonLine(QToolButton* button) {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(7, 0, 0, 0);
    layout->addWidget(button);
    // The stretch takes the spare width, so the button keeps its own size at the left.
    layout->addStretch(1);
    return line;
}

// A counted line: its title, and the count on the right in the number font.
QWidget* countRow(QLabel** title, QLabel** value, const QString& objectName) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 2, 8, 2);
    *title = plainLabel(QString());
    line->addWidget(*title, 1);
    *value = plainLabel(QString());
    (*value)->setObjectName(objectName);
    (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Theme::setNumberFont(*value);
    Theme::setForeground(*value, Theme::Color::secondary);
    line->addWidget(*value);
    return row;
}

} // namespace

QList<SourceSidebar::Section> SourceSidebar::sections(bool hasItems) {
    // refreshCounts() asks only whether a section is in this list. The order on screen comes from
    // the order in which the constructor adds the boxes, so a reordering has to be made in both
    // places.
    if (hasItems)
        return {Section::add, Section::session, Section::plan, Section::footer};
    return {Section::add, Section::plan, Section::footer};
}

QString SourceSidebar::locationText(qint64 locatedCount) {
    return L10n::plural(QStringLiteral("ui.sidebar.locationCount"), QStringLiteral("%lld reveals your location"),
                        QStringLiteral("%lld reveal your location"), locatedCount);
}

SourceSidebar::SourceSidebar(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("source-sidebar"));
    setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, which suits a pane without a horizontal scroll bar.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(200);
    setMaximumWidth(300);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(8, 10, 8, 8);
    column->setSpacing(14);
    setWidget(page);

    // Add: the two doors.
    QLabel* header = nullptr;
    // Passing a non-null `header` is what asks makeSection() for a header label. The pointer it
    // returns isn't used here, since retranslate() finds the label in headers_.
    QWidget* add = makeSection(Section::add, &header);
    photos_ = new PhotoImportButton(model_, QString());
    photos_->setObjectName(QStringLiteral("sidebar-photos"));
    // Wraps the icon the button chose for itself, so this must come after its construction. The
    // QIcon owns the engine.
    photos_->setIcon(QIcon(new PaddedIconEngine(photos_->icon(), kIconPadding)));
    add->layout()->addWidget(plainButtonLine(photos_));
    files_ = new FileImportButton(model_, QString());
    files_->setObjectName(QStringLiteral("sidebar-files"));
    files_->setIcon(QIcon(new PaddedIconEngine(files_->icon(), kIconPadding)));
    add->layout()->addWidget(plainButtonLine(files_));
    column->addWidget(add);

    // This session: what the added files reveal.
    QWidget* session = makeSection(Section::session, &header);
    session->layout()->addWidget(countRow(&fileCountTitle_, &fileCount_, QStringLiteral("session-file-count")));
    session->layout()->addWidget(countRow(&fieldCountTitle_, &fieldCount_, QStringLiteral("session-field-count")));
    locationLine_ = new QWidget;
    locationLine_->setObjectName(QStringLiteral("session-location"));
    auto* location = new QHBoxLayout(locationLine_);
    location->setContentsMargins(8, 2, 8, 2);
    location->setSpacing(6);
    auto* pin = new SymbolView(QStringLiteral("location.fill"), Theme::Color::red, TextStyle::callout);
    // Kept at the top, so that the pin stays beside the first line when the text wraps.
    location->addWidget(pin, 0, Qt::AlignTop);
    locationText_ = plainLabel(QString());
    locationText_->setWordWrap(true);
    Theme::setTextStyle(locationText_, TextStyle::callout);
    Theme::setForeground(locationText_, Theme::Color::red);
    location->addWidget(locationText_, 1);
    session->layout()->addWidget(locationLine_);
    column->addWidget(session);

    // Plan: the presets, one group of radio rows.
    QWidget* plan = makeSection(Section::plan, &header);
    auto* group = new QWidget; // the rows' parent: one auto-exclusive group
    group->setObjectName(QStringLiteral("sidebar-preset-group"));
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>()) {
        auto* row = new PresetRow(preset, false, group);
        row->setObjectName(QStringLiteral("sidebar-preset-") + rawValue(preset));
        rows->addWidget(row);
        presetRows_.insert(preset, row);
        connect(row, &PresetRow::clicked, this, [this, preset] { selectPreset(preset); });
    }
    plan->layout()->addWidget(group);
    column->addWidget(plan);
    // Takes the spare height, which pushes the footer to the bottom of the pane.
    column->addStretch(1);

    // The last section: Settings.
    QWidget* footer = makeSection(Section::footer, nullptr);
    settings_ = new QToolButton;
    settings_->setObjectName(QStringLiteral("sidebar-settings"));
    settings_->setIcon(QIcon(new PaddedIconEngine(Symbols::icon(QStringLiteral("gearshape")), kIconPadding)));
    connect(settings_, &QToolButton::clicked, this, &SourceSidebar::openSettings);
    footer->layout()->addWidget(plainButtonLine(settings_));
    column->addWidget(footer);

    connect(&model_, &AppModel::itemsChanged, this, &SourceSidebar::refreshCounts);
    connect(&model_, &AppModel::derivedChanged, this, &SourceSidebar::refreshCounts);
    connect(&model_, &AppModel::presetChanged, this, &SourceSidebar::refreshPreset);
    // Needs every label and button above to exist, and also fills the counts through
    // refreshCounts(). That call shows and hides the section boxes, which by now have the page as
    // parent; a box shown without one would open as a window.
    retranslate();
    refreshPreset();
    fitIcons();
}

void SourceSidebar::fitIcons() {
    // As large as a preset row's symbol: a line of text.
    const int side = QFontMetrics(font()).height();
    // The width includes the padding, so the engine gets the full height for the symbol: a line
    // height of 17 gives 27 by 17, and side 17 again in paint(). The casts give the list a single
    // element type.
    for (QToolButton* button : {static_cast<QToolButton*>(photos_), static_cast<QToolButton*>(files_), settings_})
        button->setIconSize(QSize(side + kIconPadding, side));
}

QWidget* SourceSidebar::makeSection(Section section, QLabel** header) {
    auto* box = new QWidget;
    // The name carries the enum's number, "sidebar-section-0" for add, so reordering Section
    // renames the boxes.
    box->setObjectName(QStringLiteral("sidebar-section-") + QString::number(int(section)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    if (header) {
        *header = plainLabel(QString());
        (*header)->setContentsMargins(8, 0, 8, 2);
        Theme::setTextStyle(*header, TextStyle::caption, QFont::DemiBold);
        Theme::setForeground(*header, Theme::Color::secondary);
        layout->addWidget(*header);
        // Only sections with a header are entered; looking up the footer here gives null.
        headers_.insert(section, *header);
    }
    sections_.insert(section, box);
    return box;
}

void SourceSidebar::selectPreset(KelvoPlan::Preset preset) { model_.setPreset(preset); }

void SourceSidebar::openSettings() {
    if (model_.route() != AppModel::Route::settings)
        model_.setRoute(AppModel::Route::settings);
}

void SourceSidebar::retranslate() {
    headers_.value(Section::add)->setText(text("ui.sidebar.section.add", "Add"));
    headers_.value(Section::session)->setText(text("ui.sidebar.section.session", "This session"));
    headers_.value(Section::plan)->setText(text("ui.sidebar.section.plan", "Plan"));
    photos_->setLabel(text("ui.sidebar.photoLibrary", "Pictures"));
    files_->setLabel(text("ui.sidebar.files", "Files…"));
    fileCountTitle_->setText(text("ui.sidebar.fileCount", "Files"));
    fieldCountTitle_->setText(text("ui.sidebar.fieldCount", "Metadata fields"));
    const QString settings = text("ui.settings.title", "Settings");
    settings_->setText(settings);
    settings_->setAccessibleName(settings);
    setPlainToolTip(settings_, settings);
    // The numbers' format and the location sentence depend on the language too, so they are
    // written again.
    refreshCounts();
}

void SourceSidebar::refreshCounts() {
    const QList<Section> shown = sections(!model_.items().isEmpty());
    for (auto it = sections_.constBegin(); it != sections_.constEnd(); ++it)
        it.value()->setVisible(shown.contains(it.key()));
    // Without items the session box is hidden, and its labels keep their old values until a
    // refresh that finds items.
    if (!shown.contains(Section::session))
        return;
    const qint64 fields = model_.removableFieldCount();
    const qint64 located = model_.locatedItemCount();
    fileCount_->setText(Formatting::integer(model_.items().size()));
    fieldCount_->setText(Formatting::integer(fields));
    // At zero the line is hidden, so its sentence is never seen with a count of 0.
    locationLine_->setVisible(located > 0);
    locationText_->setText(locationText(located));
}

void SourceSidebar::refreshPreset() {
    // Visits every row, so the one marked before is cleared in the same pass; the hash's order
    // doesn't matter.
    for (auto it = presetRows_.constBegin(); it != presetRows_.constEnd(); ++it)
        it.value()->setSelected(it.key() == model_.preset());
}

void SourceSidebar::changeEvent(QEvent* event) {
    // A locale change alone can alter how the counts are written, so it is handled like a change
    // of language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    if (event->type() == QEvent::FontChange)
        fitIcons();
    QScrollArea::changeEvent(event);
}

} // namespace moltra
