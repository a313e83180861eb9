/*
 * Turns one row of an outcome list into words, rectangles and pixels. Small decision functions
 * choose the symbol, the metrics, the reason and whether there is a copy control; geometry()
 * places those pieces for a given width. sizeHint() and paint() both work from geometry(), so an
 * outcome is drawn at the height it reported as long as width, fonts and model data stay the same.
 * Section headers go around it: headerHeight() measures them and paint() draws them with the same
 * margins. estimatedHeight() is the cheap answer for rows not yet measured. All of them rely on
 * the fonts and line heights cached by refreshFonts(), which the constructor calls first.
 */
#include "Moltra/CleanFlow/OutcomeRow.h"

#include "Moltra/App/Components/NameLines.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>
#include <QtMath>
#include <climits>
#include <utility>

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;
using Row = OutcomeListModel::Row;
using RowKind = OutcomeListModel::RowKind;

// The symbol is centred in this column, so the text of every row starts 20 + 10 = 30 after the
// content's left edge, however large the symbol is.
constexpr int kSymbolWidth = 20;
constexpr int kGap = 10;    // symbol to text, text to the copy control
constexpr int kLineGap = 2; // name, metrics, reason
constexpr int kMetricGap = 6;
constexpr int kCopyIcon = 16;
// Progress rows: 2 of the row's own above and below, and half the 6 between two rows.
constexpr int kPlainPad = 5;
// Results rows stand on their section's panel, drawn as a form section draws one.
constexpr qreal kPanelRadius = 8;
constexpr int kPanelInset = 14;   // the panel's padding and the content's margin
constexpr int kPanelEdgePad = 12; // padding, margin and the row's own at the panel's ends
constexpr int kPanelInnerPad = 6; // half the 8 between rows and the row's own
constexpr int kSectionGap = 18;   // above a section's header
constexpr int kHeaderToPanel = 6;

// The space a row keeps above and below its content: at its panel's ends, between two rows.
std::pair<int, int> pads(const Row& row, bool detail) {
    // Without detail there are no panels, so a row's place in its section does not matter. With
    // detail, a row alone in its section gets 12 above and 12 below, one in the middle 6 and 6.
    if (!detail)
        return {kPlainPad, kPlainPad};
    return {row.firstInSection ? kPanelEdgePad : kPanelInnerPad, row.lastInSection ? kPanelEdgePad : kPanelInnerPad};
}

// Lays `text` out in lines `width` wide, between words or inside a word that does not fit.
void wrap(QTextLayout& layout, int width, Qt::LayoutDirection direction = Qt::LeftToRight) {
    // The measuring callers leave the direction at its default, since they read just the height;
    // paint() passes the real one so that the lines align to the correct side. Callers clamp the
    // width to at least 1.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // The width must be set before the height is read: it decides which text falls on the line and
    // where the next line begins. createLine() returns an invalid line once the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
}

// One line of text at the top of `rect`, its baseline one ascent of the font below it, leading
// or trailing by the direction. Drawn from the baseline rather than into the rectangle: the
// isolates around a name may come from a fallback font whose taller line would push the text
// down and cut it at the rectangle's bottom.
void drawLine(QPainter* painter, const QRect& rect, const QString& text, Qt::LayoutDirection direction) {
    const QFontMetrics metrics = painter->fontMetrics();
    // QRect::right() is the last pixel inside, hence the + 1. With a rectangle from 10, 100 wide,
    // and text 30 wide, x is 109 + 1 - 30 = 80 and the text ends at the edge, 110.
    const int x = direction == Qt::RightToLeft ? rect.right() + 1 - metrics.horizontalAdvance(text) : rect.left();
    painter->drawText(QPoint(x, rect.top() + metrics.ascent()), text);
}

} // namespace

// --- Decisions ------------------------------------------------------------------------------------

OutcomeRow::StatusMark OutcomeRow::statusSymbol(Kind status) {
    // There is no default label, so a compiler can warn when a new kind is not handled here.
    // Cancelled leaves the switch and takes the neutral colour below.
    switch (status) {
    case Kind::skipped:
        return {moltra::statusSymbol(status), Theme::Color::orange};
    case Kind::failed:
        return {moltra::statusSymbol(status), Theme::Color::red};
    case Kind::cleaned:
    case Kind::nothingToRemove:
        return {moltra::statusSymbol(status), Theme::Color::green};
    case Kind::cancelled:
        break;
    }
    return {moltra::statusSymbol(status), Theme::Color::secondary};
}

