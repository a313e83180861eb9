#pragma once

#include "Moltra/App/DerivedFigures.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Pipeline/ExportDestination.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/MediaItem.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace moltra {

class AppModel;
class DestinationPicker;
class FormSection;
class PresetRow;

// The last stop before a clean: the preset (and through it the plan), which kinds of metadata the
// run takes out and from how many distinct fields, where cleaned files go, the re-encoding choice
// when some file needs it, and how many camera RAW files stay as they are.
//
// The content of the dialog the shell shows while the route is `clean`; its title ("Clean 3
// Files") is also the title of the window it sits in. Everything shown follows the model as it
// changes (an item that finishes loading while the sheet is open included), and every control
// writes straight back to it. Start (the default button) hands over to AppModel::requestClean,
// which raises the alert, or changes the route; the sheet never starts a run and never closes
// itself on Start, and says why when Start is off. Cancel, like Esc, rejects the dialog and leaves
// the model as the user set it.
class CleanSheet : public QWidget {
    Q_OBJECT

public:
    using CategoryCount = DerivedFigures::CategoryCount;

    // The fields the plan removes from the items' snapshots, one per identifier (the first met),
    // in item and field order. Items not read yet add nothing; protected fields never count; a
    // maker note counts when it goes whole for what it holds (plan_rule::removesField).
    static QList<MetadataField> fieldsToRemove(const QList<std::shared_ptr<MediaItem>>& items, const KelvoPlan& plan);
    // How many of the fields fall in each category, in display order; categories without one are
    // left out.
    static QList<CategoryCount> categoryCounts(const QList<MetadataField>& fields);
    // Whether some read item can only be cleaned by re-encoding.
    static bool offersReencoding(const QList<std::shared_ptr<MediaItem>>& items);
    // Read items that are camera RAW negatives, which a run leaves untouched.
    static qint64 rawCount(const QList<std::shared_ptr<MediaItem>>& items);
    // Whether the PDF note shows: the destination is the Pictures folder and some item is a PDF
    // (by its kind, read or not).
    static bool showsPDFNote(const ExportDestination& destination, const QList<std::shared_ptr<MediaItem>>& items);
    // "Clean %lld Files", for the number of files the clean acts on (the target items).
    static QString sheetTitle(qint64 count);
    // "Replace…" for replacing originals, "Clean" for every other destination.
    static QString startTitle(const ExportDestination& destination);
    // Why Start is off, when it is (no field of the items is one the plan removes): the files
    // whose reading failed, with the first one's reason; the files still being read; or, with
    // neither, that no file carries what the plan removes. Nothing while Start is on.
    static std::optional<QString> startDisabledReason(const QList<std::shared_ptr<MediaItem>>& items,
                                                      const QList<MetadataField>& fields);

    explicit CleanSheet(AppModel& model, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildPresets(QVBoxLayout* content);
    void buildDestination(QVBoxLayout* content);
    void retranslate();
    void refresh();
    void showCategoryCounts(const QList<CategoryCount>& counts);
    void showTitle();

    AppModel& model_;
    QLabel* heading_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QList<PresetRow*> presetRows_;
    FormSection* presetSection_ = nullptr;
    QLabel* presetFooter_ = nullptr;
    FormSection* countsSection_ = nullptr;
    QWidget* counts_ = nullptr;
    QList<CategoryCount> shownCounts_;
    FormSection* destinationSection_ = nullptr;
    DestinationPicker* picker_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* pdfNote_ = nullptr;
    FormSection* reencodeSection_ = nullptr;
    QCheckBox* reencode_ = nullptr;
    QLabel* reencodeFooter_ = nullptr;
    FormSection* rawSection_ = nullptr;
    QLabel* rawNote_ = nullptr;
    QLabel* rawFooter_ = nullptr;
    QLabel* startDisabled_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* start_ = nullptr;
};

} // namespace moltra
