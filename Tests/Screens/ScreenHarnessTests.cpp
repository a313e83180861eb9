#include "Moltra/App/Components/ElidedLabel.h"
#include "Moltra/App/Components/ItemPictures.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/TextLine.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/App/Components/WrappingCheckBox.h"
#include "Moltra/App/Library/LibraryTile.h"
#include "Moltra/Inspector/LocationCard.h"
#include "Moltra/Platform/ReverseGeocoder.h"
#include "Screens/ScreenStates.h"
#include "Support/Palettes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QRawFont>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace moltra::screens {

QList<ScreenState>& registry() {
    static QList<ScreenState> list;
    return list;
}

bool registerStates(QList<ScreenState> states) {
    registry().append(std::move(states));
    return true;
}

const QList<ScreenState>& states() { return registry(); }

void PrintTo(const ScreenState& state, std::ostream* out) { *out << state.name.toStdString(); }

namespace {

// While a long-name variant is drawn, and whether the state asked for a name.
bool longNames = false;
bool namesAsked = false;

// One word of 60 letters, as a camera or a script may put in a name.
const QString kLongWord = QStringLiteral("Reykjavikurhofnmedfiskibatumogvitanumvidsolarlagidiseptember");
static_assert(sizeof("Reykjavikurhofnmedfiskibatumogvitanumvidsolarlagidiseptember") == 61);

} // namespace

QString fileName(const QString& usual) {
    namesAsked = true;
    if (!longNames)
        return usual;
    const qsizetype dot = usual.lastIndexOf(u'.');
    const QString stem = dot > 0 ? usual.left(dot) : usual;
    const QString extension = dot > 0 ? usual.mid(dot) : QString();
    return QStringLiteral("%1__Iceland_trip-2024-06-01_%2-final_edit%3").arg(stem, kLongWord, extension);
}

namespace {

// The harness's own font, DejaVu Sans, and the font Qt picks when the desktop names none (on a
// desktop's fonts, Noto Sans), at the sizes desktops set.
struct Variant {
    const char* suffix;
    bool pinned;
    qreal points;
    bool longNames;
};
constexpr Variant kVariants[] = {
    {"", true, 10, false},
    {"-large", true, 12.5, false},
    {"-long-names", true, 10, true},
    {"-large-long-names", true, 12.5, true},
    {"-system-9pt", false, 9, false},
    {"-system-11pt", false, 11, false},
    {"-system-12.5pt", false, 12.5, false},
};

bool isSeparator(QChar c) { return c == u'_' || c == u'-' || c == u'.' || c.isSpace(); }

bool onlyEllipsis(const QString& shown) {
    const QString trimmed = shown.trimmed();
    return !trimmed.isEmpty()
           && (trimmed == QStringLiteral("...")
               || std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c == QChar(0x2026); }));
}

// A name shown in `lines` (each a piece of it, the last perhaps shortened with "…"): where a line
// ends inside a word although it held a separator that could have ended it. Empty when none.
QString wordBreak(const QStringList& lines) {
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines[i];
        const QString& next = lines[i + 1];
        if (line.isEmpty() || next.isEmpty() || line.contains(QChar(0x2026)))
            continue;
        if (isSeparator(line.back()) || isSeparator(next.front()))
            continue;
        if (std::any_of(line.begin() + 1, line.end(), isSeparator))
            return line + u'|' + next;
    }
    return {};
}

// One line of text as it is drawn: the line Qt lays out, whose ascent and descent are the tallest
// of every font that draws a part of it (a character the font lacks comes from a fallback font,
// often with a taller line), and the ink of its glyphs, in pixels from the baseline; and the font's
// own descent, which a label's next text may reach.
struct DrawnLine {
    qreal ascent = 0;
    qreal descent = 0;
    qreal inkAbove = 0;
    qreal inkBelow = 0;
    int fontDescent = 0;
};