// The result is negative when the file grew: 5000 bytes before and 5200 after give -200. Callers
// must test the sign as well as the presence.
std::optional<qint64> OutcomeRow::savedBytes(const KelvoOutcome& outcome) {
    if (!outcome.before || !outcome.after)
        return std::nullopt;
    return outcome.before->byteCount - outcome.after->byteCount;
}

// The status comes first and is added unconditionally, so the list has at least one part;
// geometry() counts on that when it takes back the gap after the last stacked part. Each part
// carries the short text that is drawn and a fuller wording without the leading dot. A part
// without a colour is painted in the secondary one.
QList<OutcomeRow::MetricPart> OutcomeRow::metricParts(const KelvoOutcome& outcome) {
    const QString status = title(outcome.status);
    QList<MetricPart> parts{{status, status, std::nullopt}};
    if (const qint64 removed = outcome.removedFields.size(); removed > 0)
        parts.append({L10n::plural(QStringLiteral("ui.results.row.removed"), QStringLiteral("· %lld removed"),
                                   QStringLiteral("· %lld removed"), removed),
                      L10n::plural(QStringLiteral("ui.removedFieldCount"), QStringLiteral("Removed %lld field"),
                                   QStringLiteral("Removed %lld fields"), removed),
                      std::nullopt});
    // A file that kept its size or grew gets no part, so the minus sign in the text is never
    // followed by zero or a negative amount.
    if (const std::optional<qint64> saved = savedBytes(outcome); saved && *saved > 0) {
        const QString bytes = Formatting::byteCount(*saved);
        parts.append(
            {L10n::format(QStringLiteral("ui.results.row.saved"), QStringLiteral("· −%@"), {bytes}),
             L10n::format(QStringLiteral("ui.results.bytesRemoved"), QStringLiteral("%@ of metadata removed"), {bytes}),
             std::nullopt});
    }
    if (outcome.strategy == KelvoStrategy::reencode)
        parts.append({L10n::text(QStringLiteral("ui.results.row.reencoded"), QStringLiteral("· re-encoded")),
                      L10n::text(QStringLiteral("ui.results.reencoded.a11y"), QStringLiteral("Re-encoded")),
                      Theme::Color::orange});
    return parts;
}

// No value means no reason line at all. A skipped or failed outcome with an empty reason still
// returns a string, and reasonHeight() then keeps one line for it, as estimatedHeight() does.
std::optional<QString> OutcomeRow::reason(const KelvoOutcome& outcome, bool showsDetail) {
    if (!showsDetail || (outcome.status.kind != Kind::skipped && outcome.status.kind != Kind::failed))
        return std::nullopt;
    // Reasons name files: shown as the inspector shows them.
    return moltra::displayText(outcome.status.reason);
}

// geometry() and estimatedHeight() both ask here, so the estimate and the measured row agree on
// whether the control takes up space.
bool OutcomeRow::showsCopyButton(const KelvoOutcome& outcome, bool showsDetail) {
    return showsDetail && outcome.outputURL && outcome.outputURL->isValid() && !outcome.outputURL->isEmpty();
}

QString OutcomeRow::copyLabel(const QString& sourceName) {
    return L10n::format(QStringLiteral("ui.results.shareFile"), QStringLiteral("Copy cleaned file %@"),
                        {moltra::displayText(sourceName)});
}

// --- Drawing --------------------------------------------------------------------------------------

OutcomeRow::OutcomeRow(QObject* parent) : QStyledItemDelegate(parent) { refreshFonts(); }

// Run this again when the application's fonts change. Heights measured earlier were computed from
// the old line heights, so the rows have to be measured again afterwards too.
void OutcomeRow::refreshFonts() {
    const auto make = [](TextStyle style) {
        // The line height starts at 0 because it is derived from the font just stored beside it.
        Font font{Theme::font(style), 0};
        font.lineHeight = Theme::lineHeight(QFontMetrics(font.font));
        return font;
    };
    callout_ = make(TextStyle::callout);
    caption_ = make(TextStyle::caption);
    caption2_ = make(TextStyle::caption2);
    headline_ = make(TextStyle::headline);
    // A symbol as large as a line of the name, as a symbol set in its text.
    symbolSide_ = QFontMetrics(callout_.font).height();
}

