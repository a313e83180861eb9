// Screen states of the clean sheet and the replace-original confirmation, each in the dialog the
// shell puts it in, over a model of its own.

#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/CleanFlow/ReplaceOriginalConfirmation.h"

#include "App/AppTestSupport.h"
#include "Screens/ScreenStates.h"

#include <QCheckBox>
#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

namespace moltra::screens {
namespace {

using test_support::field;
using test_support::snapshotWith;
using Category = MetadataCategory;

// A dialog that owns the model its content shows, and lets the content go first.
class ModelDialog : public QDialog {
public:
    // The layout installs itself on the dialog it is given, which owns it from then on;
    // setContent() reaches it through layout().
    ModelDialog() { new QVBoxLayout(this); }
    // Members are destroyed before the QWidget base deletes its children, so without this the
    // content would outlive the harness and its model. Only direct children are deleted, as each
    // takes its own children with it.
    ~ModelDialog() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

    // The kind is set only after the harness has settled, so it comes after whatever adding the
    // item set going.
    void add(const QString& name, MetadataSnapshot snapshot, ContainerKind kind) {
        const std::shared_ptr<MediaItem> item = harness.add(name, std::move(snapshot));
        harness.settle();
        item->setKind(kind);
    }
    // Without margins the content reaches the dialog's edges. The layout makes the content a child
    // of the dialog, which is how the destructor finds it.
    void setContent(QWidget* content) {
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->addWidget(content);
    }

    test_support::ModelHarness harness;
};

// Sets how the fields can be removed on top of a snapshot that holds just the fields.
MetadataSnapshot snapshot(QList<MetadataField> fields, RemovalCapability capability) {
    MetadataSnapshot s = snapshotWith(std::move(fields));
    s.capability = capability;
    return s;
}

// Photos with location, identity, software and preview fields, one only re-encoding can clean,
// a RAW negative and a PDF.
void addMixedFiles(ModelDialog& dialog) {
    // Six fields in five categories, as location has two. Over all four files location and
    // identity each occur in three, so the sheet has categories that span files.
    dialog.add(
        fileName(QStringLiteral("IMG_0042.jpg")),
        snapshot({field("exif.gps.latitude", Category::location), field("exif.gps.longitude", Category::location),
                  field("exif.artist", Category::identity), field("exif.software", Category::software),
                  field("jpeg.thumbnail", Category::thumbnail), field("exif.make", Category::device)},
                 RemovalCapability::lossless),
        ContainerKind::jpeg);
    // The only file here that needs re-encoding; the mixed state lists "allow-reencoding" among
    // its names.
    dialog.add(fileName(QStringLiteral("scan.webp")),
               snapshot({field("exif.gps.latitude", Category::location), field("xmp.creator", Category::identity)},
                        RemovalCapability::reencodeOnly),
               ContainerKind::webp);
    dialog.add(fileName(QStringLiteral("DSC_1001.NEF")),
               snapshot({field("exif.gps.latitude", Category::location)}, RemovalCapability::protectedFormat),
               ContainerKind::raw);
    dialog.add(fileName(QStringLiteral("lease.pdf")),
               snapshot({field("pdf.info.author", Category::identity)}, RemovalCapability::rebuilt),
               ContainerKind::pdf);
}

// The files and the destination are in the model before the sheet is built, so it starts from
// them. The dialog has no parent, so whoever calls this owns it.
QWidget* cleanSheet(const ExportDestination& destination, bool mixed) {
    auto* dialog = new ModelDialog;
    if (mixed)
        addMixedFiles(*dialog);
    else
        dialog->add(fileName(QStringLiteral("IMG_0042.jpg")),
                    snapshot({field("exif.gps.latitude", Category::location), field("exif.artist", Category::identity)},
                             RemovalCapability::lossless),
                    ContainerKind::jpeg);
    dialog->harness.model.setDestination(destination);
    dialog->setContent(new CleanSheet(dialog->harness.model));
    return dialog;
}

// Needs replaceOriginal() as the destination before the content is built, since that is the choice
// being confirmed.
QWidget* confirmation(bool acknowledged) {
    auto* dialog = new ModelDialog;
    addMixedFiles(*dialog);
    dialog->harness.model.setDestination(ExportDestination::replaceOriginal());
    auto* content = new ReplaceOriginalConfirmation(dialog->harness.model);
    dialog->setContent(content);
    // Ticked through the widget itself, so its toggled signal reaches the content as a click's
    // would. The lookup depends on the checkbox keeping this object name.
    if (acknowledged)
        content->findChild<QCheckBox*>(QStringLiteral("replace-acknowledge"))->setChecked(true);
    // Active, as a sheet the shell opens: the picture shows where the focus starts.
    QTimer::singleShot(0, dialog, [dialog] { dialog->activateWindow(); });
    return dialog;
}

// The initialiser exists for its side effect: it registers the states during static
// initialisation. The widgets are built inside lambdas because no QWidget may be created before
// the QApplication. The mixed sheet is given 1180 in height against 780 for the single file, as it
// has more to show.
const bool registered = registerStates({
    {QStringLiteral("clean-sheet"),
     {560, 1180},
     [] { return cleanSheet(ExportDestination::photoLibrary(), true); },
     {QStringLiteral("preset-shareSafely"), QStringLiteral("category-count-location"),
      QStringLiteral("destination-photos"), QStringLiteral("pdf-note"), QStringLiteral("allow-reencoding"),
      QStringLiteral("raw-skipped"), QStringLiteral("start-clean")}},
    {QStringLiteral("clean-sheet-replace"),
     {560, 780},
     [] { return cleanSheet(ExportDestination::replaceOriginal(), false); },
     {QStringLiteral("destination-replace"), QStringLiteral("destination-explanation"), QStringLiteral("start-clean")}},
    {QStringLiteral("replace-confirmation"),
     {560, 480},
     [] { return confirmation(false); },
     {QStringLiteral("replace-warning"), QStringLiteral("replace-acknowledge"), QStringLiteral("replace-confirm")}},
    {QStringLiteral("replace-confirmation-acknowledged"),
     {560, 480},
     [] { return confirmation(true); },
     {QStringLiteral("replace-confirm")}},
});

} // namespace
} // namespace moltra::screens