DrawnLine drawnLine(const QString& text, const QFont& font, const QPaintDevice* device) {
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e7);
    layout.endLayout();
    DrawnLine drawn;
    drawn.fontDescent = QFontMetrics(font, device).descent();
    if (!line.isValid())
        return drawn;
    drawn.ascent = line.ascent();
    drawn.descent = line.descent();
    // Each glyph's ink in the font that draws it (a run's own rectangle is its font's line).
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF ink = run.rawFont().boundingRect(glyphs[i]);
            if (ink.isEmpty())
                continue;
            const qreal baseline = positions[i].y() - line.ascent();
            drawn.inkAbove = qMax(drawn.inkAbove, -(baseline + ink.top()));
            drawn.inkBelow = qMax(drawn.inkBelow, baseline + ink.bottom());
        }
    }
    return drawn;
}

// Whether a line drawn on `baseline` (rows from the top of a box `height` rows tall; glyphs land on
// the nearest whole row) inks rows outside the box: its ink, or the font's descent, below the
// box's bottom, or its ink above its top.
QString inkOutside(const DrawnLine& line, qreal baseline, int height) {
    const int base = qRound(baseline);
    const auto rows = [](qreal pixels) { return int(std::ceil(pixels - 1.0 / 64)); };
    const int bottom = base + qMax(line.fontDescent, rows(line.inkBelow)) - 1;
    if (bottom >= height)
        return QStringLiteral("its ink reaches row %1 of %2").arg(bottom).arg(height);
    if (line.inkAbove > 0 && base - rows(line.inkAbove) < 0)
        return QStringLiteral("its ink starts above the top, at row %1").arg(base - rows(line.inkAbove));
    return {};
}

QString describe(const QWidget* widget, const QString& text, const QString& problem) {
    return QStringLiteral("%1 \"%2\" (%3x%4): %5")
        .arg(widget->objectName(), text)
        .arg(widget->width())
        .arg(widget->height())
        .arg(problem);
}

// Where a tile draws a line's baseline, from the top of its box.
qreal tileBaseline(const LibraryTile::TextBox& box, const QFont& font, const QPaintDevice* device) {
    return TextLine::baseline(TextLine::measure(box.text, font, device), box.box.height());
}

// What makes `page` as wide as it is: from the page down, the child that asks for the most room.
QString widest(const QWidget& page) {
    QStringList chain;
    for (const QWidget* at = &page; at;) {
        const QWidget* largest = nullptr;
        for (const QWidget* child : at->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()
                && (!largest || child->minimumSizeHint().width() > largest->minimumSizeHint().width()))
                largest = child;
        if (largest)
            chain.append(QStringLiteral("%1 %2 (%3)")
                             .arg(QLatin1StringView(largest->metaObject()->className()), largest->objectName())
                             .arg(largest->minimumSizeHint().width()));
        at = largest;
    }
    return chain.join(QStringLiteral(" > "));
}

// A dialog given `width` whose content asks for more: the dialog grows past what it was given
// (past the sheet's or the screen's width on a desktop) instead of wrapping its texts.
QString widerThanGiven(const QWidget& window, int width) {
    const int needed = qMax(window.width(), window.minimumSizeHint().width());
    if (needed <= width)
        return {};
    return describe(&window, widest(window),
                    QStringLiteral("its content needs %1 wide, more than the %2 it is given").arg(needed).arg(width));
}

