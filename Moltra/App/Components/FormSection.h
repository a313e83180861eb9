#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace moltra {

// One section of a grouped form, as the desktop's settings pages draw them: an optional header,
// the section's rows on a rounded panel, and an optional footer under the panel (wrapping texts in
// the caption style and the secondary colour, or widgets of the owner's). The panel is the base
// colour on a light palette and a lighter shade of the window on a dark one, where the base is
// darker than the window and a check box's box would vanish in it. The texts are shown as plain
// text.
class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    // Null without a header.
    QLabel* headerLabel() const { return header_; }
    void setHeader(const QString& header);

    // The panel's column: rows are added here. Its margins are small, for rows that pad
    // themselves (RadioRow); other content brings its own margins.
    QVBoxLayout* rows() const { return rows_; }
    // The column under the panel.
    QVBoxLayout* footer() const { return footer_; }
    // Adds a footer text (wrapping, caption, secondary) and answers its label.
    QLabel* addFooterText(const QString& text);

    // The inner margins that content other than rows takes, so that it lines up with the rows.
    static QMargins contentMargins();
    // The space between a line's leading symbol and its text, as a RadioRow keeps it.
    static constexpr int symbolSpacing = 12;

private:
    QVBoxLayout* column_;
    QLabel* header_ = nullptr;
    QVBoxLayout* rows_;
    QVBoxLayout* footer_;
};

} // namespace moltra
