// Screen states of the shared components: every component in each of its cases.

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/App/Components/ElidedLabel.h"
#include "Moltra/App/Components/EmptyStateView.h"
#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Components/VerificationBadge.h"
#include "Moltra/App/Components/WrappingCheckBox.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Screens/ScreenStates.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace moltra::screens {
namespace {

// Takes a layout that is already filled: setLayout() makes the widget its owner and the parent of
// the widgets added to it, so builders can create those without a parent. The margins are set here
// so that every page made this way has the same border.
QWidget* page(QLayout* layout) {
    auto* widget = new QWidget;
    widget->setLayout(layout);
    layout->setContentsMargins(16, 16, 16, 16);
    return widget;
}

// A small, secondary label for naming a sample, so that it does not compete with the component
// beside it.
QLabel* caption(const QString& text) {
    QLabel* label = plainLabel(text);
    Theme::setTextStyle(label, TextStyle::caption);
    Theme::setForeground(label, Theme::Color::secondary);
    return label;
}

// One row for each risk, with the two forms of the badge side by side, made by passing false and
// then true. Left alignment keeps a badge at its own width instead of stretching it over the
// column.
QWidget* riskBadges() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Indexed by the raw value of the risk, so the order must follow the enum's values from 0 to
    // 3. A new risk needs a name here, or the lookup below would read past the end.
    const char* names[] = {"none", "low", "medium", "high"};
    for (PrivacyRisk risk : allCases<PrivacyRisk>()) {
        auto* full = new RiskBadge(risk, false);
        // Only the badge in the first column gets a name; the registration at the end of the file
        // refers to "risk-badge-high".
        full->setObjectName(QStringLiteral("risk-badge-%1").arg(QLatin1StringView(names[rawValue(risk)])));
        grid->addWidget(full, row, 0, Qt::AlignLeft);
        grid->addWidget(new RiskBadge(risk, true), row, 1, Qt::AlignLeft);
        ++row;
    }
    return page(grid);
}

QWidget* losslessBadges() {
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // Goes through allCases, so a capability added to it shows up here without a change.
    for (RemovalCapability capability : allCases<RemovalCapability>())
        column->addWidget(new LosslessBadge(capability), 0, Qt::AlignLeft);
    return page(column);
}

// Lets the constants below be written as plain lists of checks: the inner QList is built from the
// list and becomes the report's checks.
VerificationReport report(std::initializer_list<VerificationReport::Check> checks) { return {QList(checks)}; }

// The report is taken by value, so the shared constants stay untouched when it is moved on to the
// badge. The stretch below the badge takes up spare height and keeps the badge at the top.
QWidget* verification(VerificationReport checks, bool expanded) {
    auto* column = new QVBoxLayout;
    column->addWidget(new VerificationBadge(std::move(checks), expanded));
    column->addStretch(1);
    return page(column);
}

// Every check passes, so this is the report for the passed states, both folded and expanded.
const VerificationReport kPassed = report({
    {QStringLiteral("Image decodes"), true, QStringLiteral("The output opens as a valid 4032 × 3024 image.")},
    {QStringLiteral("Pixels identical"), true,
     QStringLiteral("Every pixel hashes the same as the original (SHA-256).")},
    {QStringLiteral("Metadata removed"), true, QStringLiteral("None of the 12 targeted fields remain in the output.")},
});

// The failed check stands between two that pass. Its detail carries tags that a label reading rich
// text would turn into bold type and an image, and it is long enough to wrap in the 380 wide
// state.
const VerificationReport kOneFailed = report({
    {QStringLiteral("Image decodes"), true, QStringLiteral("The output opens as a valid 4032 × 3024 image.")},
    {QStringLiteral("Metadata removed"), false,
     QStringLiteral("2 targeted fields are still present: GPS Latitude, Artist <b>x</b><img src=\"photo.png\">. The "
                    "detail wraps onto as many lines as it needs rather than being cut.")},
    {QStringLiteral("System parser agrees"), true, QStringLiteral("The system's reader sees no GPS data.")},
});