// Visible texts that a reader cannot read whole: a one-line label narrower than its text, a label
// shorter than its lines (the font's descent outside it), a shortened text that kept only "…", a
// file name broken inside a word beside a separator. Labels that shorten their text on purpose
// (ElidedLabel) are held only to the last three.
QStringList cutTexts(const QWidget& root) {
    QStringList cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        const auto* elided = qobject_cast<const ElidedLabel*>(label);
        if (label->isVisible() && elided && label->text().isEmpty() && !elided->fullText().isEmpty())
            cut.append(describe(label, elided->fullText(), QStringLiteral("shows nothing of it")));
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QSize hint = label->sizeHint();
        if (!label->wordWrap() && !elided && label->width() < hint.width())
            cut.append(describe(label, label->text(), QStringLiteral("needs %1 wide").arg(hint.width())));
        // The lines' full height, from the top of the ascent to the bottom of the descent.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : hint.height();
        if (label->height() < needed)
            cut.append(describe(label, label->text(), QStringLiteral("needs %1 high").arg(needed)));
        if (onlyEllipsis(label->text()))
            cut.append(describe(label, label->text(), QStringLiteral("shows only the ellipsis")));
        // A shortened line: where its ink falls, from where it draws its baseline.
        if (elided) {
            if (const QString problem =
                    inkOutside(drawnLine(label->text(), label->font(), label), elided->baseline(), label->height());
                !problem.isEmpty())
                cut.append(describe(label, label->text(), problem));
            continue;
        }
        // A line of plain text: where its ink falls, as QLabel places it (the line's top where its
        // alignment puts the laid-out line, the baseline its ascent under it).
        if (!label->wordWrap() && label->textFormat() == Qt::PlainText && !label->text().contains(u'\n')) {
            const DrawnLine line = drawnLine(label->text(), label->font(), label);
            const QRect area =
                label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
            const qreal lineHeight = line.ascent + line.descent;
            const qreal top = alignment & Qt::AlignTop      ? area.top()
                              : alignment & Qt::AlignBottom ? area.bottom() + 1 - lineHeight
                                                            : area.top() + (area.height() - lineHeight) / 2;
            if (const QString problem = inkOutside(line, top + line.ascent, label->height()); !problem.isEmpty())
                cut.append(describe(label, label->text(), problem));
        }
    }
    for (const WrappedText* text : root.findChildren<WrappedText*>()) {
        if (!text->isVisible() || text->text().isEmpty())
            continue;
        if (text->height() < text->heightForWidth(text->width()))
            cut.append(
                describe(text, text->text(), QStringLiteral("needs %1 high").arg(text->heightForWidth(text->width()))));
        const QStringList lines = text->lines();
        if (!lines.isEmpty())
            if (const QString problem =
                    inkOutside(drawnLine(lines.last(), text->font(), text), text->lastBaseline(), text->height());
                !problem.isEmpty())
                cut.append(describe(text, text->text(), problem));
        if (text->breaksAtSeparators())
            if (const QString broken = wordBreak(text->lines()); !broken.isEmpty())
                cut.append(describe(text, text->text(), QStringLiteral("breaks inside a word: ") + broken));
    }
    for (const QAbstractItemView* view : root.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model())
            continue;
        const QRect shown = view->viewport()->rect();
        const QAbstractItemModel& model = *view->model();
        const auto* tile = qobject_cast<const LibraryTile*>(view->itemDelegate());
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                const QRect cell = view->visualRect(index);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || !cell.isValid() || !shown.intersects(cell))
                    continue;
                if (tile) {
                    const QStringList lines =
                        LibraryTile::nameLines(displayText(text), Theme::font(TextStyle::caption2), tile->tileSize());
                    if (lines.isEmpty() || onlyEllipsis(lines.first()))
                        cut.append(describe(view, text, QStringLiteral("tile shows only the ellipsis")));
                    if (const QString broken = wordBreak(lines); !broken.isEmpty())
                        cut.append(describe(view, text, QStringLiteral("tile breaks inside a word: ") + broken));
                    // Each of the tile's lines where it draws it, inside the box it has for it.
                    const MediaItem* item = tile->itemAt(index);
                    if (!item)
                        continue;
                    const QFont font = Theme::font(TextStyle::caption2);
                    for (const LibraryTile::TextBox& box : tile->textBoxes(cell, *item)) {
                        const DrawnLine line = drawnLine(box.text, font, view->viewport());
                        const qreal baseline = tileBaseline(box, font, view->viewport());
                        if (const QString problem = inkOutside(line, baseline, box.box.height()); !problem.isEmpty())
                            cut.append(describe(view, box.text, QStringLiteral("tile line: ") + problem));
                    }
                    continue;
                }
                // The delegate asks for its text's width and what it draws beside it; shortened
                // to the cell, what of the text is left?
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.rect = cell;
                const QFont font =
                    index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : view->font();
                option.font = font;
                option.fontMetrics = QFontMetrics(font);
                const int wanted = view->itemDelegate()->sizeHint(option, index).width();
                const int room = cell.width() - (wanted - option.fontMetrics.horizontalAdvance(text));
                const QString elided = option.fontMetrics.elidedText(text, Qt::ElideMiddle, room);
                if (elided.isEmpty() || onlyEllipsis(elided))
                    cut.append(describe(view, text,
                                        QStringLiteral("cell (%1, %2) %3 wide shows only the ellipsis")
                                            .arg(row)
                                            .arg(column)
                                            .arg(cell.width())));
            }
        }
    }
    // A check box whose text wraps, as tall as its lines.
    for (const WrappingCheckBox* box : root.findChildren<WrappingCheckBox*>())
        if (box->isVisible() && box->height() < box->heightForWidth(box->width()))
            cut.append(
                describe(box, box->text(), QStringLiteral("needs %1 high").arg(box->heightForWidth(box->width()))));
    // A pane that scrolls only up and down shows a page wider than itself cut on the right.
    for (const QScrollArea* area : root.findChildren<QScrollArea*>()) {
        if (!area->isVisible() || !area->widget() || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        const QWidget* page = area->widget();
        if (page->width() > area->viewport()->width())
            cut.append(describe(area, widest(*page),
                                QStringLiteral("its page is %1 wide, wider than the pane").arg(page->width())));
    }
    return cut;
}

