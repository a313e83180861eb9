#pragma once

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/Model/PDFRevision.h"

#include <QList>
#include <QString>
#include <QStringList>

class QVBoxLayout;

namespace moltra {

class SymbolView;
class WrappedText;

// The earlier saves a PDF still carries: how many, and for each its date, pages, size, document
// properties and the lines of text it holds that the current version no longer shows. Red when
// some version holds such text, orange otherwise. Only shows; info values and removed lines are
// selectable and shown as written (through displayText).
class PDFHistoryCard : public CardFrame {
    Q_OBJECT

public:
    explicit PDFHistoryCard(QList<PDFRevision> revisions, QWidget* parent = nullptr);

    const QList<PDFRevision>& revisions() const { return revisions_; }
    void setRevisions(QList<PDFRevision> revisions);

    // Whether some revision holds removed text.
    static bool hasRemovedText(const QList<PDFRevision>& revisions);
    // The row's detail line parts: "Saved <date>" when dated, the pages, the size.
    static QStringList detailParts(const PDFRevision& revision);
    // The lines beyond those shown: `removedLineCount` less the lines listed, 0 when not positive.
    static qint64 moreLineCount(const PDFRevision& revision);
    struct InfoRow {
        QString label;
        QString value;
        bool operator==(const InfoRow&) const = default;
    };
    // Author, title and producer, each when present and not empty (spaces count as text).
    static QList<InfoRow> infoRows(const PDFRevision& revision);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QList<PDFRevision> revisions_;
    QVBoxLayout* layout_;
    SymbolView* symbol_;
    WrappedText* title_;
    WrappedText* explanation_;
    QWidget* rows_;
};

} // namespace moltra
