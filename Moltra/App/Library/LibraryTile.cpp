/*
 * Draws one gallery tile and words what it says, both on screen and to assistive technology. The
 * view sets a column width, and tileSizeHint turns it into the size the grid is built from. paint
 * then maps the index back to its row in the shared list, draws the picture with its marks, and
 * takes the name and caption from textBoxes. Sizing and placing use the same spacings and
 * lineHeight, so a change to one has to be matched in the other. The static text functions need
 * only the item or its snapshot, so other code can use them without a tile.
 */
#include "Moltra/App/Library/LibraryTile.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/NameLines.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/TextLine.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace moltra {
namespace {

constexpr int kPartSpacing = 5;
// Both the limit given when a name is broken into lines and the room tileSizeHint reserves, so the
// two cannot drift apart.
constexpr int kNameLines = 2;
constexpr qreal kInspectedBorder = 2.5;
constexpr int kCheckPadding = 5;
constexpr int kMarkPadding = 4;

// Protected fields do not count, so a snapshot that holds nothing else gives 0, which the caption
// shows as "clean".
qint64 unprotectedFieldCount(const MetadataSnapshot& snapshot) {
    return std::count_if(snapshot.fields.begin(), snapshot.fields.end(),
                         [](const MetadataField& field) { return !field.isProtected; });
}

// The height of every name and caption line: a line of the caption font's low letters and the
// characters every name and shortened line holds (the isolates around it, "…"), which may come from
// a fallback font with a taller line. A name in a script of a taller font still has its ink placed
// inside (TextLine). Kept for the last font asked: tiles ask on every paint.
int lineHeight() {
    static QFont font;
    static int height = 0;
    const QFont now = Theme::font(TextStyle::caption2);
    // Zero stands for "not measured yet"; after that only a different caption font causes a new
    // measurement. The statics have no lock, so this belongs on the GUI thread.
    if (height == 0 || now != font) {
        font = now;
        height = TextLine::height(displayText(QStringLiteral("_gjpqy\u2026")), font);
    }
    return height;
}

// The movie mark of ItemThumbnail: "video.fill" in white on a black disc at half opacity.
void paintMovieMark(QPainter& painter, const QPoint& topLeft, qreal ratio) {
    const int side = lineHeight();
    // The disc is the symbol plus padding on both sides: with a line of 14 it is 14 + 2 * 4 = 22
    // wide.
    const QRect disc(topLeft, QSize(side + 2 * kMarkPadding, side + 2 * kMarkPadding));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(disc);
    painter.drawPixmap(disc.topLeft() + QPoint(kMarkPadding, kMarkPadding),
                       Symbols::pixmap(QStringLiteral("video.fill"), side, Qt::white, ratio));
}

// The selection mark: a white check on a disc of the accent colour.
void paintCheck(QPainter& painter, const QPoint& topLeft, const QPalette& palette, qreal ratio) {
    const int side = QFontMetrics(Theme::font(TextStyle::callout)).height();
    const QRect disc(topLeft, QSize(side, side));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Theme::accentFill(palette));
    // Pulled in by half the 1.5 pen, since a stroke is centred on its path and would otherwise
    // spill over the disc's box.
    painter.drawEllipse(QRectF(disc).adjusted(0.75, 0.75, -0.75, -0.75));
    const int check = qRound(side * 0.6);
    // QRect::center rounds down, and the extra pixel makes up for it. With a side of 20 the check
    // is 12 and the centre 9, so it starts at 9 - 6 + 1 = 4 and leaves 4 pixels on either side.
    painter.drawPixmap(disc.center() - QPoint(check / 2, check / 2) + QPoint(1, 1),
                       Symbols::pixmap(QStringLiteral("checkmark"), check, Qt::white, ratio));
}

} // namespace

// `rows` is the shared list itself, not the proxy the view shows, so an index from the view has to
// be mapped to its source before its row means anything here.
LibraryTile::LibraryTile(AppModel& model, const MediaItemListModel* rows, int tileSize, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), rows_(rows), tileSize_(tileSize) {}

QSize LibraryTile::tileSizeHint() const {
    // Picture, gap, two name lines, gap, caption: with a tile size of 120 and a line of 14 that is
    // 120 + 5 + 28 + 5 + 14 = 172, before the focus margins. The room for the second name line is
    // kept even when a name needs one.
    const int height = tileSize_ + kPartSpacing + kNameLines * lineHeight() + kPartSpacing + lineHeight();
    return {qMax(tileSize_, columnWidth_), height + 2 * focusMargin};
}

// The same size whatever the index, as the view's uniform item sizes require.
QSize LibraryTile::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return tileSizeHint(); }

void LibraryTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view's index belongs to its proxy, whose row numbers are not promised to be the list's.
    // The loop goes through however many proxies are stacked and ends at once on an invalid index,
    // which has no model.
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    if (!source.isValid())
        return;
    const std::shared_ptr<MediaItem>& item = rows_->itemAt(source.row());
    const bool selected = option.state & QStyle::State_Selected;
    const bool inspected = model_.inspectedItemID() == item->id();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QPalette& palette = option.palette;

    // Under the tile's parts: some styles fill the frame.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        if (option.widget)
            focus.initFrom(option.widget);
        focus.rect = option.rect;
        // Some styles leave the frame out unless the focus change is marked as coming from the
        // keyboard, and a tile can also get focus from a click.
        focus.state = option.state | QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = palette.color(QPalette::Base);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Centred across the tile; the + 1 offsets center() rounding down. In a tile 128 wide starting
    // at 0, the centre is 63 and the picture starts at 63 - 60 + 1 = 4, leaving 4 pixels on each
    // side. textBoxes repeats this sum for the name, so change both together.
    const QRect picture(option.rect.center().x() - tileSize_ / 2 + 1, option.rect.top() + focusMargin, tileSize_,
                        tileSize_);

    // The picture block, as ItemThumbnail draws it.
    const ItemThumbnail::Layers layers = ItemThumbnail::layers(*item);
    ItemThumbnail::paintPicture(*painter, picture, layers.picture, rows_->thumbnail(source.row(), tileSize_, ratio),
                                palette);
    if (layers.movieMark)
        paintMovieMark(*painter, picture.topLeft() + QPoint(kMarkPadding, kMarkPadding), ratio);
    if (layers.risk) {
        const CapsuleLabel::Look look = RiskBadge::look(*layers.risk, true);
        const QFont font = Theme::font(look.style, look.weight);
        const QSize size = CapsuleLabel::sizeFor(look, font);
        const int inset = 5;
        // QRect::right() and bottom() name the last pixel inside, hence the + 1. If the picture
        // ends at pixel 123, a capsule 40 wide starts at 124 - 5 - 40 = 79 and leaves 5 pixels
        // free.
        CapsuleLabel::paint(*painter,
                            QRect(picture.right() + 1 - inset - size.width(),
                                  picture.bottom() + 1 - inset - size.height(), size.width(), size.height()),
                            look, font, palette, true, ratio);
    }
    if (selected)
        paintCheck(*painter, picture.topLeft() + QPoint(kCheckPadding, kCheckPadding), palette, ratio);
    if (inspected) {
        // Half the pen's width, 1.25, keeps the whole stroke inside the picture; the radius
        // shrinks by the same amount so that the corners stay parallel to the picture's.
        const qreal inset = kInspectedBorder / 2;
        const qreal radius = ItemThumbnail::cornerRadius(tileSize_);
        painter->setPen(QPen(Theme::color(Theme::Color::accent, palette), kInspectedBorder));
        // On a selected tile the brush is still the check's accent fill, which would cover the
        // picture.
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(picture).adjusted(inset, inset, -inset, -inset), radius - inset,
                                 radius - inset);
    }

    // The name and the caption.
    painter->setFont(Theme::font(TextStyle::caption2));
    for (const TextBox& text : textBoxes(option.rect, *item)) {
        painter->setPen(text.color ? Theme::color(*text.color, palette) : palette.color(QPalette::Text));
        TextLine::draw(*painter, text.box, Qt::AlignHCenter, text.text);
    }

    painter->restore();
}

// With a tile size of 120 and a line of 14, the name starts 125 below the focus margin. The
// caption follows at 144 after one name line or at 158 after two, where it ends at the 172 that
// tileSizeHint reserves. The name keeps to the picture's width, while the caption may use the
// whole column. A box without a colour is drawn in the palette's text colour.
QList<LibraryTile::TextBox> LibraryTile::textBoxes(const QRect& tileRect, const MediaItem& item) const {
    const QFont font = Theme::font(TextStyle::caption2);
    const int line = lineHeight();
    const int left = tileRect.center().x() - tileSize_ / 2 + 1;
    int y = tileRect.top() + focusMargin + tileSize_ + kPartSpacing;
    QList<TextBox> boxes;
    for (const QString& text : nameLines(moltra::displayText(item.displayName()), font, tileSize_)) {
        boxes.append({text, QRect(left, y, tileSize_, line), std::nullopt});
        y += line;
    }
    // The caption follows the name's lines; the tile keeps room for two.
    const QRect caption(tileRect.left(), y + kPartSpacing, tileRect.width(), line);
    const Caption shown = captionOf(item);
    boxes.append({QFontMetrics(font).elidedText(shown.text, Qt::ElideRight, caption.width()), caption, shown.color});
    return boxes;
}