// Whether the place lookup gives a card at `coordinate` a name, asked of the same geocoder.
bool namesAPlace(const GeoCoordinate& coordinate) {
    // Shared with the completion, which may come after a wait that gave up.
    const auto answer = std::make_shared<std::optional<bool>>();
    if (!ReverseGeocoder::shared()->lookUp(
            coordinate.latitude, coordinate.longitude, QLocale(), [answer](ReverseGeocoder::Answer found) {
                *answer = !found.error && LocationCard::placeTitle(found.items).has_value();
            }))
        return false;
    return !QTest::qWaitFor([&answer] { return answer->has_value(); }, 5000) || **answer;
}

class ScreenStates : public ::testing::TestWithParam<ScreenState> {};

TEST_P(ScreenStates, Render) {
    const ScreenState& state = GetParam();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QFont savedFont = QApplication::font();
    const QFont systemFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString directory = qEnvironmentVariable("MOLTRA_SCREENSHOT_DIR");
    namesAsked = false;
    for (const Variant& variant : kVariants) {
        // A state that names no file looks the same with long names.
        if (variant.longNames && !namesAsked)
            continue;
        longNames = variant.longNames;
        QFont font = variant.pinned ? QFont(QStringLiteral("DejaVu Sans")) : systemFont;
        font.setPointSizeF(variant.points);
        QApplication::setFont(font);
        for (const auto& [look, palette] : {std::pair{QStringLiteral("light"), test_support::lightPalette()},
                                            {QStringLiteral("dark"), test_support::darkPalette()}}) {
            const QString name = state.name + QLatin1StringView(variant.suffix) + u'-' + look;
            SCOPED_TRACE(name.toStdString());
            test_support::PaletteScope scope(palette);
            std::unique_ptr<QWidget> widget(state.build());
            ASSERT_TRUE(widget);
            QSize size = state.size; // a larger text in the same window
            if (size.width() <= 0)
                size.setWidth(widget->sizeHint().width());
            if (size.height() <= 0)
                size.setHeight(widget->hasHeightForWidth() ? widget->heightForWidth(size.width())
                                                           : widget->sizeHint().height());
            widget->resize(size);
            widget->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
            QApplication::processEvents();
            // A location card names its place when the lookup answers, from another thread: the
            // picture shows the answer every time, and no lookup is left waiting when the process
            // ends.
            // A place the lookup has no name for (the sea) is not waited for.
            for (LocationCard* found : widget->findChildren<LocationCard*>()) {
                const QPointer<LocationCard> card(found);
                if (namesAPlace(card->coordinate()))
                    (void)QTest::qWaitFor([&card] { return !card || card->placeName().has_value(); }, 5000);
            }
            // Tiles and the inspector's picture are made from their files once drawn: the picture
            // shows them made, and no request outlives the state's loader.
            (void)QTest::qWaitFor([] { return !ItemPictures::shared().isBusy(); }, 10000);
            // The layouts follow what changed meanwhile (a place name) before the picture is taken:
            // a turn of the event loop for each level of layouts a new height climbs.
            for (int turn = 0; turn < 4; ++turn)
                QApplication::processEvents();

            const QPixmap picture = widget->grab();
            EXPECT_FALSE(picture.isNull());
            for (const QString& key : state.keyWidgets) {
                const QWidget* found = widget->objectName() == key ? widget.get() : widget->findChild<QWidget*>(key);
                ASSERT_TRUE(found) << key.toStdString();
                EXPECT_TRUE(found->isVisible()) << key.toStdString();
            }
            QStringList cut = cutTexts(*widget);
            if (qobject_cast<QDialog*>(widget.get()) && state.size.width() > 0)
                if (const QString wide = widerThanGiven(*widget, state.size.width()); !wide.isEmpty())
                    cut.append(wide);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
            if (!directory.isEmpty()) {
                QDir().mkpath(directory);
                EXPECT_TRUE(picture.save(QStringLiteral("%1/%2.png").arg(directory, name)));
            }
        }
    }
    longNames = false;
    QApplication::setFont(savedFont);
    QLocale::setDefault(savedLocale);
}

