#pragma once

#include "Moltra/Pipeline/KelvoPlan.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>

class QLabel;
class QToolButton;

namespace moltra {

class AppModel;
class FileImportButton;
class PhotoImportButton;
class PresetRow;

// The main window's left pane: the ways to add files, what the added files reveal, the plan by
// preset and the way to the settings. Object name "source-sidebar". It holds no state: it shows
// the model and changes only its preset and its route. The counts cover every item, whatever the
// filter.
class SourceSidebar : public QScrollArea {
    Q_OBJECT

public:
    enum class Section {
        add,     // "Add": the Pictures and Files… doors
        session, // "This session": the counts, only while there are items
        plan,    // "Plan": one row per preset
        footer,  // the Settings button, without a header
    };

    explicit SourceSidebar(AppModel& model, QWidget* parent = nullptr);

    // The sections shown, in order.
    static QList<Section> sections(bool hasItems);
    // "%lld reveal your location", in the form the count takes.
    static QString locationText(qint64 locatedCount);

    // Assigns the preset, also the current one: its plan is put back in place.
    void selectPreset(KelvoPlan::Preset preset);
    // Opens the settings unless they are open.
    void openSettings();

    PresetRow* presetRow(KelvoPlan::Preset preset) const { return presetRows_.value(preset); }
    QWidget* section(Section section) const { return sections_.value(section); }
    PhotoImportButton* photoButton() const { return photos_; }
    FileImportButton* filesButton() const { return files_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeSection(Section section, QLabel** header);
    void retranslate();
    void refreshCounts();
    void refreshPreset();
    void fitIcons();

    AppModel& model_;
    QHash<Section, QWidget*> sections_;
    QHash<Section, QLabel*> headers_;
    PhotoImportButton* photos_;
    FileImportButton* files_;
    QLabel* fileCountTitle_;
    QLabel* fileCount_;
    QLabel* fieldCountTitle_;
    QLabel* fieldCount_;
    QWidget* locationLine_;
    QLabel* locationText_;
    QHash<KelvoPlan::Preset, PresetRow*> presetRows_;
    QToolButton* settings_;
};

inline size_t qHash(SourceSidebar::Section section, size_t seed = 0) { return ::qHash(int(section), seed); }

} // namespace moltra
