#pragma once

#include "Moltra/App/Components/Theme.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/Pipeline/KelvoOutcome.h"

#include <QFont>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <optional>

namespace moltra {

// One file's outcome in a run, the one row of both run screens, drawn for an OutcomeListModel:
// the status symbol in the status's colour, the file's name (wrapping at its separators, never
// cut), a line of metrics (status, fields removed, bytes saved, re-encoded) that stacks when it
// does not fit, and in the results the reason a file was skipped or failed and a control that
// copies the cleaned file. The results' rows stand on their section's rounded panel under its
// header; the progress list's stand on the window. Painted, not made of widgets: a row costs
// nothing while it is off screen.
class OutcomeRow : public QStyledItemDelegate {
    Q_OBJECT

public:
    struct StatusMark {
        QString symbol;
        Theme::Color color;
        bool operator==(const StatusMark&) const = default;
    };
    // One part of the metrics line: what it shows, what a screen reader says for it, and a colour
    // of its own over the line's secondary one.
    struct MetricPart {
        QString text;
        QString accessibleName;
        std::optional<Theme::Color> color;
        bool operator==(const MetricPart&) const = default;
    };

    static StatusMark statusSymbol(KelvoOutcome::Status::Kind status);
    // Bytes before minus bytes after, when both snapshots are there; shown only above 0.
    static std::optional<qint64> savedBytes(const KelvoOutcome& outcome);
    static QList<MetricPart> metricParts(const KelvoOutcome& outcome);
    // The reason of a skipped or failed outcome, only with detail, as file-derived text is shown.
    static std::optional<QString> reason(const KelvoOutcome& outcome, bool showsDetail);
    // Only with detail, and only for an outcome with a file URL.
    static bool showsCopyButton(const KelvoOutcome& outcome, bool showsDetail);
    // "Copy cleaned file %@", the copy control's label and help.
    static QString copyLabel(const QString& sourceName);

    // The side of the copy control's square, which takes the click: at least 28.
    static constexpr int copySide = 28;

    // Where the parts of a row stand, for a row `rect` (the option's) of a list.
    struct Geometry {
        QRect symbol;
        QRect name;
        QStringList nameLines;
        int nameLineHeight = 0;
        bool metricsInRow = true;
        QList<MetricPart> parts;
        QList<QRect> metrics; // one per part
        QString reasonText;
        QRect reason;
        QRect copy; // null without a copy control
        int height = 0;
    };
    Geometry geometry(const OutcomeListModel& model, int row, const QRect& rect, Qt::LayoutDirection direction) const;

    explicit OutcomeRow(QObject* parent = nullptr);

    // The copy control under the pointer, and whether it is held down: drawn raised.
    void setHotCopy(const QPersistentModelIndex& index, bool pressed);

    // A row's height without measuring its texts, as if each took one line: what a list lays a
    // row out by until it is measured.
    int estimatedHeight(const OutcomeListModel& model, int row, int width) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The fonts follow the application font: call when it changes.
    void refreshFonts();

private:
    struct Font {
        QFont font;
        int lineHeight = 0;
    };
    int headerHeight(const QString& text, int width) const;
    int reasonHeight(const QString& text, int width) const;
    void paintPanel(QPainter* painter, const QRect& rect, const OutcomeListModel::Row& row,
                    const QPalette& palette) const;

    Font callout_;
    Font caption_;
    Font caption2_;
    Font headline_;
    int symbolSide_ = 0;
    QPersistentModelIndex hotCopy_;
    bool copyPressed_ = false;
};

} // namespace moltra