// This just records the state for the next paint; the caller has to repaint the rows concerned.
// The persistent index follows its row when others are inserted above it.
void OutcomeRow::setHotCopy(const QPersistentModelIndex& index, bool pressed) {
    hotCopy_ = index;
    copyPressed_ = pressed;
}

// The width loses 14 on each side, as in paint(): a header 400 wide wraps at 372. If its single
// line is 16 high, the result is 18 + 16 + 6 = 40. A change to these margins must be made in both
// places.
int OutcomeRow::headerHeight(const QString& text, int width) const {
    QTextLayout layout(text, headline_.font);
    wrap(layout, std::max(1, width - 2 * kPanelInset));
    return kSectionGap + std::max(headline_.lineHeight, qCeil(layout.boundingRect().height())) + kHeaderToPanel;
}

// Must use the same font and wrapping as the reason in paint(), or the last lines would run past
// the row. The height is rounded up because a text layout measures in fractions.
int OutcomeRow::reasonHeight(const QString& text, int width) const {
    QTextLayout layout(text, caption2_.font);
    wrap(layout, std::max(1, width));
    return std::max(caption2_.lineHeight, qCeil(layout.boundingRect().height()));
}

// Only the left, top and width of `rect` count; the height is a result, returned in the Geometry.
// Everything is placed left to right first and mirrored at the end. When the model has no outcome
// at the index, the Geometry comes back as constructed.
OutcomeRow::Geometry OutcomeRow::geometry(const OutcomeListModel& model, int index, const QRect& rect,
                                          Qt::LayoutDirection direction) const {
    Geometry g;
    const Row row = model.rowAt(index);
    const KelvoOutcome* outcome = model.outcomeAt(index);
    if (!outcome)
        return g;
    const bool detail = model.showsDetail();
    const int inset = detail ? kPanelInset : 0;
    const auto [top, bottom] = pads(row, detail);
    // The bottom padding is left out here, since the content's height is not known yet; it is
    // added when g.height is set.
    const QRect content = rect.adjusted(inset, top, -inset, 0);
    const bool copy = showsCopyButton(*outcome, detail);

    // A symbol 16 high starts (20 - 16) / 2 = 2 into its column.
    g.symbol = QRect(content.left() + (kSymbolWidth - symbolSide_) / 2, content.top(), symbolSide_, symbolSide_);
    const int left = content.left() + kSymbolWidth + kGap;
    // This edge is exclusive, one past the last text pixel. In a detailed row 400 wide from 0
    // without a copy control, the text runs from 14 + 30 = 44 to 386, which is 342 wide.
    const int right = content.right() + 1 - (copy ? kGap + copySide : 0);
    const int width = std::max(1, right - left);

    g.nameLineHeight = callout_.lineHeight;
    // INT_MAX sets no practical limit on lines, so a long name makes the row taller instead of
    // being shortened.
    g.nameLines = nameLines(moltra::displayText(outcome->sourceName), QFontMetricsF(callout_.font), width, INT_MAX);
    g.name = QRect(left, content.top(), width, int(g.nameLines.size()) * g.nameLineHeight);

    // QRect::bottom() is the last pixel row inside, so + 1 gives the first free one.
    int y = g.name.bottom() + 1 + kLineGap;
    g.parts = metricParts(*outcome);
    const QFontMetrics metrics(caption_.font);
    QList<int> advances;
    int total = 0;
    for (const MetricPart& part : g.parts) {
        advances.append(metrics.horizontalAdvance(part.text));
        // The gap counts between parts, not before the first: parts of 50, 60 and 40 need 150 + 2
        // * 6 = 162.
        total += advances.last() + (advances.size() > 1 ? kMetricGap : 0);
    }
    // A row while the parts fit it, else one above the other.
    g.metricsInRow = total <= width;
    int x = left;
    // In a row x moves on and y stays; stacked, x stays at the left and y moves down by a line and
    // a gap.
    for (int advance : advances) {
        g.metrics.append(QRect(x, y, std::min(advance, right - x), caption_.lineHeight));
        if (g.metricsInRow) {
            x += advance + kMetricGap;
        } else {
            // Uses the clamped width, which is at least 1 even when the row is too narrow for
            // `right` to lie beyond `left`.
            g.metrics.last().setWidth(std::min(advance, width));
            y += caption_.lineHeight + kMetricGap;
        }
    }
    y += g.metricsInRow ? caption_.lineHeight : -kMetricGap;

    if (std::optional<QString> text = reason(*outcome, detail)) {
        y += kLineGap;
        g.reasonText = std::move(*text);
        g.reason = QRect(left, y, width, reasonHeight(g.reasonText, width));
        y = g.reason.bottom() + 1;
    }
    if (copy)
        g.copy = QRect(content.right() + 1 - copySide, content.top(), copySide, copySide);

    // The symbol or the copy control can be taller than the text beside it, so the tallest of the
    // three sets the height.
    const int contentHeight = std::max({symbolSide_, y - content.top(), copy ? copySide : 0});
    g.height = top + contentHeight + bottom;

    // Mirroring moves rectangles sideways only, so the height above stays right. In a row 400 wide
    // from 0, a symbol at 16 and 16 wide goes to 400 - 16 - 16 = 368.
    if (direction == Qt::RightToLeft) {
        const QRect whole(rect.left(), rect.top(), rect.width(), g.height);
        g.symbol = QStyle::visualRect(direction, whole, g.symbol);
        g.name = QStyle::visualRect(direction, whole, g.name);
        for (QRect& part : g.metrics)
            part = QStyle::visualRect(direction, whole, part);
        if (!g.reason.isNull())
            g.reason = QStyle::visualRect(direction, whole, g.reason);
        if (!g.copy.isNull())
            g.copy = QStyle::visualRect(direction, whole, g.copy);
    }
    return g;
}