// Draws a picture in code, so the states need no image file. It is wider than it is high, 512 by
// 384, which shows how a thumbnail fits an image that is not square.
QImage sampleThumbnail() {
    QImage image(512, 384, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 384);
    sky.setColorAt(0, QColor(0x4f, 0x8f, 0xd8));
    sky.setColorAt(1, QColor(0xf2, 0xc1, 0x8d));
    // Has to cover the whole image, as a new QImage starts with undefined pixels.
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0x2f, 0x5d, 0x3a));
    painter.setPen(Qt::NoPen);
    // The centre lies below the bottom edge, at 420 of 384, with a vertical radius of 150. The
    // hill's top is therefore at 270 and only its upper part shows.
    painter.drawEllipse(QPoint(140, 420), 260, 150);
    painter.setBrush(QColor(0xff, 0xe0, 0x7a));
    painter.drawEllipse(QPoint(380, 110), 40, 40);
    return image;
}

// A single field is enough, as these samples vary only in the category of what was found.
MetadataSnapshot snapshotWith(MetadataCategory category) {
    MetadataSnapshot snapshot;
    MetadataField field;
    field.identifier = QStringLiteral("test.field");
    field.category = category;
    snapshot.fields.append(field);
    return snapshot;
}

// Describes one sample item. Its snapshot can be in three states: absent, when there is no
// category and emptySnapshot is false; present with one field of the category; or present without
// fields, which stands for a file read and found clean.
struct ThumbnailCase {
    const char* caption;
    ContainerKind kind;
    bool thumbnail;
    MediaItem::LoadState state;
    std::optional<MetadataCategory> snapshotCategory; // a snapshot with one field of it
    bool emptySnapshot = false;
};

// Builds the same samples for both registered sizes, 96 and 48, one sample to a column with its
// caption below.
QWidget* thumbnails(int side) {
    const ThumbnailCase cases[] = {
        {"ready", ContainerKind::jpeg, true, MediaItem::LoadState::ready(), MetadataCategory::location},
        {"loading, thumbnail", ContainerKind::jpeg, true, MediaItem::LoadState::loading(), std::nullopt},
        {"loading", ContainerKind::png, false, MediaItem::LoadState::loading(), std::nullopt},
        {"failed", ContainerKind::unknown, false, MediaItem::LoadState::failed(QStringLiteral("x")), std::nullopt},
        {"movie", ContainerKind::quickTime, false, MediaItem::LoadState::idle(), std::nullopt},
        {"movie, read", ContainerKind::quickTime, false, MediaItem::LoadState::ready(), MetadataCategory::device},
        {"movie, frame", ContainerKind::quickTime, true, MediaItem::LoadState::ready(), MetadataCategory::software},
        {"clean", ContainerKind::png, true, MediaItem::LoadState::ready(), std::nullopt, true},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    int column = 0;
    for (const ThumbnailCase& c : cases) {
        // The URL and name are the same for all samples; what differs is set on the item by hand
        // below, so no pipeline has to bring it into that state.
        auto item = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))),
                                                QStringLiteral("a.jpg"));
        item->setKind(c.kind);
        if (c.thumbnail)
            item->setThumbnail(sampleThumbnail());
        item->setLoadState(c.state);
        // A category takes precedence over emptySnapshot. With neither, setSnapshot() is not
        // called, which keeps "not read yet" apart from "read and clean".
        if (c.snapshotCategory)
            item->setSnapshot(snapshotWith(*c.snapshotCategory));
        else if (c.emptySnapshot)
            item->setSnapshot(MetadataSnapshot());
        // Created after the item has its final state, so the first picture is already the one
        // wanted.
        auto* thumbnail = new ItemThumbnail(item, side);
        // Numbered by column, so reordering the cases changes which one "thumbnail-0" refers to;
        // at present it is the ready photo.
        thumbnail->setObjectName(QStringLiteral("thumbnail-%1").arg(column));
        grid->addWidget(thumbnail, 0, column, Qt::AlignHCenter);
        grid->addWidget(caption(QString::fromUtf8(c.caption)), 1, column, Qt::AlignHCenter);
        ++column;
    }
    return page(grid);
}

QWidget* emptyState(bool withAction) {
    // The action does nothing: the state is only looked at, but passing one with a title gives the
    // variant with a button.
    if (withAction)
        return new EmptyStateView(
            QStringLiteral("Drop files here"),
            QStringLiteral("Drag photos or videos onto this window. Moltra removes location, "
                           "camera and identity data without touching a single pixel."),
            QStringLiteral("square.and.arrow.down"), [] {}, QStringLiteral("Add Files…"));
    // The tags are part of the search text, so the picture shows whether the message treats what
    // was typed as markup.
    return new EmptyStateView(QStringLiteral("No matches"), QStringLiteral("No metadata field matches “<b>x</b>”."),
                              QStringLiteral("magnifyingglass"));
}

