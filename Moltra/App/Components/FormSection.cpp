/*
 * Stacks an optional header label, a rounded panel and a footer column in one vertical layout. The
 * constructor builds the panel and the footer first and then calls setHeader, which makes the
 * label on demand and inserts it at index 0, so a header set at any later time still lands above
 * the panel. Owners fill the panel through its own layout, while footer labels go into a layout
 * nested in the section's column.
 */
#include "Moltra/App/Components/FormSection.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace moltra {
namespace {

constexpr qreal kPanelRadius = 8;
constexpr int kPanelPadding = 4;
// Header and footer line up with the content of the panel.
constexpr int kTextInset = kPanelPadding + 10;

// The rounded panel behind a section's rows, with a faint outline that reads on light and dark
// palettes alike.
class SectionPanel : public QWidget {
public:
    explicit SectionPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half a pixel in on each side keeps the 1-wide outline whole: in a panel 100 wide the
        // path runs from 0.5 to 99.5, so the stroke covers 0 to 100 instead of being cut at the
        // edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
        const QPalette& p = palette();
        painter.fillPath(shape, Theme::panelColor(p));
        painter.setPen(QPen(Theme::quaternary(palette()), 1));
        painter.drawPath(shape);
    }
};

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);

    auto* panel = new SectionPanel;
    rows_ = new QVBoxLayout(panel);
    rows_->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    rows_->setSpacing(0);
    column_->addWidget(panel);

    footer_ = new QVBoxLayout;
    footer_->setContentsMargins(kTextInset, 0, kTextInset, 0);
    footer_->setSpacing(6);
    column_->addLayout(footer_);

    setHeader(header);
}

void FormSection::setHeader(const QString& header) {
    if (header.isEmpty()) {
        // Deleting the label also takes it out of the column. The pointer must return to null,
        // since headerLabel() hands it out and the next non-empty header tests it to decide
        // whether to build a new label.
        delete header_;
        header_ = nullptr;
        return;
    }
    if (!header_) {
        header_ = plainLabel(QString());
        header_->setWordWrap(true);
        header_->setContentsMargins(kTextInset, 0, kTextInset, 0);
        Theme::setTextStyle(header_, TextStyle::headline);
        column_->insertWidget(0, header_);
    }
    header_->setText(header);
}

QLabel* FormSection::addFooterText(const QString& text) {
    QLabel* label = plainLabel(text);
    label->setWordWrap(true);
    Theme::setTextStyle(label, TextStyle::caption);
    Theme::setForeground(label, Theme::Color::secondary);
    footer_->addWidget(label);
    return label;
}

QMargins FormSection::contentMargins() { return {10, 6, 10, 6}; }

} // namespace moltra