// The checks themselves: each fault the harness is there to catch makes it speak, and the same
// texts with room enough pass.
TEST(ScreenChecks, FindTextsThatCannotBeReadWhole) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* squeezed = new ElidedLabel(QStringLiteral("IMG_20240412_183055.jpg"));
    squeezed->setObjectName(QStringLiteral("squeezed"));
    squeezed->setFixedWidth(squeezed->fontMetrics().horizontalAdvance(QChar(0x2026)) + 2);
    layout->addWidget(squeezed);
    // A size at which DejaVu Sans draws the underscore under its descent, in a label just the
    // font's height: the underscores vanish ("Exiv2  1343  exif.png").
    QFont font(QStringLiteral("DejaVu Sans"));
    for (qreal points = 7; points < 20; points += 0.25) {
        font.setPointSizeF(points);
        const QFontMetrics metrics(font);
        if (metrics.ascent() + metrics.tightBoundingRect(QStringLiteral("_")).bottom() >= metrics.height())
            break;
    }
    QLabel* underscores = plainLabel(QStringLiteral("Exiv2__1343_exif.png"));
    underscores->setObjectName(QStringLiteral("underscores"));
    underscores->setFont(font);
    underscores->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    underscores->setFixedHeight(QFontMetrics(font).height());
    layout->addWidget(underscores);
    QLabel* shallow = plainLabel(QStringLiteral("Holiday"));
    shallow->setObjectName(QStringLiteral("shallow"));
    shallow->setFixedHeight(shallow->fontMetrics().height() - 4);
    layout->addWidget(shallow);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const QStringList cut = cutTexts(page);
    const auto about = [&cut](const char* name, const char* problem) {
        return std::count_if(cut.begin(), cut.end(), [&](const QString& line) {
            return line.startsWith(QLatin1StringView(name)) && line.contains(QLatin1StringView(problem));
        });
    };
    EXPECT_EQ(about("squeezed", "only the ellipsis"), 1) << cut.join(u'\n').toStdString();
    EXPECT_EQ(about("underscores", "its ink reaches row"), 1) << cut.join(u'\n').toStdString();
    EXPECT_EQ(about("shallow", "high"), 1) << cut.join(u'\n').toStdString();
    EXPECT_EQ(about("shallow", "its ink"), 1) << cut.join(u'\n').toStdString();

    squeezed->setFixedWidth(squeezed->sizeHint().width());
    underscores->setFixedHeight(Theme::lineHeight(QFontMetrics(font)));
    shallow->setFixedHeight(shallow->sizeHint().height());
    QApplication::processEvents();
    EXPECT_TRUE(cutTexts(page).isEmpty()) << cutTexts(page).join(u'\n').toStdString();
}