// Assumes one line each for name, metrics and reason, so no outcome text is wrapped or formatted.
// With lines of 16, 14 and 12, a failed row inside its panel comes to 6 + (16 + 2 + 14 + 2 + 12) +
// 6 = 58, if symbol and control are lower than the text. A wrapped name makes the measured height
// differ. Headers get their full measure even here.
int OutcomeRow::estimatedHeight(const OutcomeListModel& model, int index, int width) const {
    const Row row = model.rowAt(index);
    if (row.kind != RowKind::outcome)
        return headerHeight(OutcomeListModel::headerText(row.kind), width);
    const KelvoOutcome* outcome = model.outcomeAt(index);
    if (!outcome)
        return 0;
    const bool detail = model.showsDetail();
    const auto [top, bottom] = pads(row, detail);
    int text = callout_.lineHeight + kLineGap + caption_.lineHeight;
    if (detail && (outcome->status.kind == Kind::skipped || outcome->status.kind == Kind::failed))
        text += kLineGap + caption2_.lineHeight;
    const int copy = showsCopyButton(*outcome, detail) ? copySide : 0;
    return top + std::max({symbolSide_, text, copy}) + bottom;
}

// The caller must put the row's width into option.rect, because wrapping depends on it; the
// position and height there are ignored.
QSize OutcomeRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const OutcomeListModel*>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = option.rect.width();
    const Row row = model->rowAt(index.row());
    if (row.kind != RowKind::outcome)
        return {width, headerHeight(OutcomeListModel::headerText(row.kind), width)};
    return {width, geometry(*model, index.row(), QRect(0, 0, width, 0), option.direction).height};
}

void OutcomeRow::paintPanel(QPainter* painter, const QRect& rect, const Row& row, const QPalette& palette) const {
    // The section's one rounded panel, a slice per row: the slice of a rectangle running on past
    // the rows around it.
    QRectF panel = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pushes the rounded corners out of the slice on the sides where the panel goes on. A middle
    // row from 100 to 150 draws a shape from 84.5 to 165.5, so inside the row only its straight
    // sides show. The half pixel puts the 1 wide outline on whole pixels.
    if (!row.firstInSection)
        panel.setTop(panel.top() - 2 * kPanelRadius);
    if (!row.lastInSection)
        panel.setBottom(panel.bottom() + 2 * kPanelRadius);
    QPainterPath shape;
    shape.addRoundedRect(panel, kPanelRadius, kPanelRadius);
    painter->save();
    // Without the clip the lengthened shape would paint over the neighbouring rows. Intersecting
    // keeps whatever clip the caller had set.
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape, Theme::panelColor(palette));
    painter->setPen(QPen(Theme::quaternary(palette), 1));
    painter->drawPath(shape);
    painter->restore();
}

