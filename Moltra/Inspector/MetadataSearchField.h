#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace moltra {

class SymbolButton;

// The search box above the inspector's sections: a magnifying glass, a borderless text field
// ("Search metadata") and, while there is text, a button that clears it. The text belongs to the
// inspector: the field reports each edit (textEdited) and shows what it is given (setText).
class MetadataSearchField : public QWidget {
    Q_OBJECT

public:
    explicit MetadataSearchField(QWidget* parent = nullptr);

    QString text() const;
    // Shows the text without reporting it as an edit.
    void setText(const QString& text);
    // Sets the text to empty, reporting it.
    void clear();

    QLineEdit* lineEdit() const { return edit_; }
    SymbolButton* clearButton() const { return clear_; }

signals:
    void textEdited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
    SymbolButton* clear_;
};

} // namespace moltra