// A check box's sentence kept on one line makes a page wider than the pane that scrolls it, and a
// window wider than it was given; the same sentence wrapping makes neither.
TEST(ScreenChecks, FindAPageWiderThanItsPaneAndAWindowWiderThanGiven) {
    const QString sentence = QStringLiteral("Allow re-encoding when there is no lossless option");
    const int narrow = QCheckBox(sentence).sizeHint().width() / 2;
    for (const bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapping" : "one line");
        const auto box = [&] { return wraps ? new WrappingCheckBox(sentence) : new QCheckBox(sentence); };
        QWidget pane;
        auto* paneLayout = new QVBoxLayout(&pane);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("pane"));
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* page = new QWidget;
        (new QVBoxLayout(page))->addWidget(box());
        scroll->setWidget(page);
        paneLayout->addWidget(scroll);
        pane.resize(narrow, 300);
        QWidget dialog;
        (new QVBoxLayout(&dialog))->addWidget(box());
        dialog.resize(narrow, 300);
        pane.show();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        const QStringList cut = cutTexts(pane);
        const auto wider = std::count_if(cut.begin(), cut.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("pane")) && line.contains(QStringLiteral("wider than the pane"));
        });
        EXPECT_EQ(wider, wraps ? 0 : 1) << cut.join(u'\n').toStdString();
        EXPECT_EQ(widerThanGiven(pane, narrow), QString());
        EXPECT_EQ(widerThanGiven(dialog, narrow).contains(QStringLiteral("CheckBox")), !wraps)
            << widerThanGiven(dialog, narrow).toStdString();
        if (wraps) {
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        }
    }
}

TEST(ScreenChecks, FindANameBrokenInsideAWordBesideASeparator) {
    EXPECT_FALSE(wordBreak({QStringLiteral("photoprism__Icelan"), QStringLiteral("d-P3.jpg")}).isEmpty());
    EXPECT_FALSE(wordBreak({QStringLiteral("Stonehenge.hei"), QStringLiteral("c")}).isEmpty());
    EXPECT_TRUE(wordBreak({QStringLiteral("photoprism__"), QStringLiteral("Iceland-P3.jpg")}).isEmpty());
    EXPECT_TRUE(wordBreak({QStringLiteral("Stonehenge"), QStringLiteral(".heic")}).isEmpty());
    // A word longer than the line may break inside when the line held nothing else.
    EXPECT_TRUE(wordBreak({QStringLiteral("Reykjavikurhofnmed"), QStringLiteral("fiskibatum.jpg")}).isEmpty());
    // The last line, shortened, is not a break.
    EXPECT_TRUE(wordBreak({QStringLiteral("IMG_0042__"), QStringLiteral("trip\u2026edit.jpg")}).isEmpty());
}

std::string stateName(const ::testing::TestParamInfo<ScreenState>& info) {
    std::string name = info.param.name.toStdString();
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Views, ScreenStates, ::testing::ValuesIn(states()), stateName);

} // namespace
} // namespace moltra::screens