// Registered at two sizes, 520 and 200 wide, to show the same three widgets with room to spare and
// without it. The stretch keeps the row at the top, so that extra height does not go to it.
QWidget* fitRow() {
    auto* row = new FitRow;
    row->setObjectName(QStringLiteral("fit-row"));
    row->addWidget(new RiskBadge(PrivacyRisk::high, false));
    row->addWidget(new LosslessBadge(RemovalCapability::lossless));
    QLabel* size = plainLabel(QStringLiteral("2.4 MB · 4032 × 3024"));
    Theme::setNumberFont(size);
    row->addWidget(size);
    auto* column = new QVBoxLayout;
    column->addWidget(row);
    column->addStretch(1);
    return page(column);
}

QWidget* symbols() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    const QStringList names = Symbols::names();
    // Rounds up, so that three columns hold every name: 10 names give 4 rows. With no names this
    // is 0, but then the loop that divides by it does not run.
    const int rows = int((names.size() + 2) / 3);
    for (int i = 0; i < names.size(); ++i) {
        auto* symbol = new SymbolView(names[i], Theme::Color::secondary, TextStyle::title3);
        symbol->setFixedColor(QApplication::palette().color(QPalette::WindowText));
        // Fills downwards first, with two grid columns for each symbol and its caption. With 4
        // rows, index 5 goes to row 1 and grid columns 2 and 3.
        grid->addWidget(symbol, i % rows, (i / rows) * 2);
        grid->addWidget(caption(QStringLiteral("%1 (%2)").arg(names[i], Symbols::iconName(names[i]))), i % rows,
                        (i / rows) * 2 + 1);
    }
    return page(grid);
}

// Three lists side by side, each in its own pair of grid columns: categories in 0 and 1, presets
// in 2 and 3, statuses in 4 and 5. The row count starts again at 0 for each list.
QWidget* sharedMarks() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (MetadataCategory category : metadataCategoryDisplayOrder()) {
        grid->addWidget(new SymbolView(categorySymbol(category), categoryColor(category), TextStyle::callout), row, 0);
        // The row moves on only here, in the second call, so the symbol and its title share a row.
        grid->addWidget(plainLabel(title(category)), row++, 1);
    }
    row = 0;
    for (KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>()) {
        grid->addWidget(new SymbolView(presetSymbol(preset), Theme::Color::accent, TextStyle::callout), row, 2);
        grid->addWidget(plainLabel(title(preset)), row++, 3);
    }
    row = 0;
    using Kind = KelvoOutcome::Status::Kind;
    // Unlike the category colours, which come from categoryColor(), these are written out by hand,
    // so a change of a status colour elsewhere does not reach this page.
    const std::pair<Kind, Theme::Color> statuses[] = {{Kind::skipped, Theme::Color::orange},
                                                      {Kind::failed, Theme::Color::red},
                                                      {Kind::cleaned, Theme::Color::green},
                                                      {Kind::nothingToRemove, Theme::Color::green},
                                                      {Kind::cancelled, Theme::Color::secondary}};
    for (const auto& [kind, color] : statuses) {
        grid->addWidget(new SymbolView(statusSymbol(kind), color, TextStyle::callout), row, 4);
        // The status is put together from its kind with an empty second part, as the title is
        // wanted for the kind alone.
        grid->addWidget(plainLabel(title(KelvoOutcome::Status{kind, {}})), row++, 5);
    }
    // An empty column after the last takes up the spare width, so the three lists stay together on
    // the left.
    grid->setColumnStretch(6, 1);
    return page(grid);
}

// One card for each tint, with the symbol and the text in the same colour as the frame, so that
// contrast can be judged for each.
QWidget* cards() {
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    const std::pair<const char*, Theme::Color> tints[] = {
        {"red: Identifying", Theme::Color::red},       {"orange: Revealing", Theme::Color::orange},
        {"lowRisk: Minor", Theme::Color::lowRisk},     {"green: Verified", Theme::Color::green},
        {"secondary: Clean", Theme::Color::secondary}, {"systemBlue: a warning note", Theme::Color::systemBlue},
    };
    for (const auto& [text, tint] : tints) {
        auto* card = new CardFrame(tint);
        // Given the card as parent, the layout installs itself on it, so widgets added here become
        // the card's children.
        auto* inner = new QHBoxLayout(card);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(10);
        inner->addWidget(new SymbolView(QStringLiteral("info.circle.fill"), tint, TextStyle::callout));
        QLabel* label = plainLabel(QString::fromUtf8(text));
        Theme::setForeground(label, tint);
        // The stretch gives the label all the width the symbol leaves.
        inner->addWidget(label, 1);
        column->addWidget(card);
    }
    return page(column);
}