// Paints from back to front: the panel, then symbol and texts, the copy control, and the focus
// ring on top. Each return after the save() must restore the painter, which the caller goes on
// using for other rows.
void OutcomeRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const OutcomeListModel*>(index.model());
    if (!model)
        return;
    const QPalette& palette = option.palette;
    const Row row = model->rowAt(index.row());
    painter->save();
    if (row.kind != RowKind::outcome) {
        // The same margins as in headerHeight(): the gap above the header and the one to the panel
        // are part of the header's own row.
        const QRect text = option.rect.adjusted(kPanelInset, kSectionGap, -kPanelInset, -kHeaderToPanel);
        painter->setPen(palette.color(QPalette::WindowText));
        QTextLayout layout(OutcomeListModel::headerText(row.kind), headline_.font);
        wrap(layout, std::max(1, text.width()), option.direction);
        layout.draw(painter, text.topLeft());
        painter->restore();
        return;
    }
    const KelvoOutcome* outcome = model->outcomeAt(index.row());
    if (!outcome) {
        painter->restore();
        return;
    }
    const Geometry g = geometry(*model, index.row(), option.rect, option.direction);
    if (model->showsDetail())
        paintPanel(painter, option.rect, row, palette);

    // The pixmaps are requested for the device's pixel ratio, so they stay sharp on high density
    // screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const StatusMark mark = statusSymbol(outcome->status.kind);
    const QPixmap symbol = Symbols::pixmap(mark.symbol, symbolSide_, Theme::color(mark.color, palette), ratio);
    if (!symbol.isNull())
        painter->drawPixmap(g.symbol.topLeft(), symbol);

    painter->setFont(callout_.font);
    painter->setPen(palette.color(QPalette::WindowText));
    for (qsizetype i = 0; i < g.nameLines.size(); ++i)
        drawLine(painter, g.name.adjusted(0, int(i) * g.nameLineHeight, 0, 0), g.nameLines[i], option.direction);

    painter->setFont(caption_.font);
    // geometry() makes one rectangle per part in the same order, so one index serves both lists.
    for (qsizetype i = 0; i < g.parts.size() && i < g.metrics.size(); ++i) {
        painter->setPen(Theme::color(g.parts[i].color.value_or(Theme::Color::secondary), palette));
        drawLine(painter, g.metrics[i], g.parts[i].text, option.direction);
    }

    if (!g.reason.isNull()) {
        painter->setPen(Theme::color(Theme::Color::secondary, palette));
        painter->setFont(caption2_.font);
        QTextLayout layout(g.reasonText, caption2_.font);
        // Wraps at the width geometry() measured with, so the lines break as they did when the
        // height was taken.
        wrap(layout, g.reason.width(), option.direction);
        layout.draw(painter, g.reason.topLeft());
    }

    if (!g.copy.isNull()) {
        // The pressed flag belongs to the hot row alone, so it is looked at only inside this case.
        const bool hot = hotCopy_.isValid() && hotCopy_ == QPersistentModelIndex(index);
        if (hot) {
            QPainterPath face;
            face.addRoundedRect(QRectF(g.copy).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            painter->setRenderHint(QPainter::Antialiasing);
            // Pressing doubles the opacity of the face, up to fully opaque: 0.1 becomes 0.2, 0.6
            // becomes 1.
            QColor fill = Theme::quaternary(palette);
            if (copyPressed_)
                fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2));
            painter->fillPath(face, fill);
        }
        const QPixmap icon = Symbols::pixmap(QStringLiteral("square.and.arrow.up"), kCopyIcon,
                                             palette.color(QPalette::ButtonText), ratio);
        if (!icon.isNull())
            painter->drawPixmap(g.copy.left() + (copySide - kCopyIcon) / 2, g.copy.top() + (copySide - kCopyIcon) / 2,
                                icon);
    }

    // The row the keyboard is on, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        // In a detailed row the ring lies inside the panel, its line centred 14 - 6 + 1 = 9 from
        // the row's edge. Without detail it is centred 1 from the edge, so the 2 wide pen just
        // stays within the row.
        const int inset = model->showsDetail() ? kPanelInset - 6 : 0;
        QRectF ring = QRectF(option.rect).adjusted(inset + 1, 2, -inset - 1, -2);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Theme::color(Theme::Color::accent, palette), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(ring, 6, 6);
    }
    painter->restore();
}

} // namespace moltra
