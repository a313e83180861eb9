#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace moltra {

class SymbolView;

// A centred panel that says why a list is empty: a large decorative symbol, the title, the
// message (wrapping, at most 420 wide), and a prominent button only when both an action and its
// title are given. The texts are the caller's, shown verbatim as plain text.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(QString title, QString message, QString symbol, std::function<void()> action = {},
                   std::optional<QString> actionTitle = std::nullopt, QWidget* parent = nullptr);

    // The button, or null when there is none.
    QPushButton* button() const { return button_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

private:
    QLabel* title_;
    QLabel* message_;
    SymbolView* symbol_;
    QPushButton* button_ = nullptr;
};

} // namespace moltra