// Shows three things in one column: each text style in its own size, the number font, and the
// foreground colours as text on the window's background.
QWidget* textStyles() {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const std::pair<const char*, TextStyle> styles[] = {
        {"largeTitle", TextStyle::largeTitle},   {"title2", TextStyle::title2},   {"title3", TextStyle::title3},
        {"headline", TextStyle::headline},       {"body", TextStyle::body},       {"callout", TextStyle::callout},
        {"subheadline", TextStyle::subheadline}, {"caption", TextStyle::caption}, {"caption2", TextStyle::caption2},
    };
    for (const auto& [name, style] : styles) {
        QLabel* label = plainLabel(QStringLiteral("%1 — The quick brown fox").arg(QString::fromLatin1(name)));
        Theme::setTextStyle(label, style);
        column->addWidget(label);
    }
    // Holds digits, separators, a middle dot and a true minus sign, so a character the number font
    // lacks would stand out.
    QLabel* number = plainLabel(QStringLiteral("numberFont — 1,234,567 · 51.500733, −0.124625"));
    Theme::setNumberFont(number);
    column->addWidget(number);
    // The first element names std::pair and so fixes the type of the list; the others are plain
    // braces converted to it. The names decay to const char*, so their different lengths do not
    // matter.
    for (const auto& [name, color] : {std::pair{"red", Theme::Color::red},
                                      {"orange", Theme::Color::orange},
                                      {"green", Theme::Color::green},
                                      {"lowRisk", Theme::Color::lowRisk},
                                      {"secondary", Theme::Color::secondary}}) {
        QLabel* label = plainLabel(QStringLiteral("%1 text on the window").arg(QString::fromLatin1(name)));
        Theme::setForeground(label, color);
        column->addWidget(label);
    }
    return page(column);
}

// Names that could upset a label: a direction override, a line break, right-to-left scripts and
// markup. The override makes the text after it run backwards, so "gpj.png" would read as "gnp.jpg"
// and a PNG would pass for a JPEG.
QWidget* fileNames() {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    const QString names[] = {
        QStringLiteral("photo\u202Egpj.png"),
        QStringLiteral("two\nlines.jpg"),
        QStringLiteral("תמונה מהחופשה.jpg"),
        QStringLiteral("صورة العائلة.heic"),
        QStringLiteral("<b>bold</b> <img src=\"photo.png\">.jpg"),
    };
    for (const QString& name : names) {
        // The suffix is added after displayText() has handled the name, so the picture also shows
        // whether a right-to-left name disturbs the text that follows it.
        QLabel* label = plainLabel(displayText(name) + QStringLiteral(" (cleaned)"));
        column->addWidget(label);
    }
    auto* elided =
        new ElidedLabel(displayText(QStringLiteral("IMG_20240412_183055_a_very_long_holiday_name_0412.jpg")));
    elided->setObjectName(QStringLiteral("elided-name"));
    // The limit is what forces the long name to be shortened; without it the column could grow to
    // fit the name.
    elided->setMaximumWidth(220);
    column->addWidget(elided);
    return page(column);
}

// Sentences in a narrow column: the box beside the first line, the keyboard's focus frame around
// every line of the checked one, and the same mirrored for a right-to-left language.
QWidget* wrappingCheckBoxes() {
    auto* column = new QVBoxLayout;
    const QString sentence = QStringLiteral("Allow re-encoding when there is no lossless option");
    column->addWidget(new WrappingCheckBox(sentence));
    // Kept in a variable because the focus can be given only once the page is shown, in the timer
    // below.
    auto* focused = new WrappingCheckBox(QStringLiteral("I understand these originals will be overwritten"));
    focused->setObjectName(QStringLiteral("wrapping-check-box-focused"));
    focused->setChecked(true);
    column->addWidget(focused);
    auto* mirrored = new WrappingCheckBox(sentence);
    // Set on this box alone, so the page shows both directions at once, with the same sentence as
    // the first box for comparison.
    mirrored->setLayoutDirection(Qt::RightToLeft);
    column->addWidget(mirrored);
    column->addStretch(1);
    QWidget* widget = page(column);
    // Once shown, as the keyboard would give it.
    QTimer::singleShot(0, widget, [widget, focused] {
        // The window has to be active first, as a widget has the keyboard focus only in an active
        // window.
        widget->activateWindow();
        // Styles may draw the focus frame only after keyboard use, which this attribute records.
        // It belongs to a top-level window, so the page must be shown as one.
        widget->setAttribute(Qt::WA_KeyboardFocusChange);
        focused->setFocus(Qt::TabFocusReason);
    });
    return widget;
}