// The pointer is borrowed: it is good only while something still holds the item, so don't keep it
// across changes to the list. An invalid index gives null.
const MediaItem* LibraryTile::itemAt(const QModelIndex& index) const {
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    return source.isValid() ? rows_->itemAt(source.row()).get() : nullptr;
}

// --- Texts ----------------------------------------------------------------------------------------

QStringList LibraryTile::nameLines(const QString& name, const QFont& font, int width) {
    // Qualified because the member of the same name hides the free function.
    return moltra::nameLines(name, QFontMetricsF(font), width, kNameLines);
}

// captionOf calls this only with a snapshot in hand and words the other states itself. Zero is
// tested before the coordinate, so "located" appears only beside a count, as in "3 fields ·
// located".
QString LibraryTile::caption(const std::optional<MetadataSnapshot>& snapshot) {
    if (!snapshot)
        return QStringLiteral(" ");
    const qint64 count = unprotectedFieldCount(*snapshot);
    if (count == 0)
        return L10n::text(QStringLiteral("ui.library.tile.clean"), QStringLiteral("clean"));
    if (snapshot->coordinate)
        return L10n::plural(QStringLiteral("ui.library.tile.located"), QStringLiteral("%lld field \u00B7 located"),
                            QStringLiteral("%lld fields \u00B7 located"), count);
    return L10n::plural(QStringLiteral("ui.library.tile.fields"), QStringLiteral("%lld field"),
                        QStringLiteral("%lld fields"), count);
}

namespace {

// A snapshot outweighs a failed load state: an item that has one still shows its fields.
bool readingFailed(const MediaItem& item) {
    return !item.snapshot() && item.loadState().kind == MediaItem::LoadState::Kind::failed;
}

} // namespace

// Whatever has neither a snapshot nor a failure reads as "Reading…", including an item whose
// loading has not begun.
LibraryTile::Caption LibraryTile::captionOf(const MediaItem& item) {
    if (item.snapshot())
        return {caption(item.snapshot()), Theme::Color::secondary};
    if (readingFailed(item))
        return {title(KelvoOutcome::Status::failed({})), Theme::Color::red};
    return {L10n::text(QStringLiteral("ui.mac.reading"), QStringLiteral("Reading\u2026")), Theme::Color::secondary};
}

QString LibraryTile::accessibilityText(const MediaItem& item) {
    const QString name = moltra::displayText(item.displayName());
    const std::optional<MetadataSnapshot>& snapshot = item.snapshot();
    if (readingFailed(item))
        return L10n::format(QStringLiteral("ui.library.a11y.failed"), QStringLiteral("%@, failed"), {name});
    if (!snapshot)
        return L10n::format(QStringLiteral("ui.library.a11y.reading"), QStringLiteral("%@, reading"), {name});
    // The count picks the singular or plural form, while the list fills the placeholders in order,
    // name first. Unlike the caption, zero has no wording of its own here.
    const qint64 count = unprotectedFieldCount(*snapshot);
    if (snapshot->coordinate)
        return L10n::plural(
            QStringLiteral("ui.library.a11y.located"), QStringLiteral("%@, %lld metadata field, includes location"),
            QStringLiteral("%@, %lld metadata fields, includes location"), count, {name, Formatting::integer(count)});
    return L10n::plural(QStringLiteral("ui.library.a11y.fields"), QStringLiteral("%@, %lld metadata field"),
                        QStringLiteral("%@, %lld metadata fields"), count, {name, Formatting::integer(count)});
}

// The caption only says that reading failed; the reason is given here, ahead of the key hint.
QString LibraryTile::accessibleDescription(const MediaItem& item) {
    if (readingFailed(item))
        return moltra::displayText(item.loadState().message) + u' ' + keyboardHint();
    return keyboardHint();
}

// The keys named are those LibraryGridView::keyPressEvent handles, so the two must change
// together.
QString LibraryTile::keyboardHint() {
    return L10n::text(
        QStringLiteral("ui.library.keyboardHint"),
        QStringLiteral(
            "Activate to inspect. Press Space to select or deselect, Return to inspect, and the Menu key for more."));
}

// Names what choosing the action will do, not the present state: a selected item offers
// "Deselect".
QString LibraryTile::selectionActionTitle(bool selected) {
    return selected ? L10n::text(QStringLiteral("ui.library.deselect"), QStringLiteral("Deselect"))
                    : L10n::text(QStringLiteral("ui.library.select"), QStringLiteral("Select"));
}

} // namespace moltra