// Previews icons of the current theme by the names given in the environment variable, separated by
// spaces; repeated spaces add no empty entries. The grid is filled as in symbols().
QWidget* candidates() {
    auto* grid = new QGridLayout;
    // Must come before the first fromTheme() call, so that the lookups below use the theme it sets
    // up.
    Symbols::ensureIconTheme();
    const QStringList names = qEnvironmentVariable("MOLTRA_ICON_CANDIDATES").split(u' ', Qt::SkipEmptyParts);
    const int rows = int((names.size() + 2) / 3);
    for (int i = 0; i < names.size(); ++i) {
        auto* label = new QLabel;
        // A name the theme does not have gives a null icon and so an empty label, which leaves
        // just the caption in its place.
        label->setPixmap(QIcon::fromTheme(names[i]).pixmap(24));
        grid->addWidget(label, i % rows, (i / rows) * 2);
        grid->addWidget(caption(names[i]), i % rows, (i / rows) * 2 + 1);
    }
    return page(grid);
}

// The && stops registration when the variable is not set, so an ordinary run does not have this
// state. A variable that is set but empty still registers it, with an empty grid.
const bool candidatesRegistered = qEnvironmentVariableIsSet("MOLTRA_ICON_CANDIDATES")
                                  && registerStates({{QStringLiteral("candidates"), {}, candidates, {}}});

// Runs during static initialisation, so it passes functions and lambdas and no finished widgets,
// which would need a QApplication. The lambdas fix the arguments of builders that serve several
// states, such as verification() and thumbnails(), and read the report constants only when called.
const bool registered = registerStates({
    {QStringLiteral("risk-badges"), {}, riskBadges, {QStringLiteral("risk-badge-high")}},
    {QStringLiteral("lossless-badges"), {}, losslessBadges, {}},
    {QStringLiteral("verification-badge-passed"),
     {380, 0},
     [] { return verification(kPassed, false); },
     {QStringLiteral("verification-badge-summary")}},
    {QStringLiteral("verification-badge-passed-expanded"),
     {380, 0},
     [] { return verification(kPassed, true); },
     {QStringLiteral("verification-checks")}},
    {QStringLiteral("verification-badge-failed-expanded"),
     {380, 0},
     [] { return verification(kOneFailed, true); },
     {QStringLiteral("verification-checks")}},
    {QStringLiteral("verification-badge-empty-expanded"), {380, 0}, [] { return verification({}, true); }, {}},
    {QStringLiteral("item-thumbnails"), {}, [] { return thumbnails(96); }, {QStringLiteral("thumbnail-0")}},
    {QStringLiteral("item-thumbnails-small"), {}, [] { return thumbnails(48); }, {QStringLiteral("thumbnail-0")}},
    {QStringLiteral("empty-state-with-action"),
     {640, 420},
     [] { return emptyState(true); },
     {QStringLiteral("empty-state-action")}},
    {QStringLiteral("empty-state-without-action"),
     {640, 420},
     [] { return emptyState(false); },
     {QStringLiteral("empty-state-title")}},
    {QStringLiteral("wrapping-check-boxes"),
     {240, 0},
     wrappingCheckBoxes,
     {QStringLiteral("wrapping-check-box-focused")}},
    {QStringLiteral("fit-row-wide"), {520, 120}, fitRow, {QStringLiteral("fit-row")}},
    {QStringLiteral("fit-row-narrow"), {200, 160}, fitRow, {QStringLiteral("fit-row")}},
    {QStringLiteral("symbols"), {}, symbols, {}},
    {QStringLiteral("shared-marks"), {}, sharedMarks, {}},
    {QStringLiteral("cards"), {360, 0}, cards, {}},
    {QStringLiteral("text-styles"), {}, textStyles, {}},
    {QStringLiteral("file-names"), {}, fileNames, {QStringLiteral("elided-name")}},
});

} // namespace
} // namespace moltra::screens
