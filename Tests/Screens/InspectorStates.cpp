// Screen states of the inspector pane: reading, failed, a damaged file, a read photo (also in the
// narrowest pane, and with more warnings than it shows cards for), a photo whose maker note could not
// be listed, a search without matches, and a section of protected fields only.

#include "Moltra/App/AppModel.h"
#include "Moltra/Inspector/InspectorView.h"
#include "Moltra/Inspector/MetadataSearchField.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoOutcome.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "Screens/ScreenStates.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace moltra::screens {
namespace {

using C = MetadataCategory;

// The pane with a model and a loader of its own, which live as long as the pane.
class InspectorScreen : public QWidget {
public:
    explicit InspectorScreen(MediaLoader::FileReader read = [](const QString& path) {
        return FileSystem::readWhole(path).bytes;
    }) {
        auto* prompter = new ReviewPrompter(std::make_shared<InMemoryUserDefaults>(),
                                            [] { return QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC); });
        loader = new MediaLoader(std::move(read), this);
        model = new AppModel(std::unique_ptr<ReviewPrompter>(prompter), loader, this);
        view = new InspectorView(*model);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }

    std::shared_ptr<MediaItem> item(const QString& name) {
        auto made = std::make_shared<MediaItem>(
            MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/nonexistent/Holiday/") + name)), name);
        made->setLoader(loader);
        items.append(made);
        model->setItems(items);
        return made;
    }

    MediaLoader* loader;
    AppModel* model;
    InspectorView* view;
    QList<std::shared_ptr<MediaItem>> items;
};

MetadataField field(const char* identifier, const char* label, const char* value, C category,
                    std::optional<qint64> bytes = std::nullopt, bool isProtected = false) {
    MetadataField f;
    f.identifier = QString::fromUtf8(identifier);
    f.label = QString::fromUtf8(label);
    f.displayValue = QString::fromUtf8(value);
    f.category = category;
    f.byteSize = bytes;
    f.isProtected = isProtected;
    return f;
}

MetadataSnapshot photo() {
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::jpeg;
    snapshot.byteCount = 3'412'112;
    snapshot.pixelWidth = 4032;
    snapshot.pixelHeight = 3024;
    snapshot.capability = RemovalCapability::lossless;
    snapshot.coordinate = GeoCoordinate{51.500733, -0.124625, 12.4};
    snapshot.captureDate = QDateTime(QDate(2024, 4, 12), QTime(18, 30, 55), Qt::UTC);
    snapshot.fields = {
        field("exif.gps.latitude", "GPS Latitude", "51.500733", C::location, 24),
        field("exif.gps.longitude", "GPS Longitude", "-0.124625", C::location, 24),
        field("exif.gps.altitude", "GPS Altitude", "12.4 m", C::location, 8),
        field("exif.0x013B", "Artist", "Anna <b>Straße</b>", C::identity, 12),
        field("exif.0x8298", "Copyright", "© 2024 Anna Straße. All rights reserved.", C::identity, 42),
        field("xmp.xmpMM:DocumentID", "Document ID", "xmp.did:F77F1174072068118083A3A6C3E0F0A0D4C2", C::identity, 44),
        field("exif.0x010F", "Camera Make", "Canon", C::device, 6),
        field("exif.0x0110", "Camera Model", "Canon EOS R6", C::device, 13),
        field("exif.0xA434", "Lens Model", "RF24-105mm F4 L IS USM", C::device, 23),
        field("exif.0x9003", "Date Taken", "12 Apr 2024 at 18:30:55", C::timestamps, 20),
        field("exif.0x0131", "Software", "Adobe Lightroom 7.2", C::software, 19),
        field("exif.0x0112", "Orientation", "Top-left", C::other, 2, true),
    };
    snapshot.fields[7].note = QStringLiteral("Written by the camera body; names the exact model.");
    return snapshot;
}

// Shows the pane and waits for its load of `item` to fail. Showing the pane tries a failed load
// again, so it is shown before the wait: the picture then never catches the retry's reading state.
QWidget* shownOnceFailed(InspectorScreen* screen, const MediaItem& item) {
    screen->show();
    const bool ended =
        QTest::qWaitFor([&] { return item.loadState().kind == MediaItem::LoadState::Kind::failed; }, 20000);
    Q_ASSERT(ended);
    Q_UNUSED(ended);
    return screen;
}

QWidget* reading() {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("IMG_20240412_183055.jpg")));
    // Loading already: the pane's own load then does nothing, and the state stays.
    item->setLoadState(MediaItem::LoadState::loading());
    screen->view->setItem(item);
    return screen;
}

QWidget* failed() {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("beach.heic")));
    item->setKind(ContainerKind::heif);
    screen->view->setItem(item);
    // The pane's load reads a file that is not there.
    return shownOnceFailed(screen, *item);
}

// A PNG cut short before its image data: its load fails, saying what the file lacks.
QWidget* damaged() {
    auto* screen = new InspectorScreen([](const QString&) {
        QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.png"));
        return file.open(QIODevice::ReadOnly) ? file.read(57) : QByteArray();
    });
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("beach.png")));
    screen->view->setItem(item);
    return shownOnceFailed(screen, *item);
}

// A trail camera's photo whose maker note no library decodes: the note's warning, and the field
// that stands for what could not be listed in the open identity section.
QWidget* unlistedMakerNote() {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("TRAIL0042.JPG")));
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/identity/unknown-maker-note.jpg"));
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    item->setKind(ContainerKind::jpeg);
    item->setByteCount(bytes.size());
    item->setSnapshot(KelvoEngine::snapshot(bytes, ContainerKind::jpeg));
    item->setLoadState(MediaItem::LoadState::ready());
    screen->view->setItem(item);
    screen->view->toggleExpanded(C::location); // so that the identity section shows below it
    return screen;
}

// A phone's photo taken in north Iceland (65.7° N), as a photo-library export names it: the map
// draws the island's land and the sea north of it.
QWidget* icelandPhoto() {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("photoprism__Iceland-P3.jpg")));
    item->setKind(ContainerKind::jpeg);
    item->setByteCount(1'284'406);
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::jpeg;
    snapshot.byteCount = 1'284'406;
    snapshot.pixelWidth = 4032;
    snapshot.pixelHeight = 3024;
    snapshot.capability = RemovalCapability::lossless;
    snapshot.coordinate = GeoCoordinate{65.6835, -18.0878, 14.0};
    snapshot.captureDate = QDateTime(QDate(2019, 7, 21), QTime(22, 41, 3), Qt::UTC);
    snapshot.fields = {
        field("exif.gps.latitude", "GPS Latitude", "65.6835", C::location, 24),
        field("exif.gps.longitude", "GPS Longitude", "-18.0878", C::location, 24),
        field("exif.gps.altitude", "GPS Altitude", "14 m", C::location, 8),
        field("exif.0x010F", "Camera Make", "Apple", C::device, 6),
        field("exif.0x0110", "Camera Model", "iPhone X", C::device, 9),
        field("exif.0xA434", "Lens Model", "iPhone X back dual camera 4mm f/1.8", C::device, 36),
        field("exif.0x9003", "Date Taken", "21 Jul 2019 at 22:41:03", C::timestamps, 20),
        field("icc.desc", "Colour Profile", "Display P3", C::colorProfile, 536),
    };
    item->setSnapshot(snapshot);
    item->setLoadState(MediaItem::LoadState::ready());
    screen->view->setItem(item);
    return screen;
}

QWidget* readPhoto(const QString& query) {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("IMG_20240412_183055.jpg")));
    item->setKind(ContainerKind::jpeg);
    item->setByteCount(3'412'112);
    item->setSnapshot(photo());
    item->setLoadState(MediaItem::LoadState::ready());
    screen->view->setItem(item);
    if (!query.isEmpty())
        screen->view->setSearchText(query);
    return screen;
}

// A file that raises more warnings than the pane shows cards for.
QWidget* manyWarnings() {
    QWidget* screen = readPhoto({});
    auto* view = screen->findChild<InspectorView*>();
    MetadataSnapshot snapshot = photo();
    for (int i = 1; i <= 12; ++i)
        snapshot.warnings.append(QStringLiteral("Embedded block %1 could not be read in full.").arg(i));
    view->item()->setSnapshot(snapshot);
    return screen;
}

QWidget* protectedSection() {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("scan.tif")));
    item->setKind(ContainerKind::tiff);
    item->setByteCount(912'044);
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::tiff;
    snapshot.pixelWidth = 1200;
    snapshot.pixelHeight = 1600;
    snapshot.capability = RemovalCapability::lossless;
    snapshot.fields = {
        field("tiff.0x0100", "Image Width", "1200", C::other, 12, true),
        field("tiff.0x0101", "Image Height", "1600", C::other, 12, true),
        field("tiff.0x0102", "Bits Per Sample", "8, 8, 8", C::other, 18, true),
        field("tiff.0x0112", "Orientation", "Top-left", C::other, 12, true),
    };
    item->setSnapshot(snapshot);
    item->setLoadState(MediaItem::LoadState::ready());
    screen->view->setItem(item);
    screen->view->toggleExpanded(C::other);
    screen->view->setShowsRawValues(true);
    return screen;
}

// A phone's movie after a clean, in the pane the main window gives at 1180 points. The reader
// labels a QuickTime key by the key itself, written without a space: at a large text it is the
// widest thing in the pane, in the result card and in its section.
QWidget* cleanedMovie() {
    auto* screen = new InspectorScreen;
    const std::shared_ptr<MediaItem> item = screen->item(fileName(QStringLiteral("drewnoakes__with-gps.mov")));
    const MetadataField location =
        field("qt.ilst.com.apple.quicktime.location.ISO6709", "com.apple.quicktime.location.ISO6709",
              "+51.5007-000.1246+012.400/", C::location, 26);
    MetadataSnapshot after;
    after.kind = ContainerKind::quickTime;
    after.byteCount = 2'470'243;
    after.pixelWidth = 1920;
    after.pixelHeight = 1080;
    after.capability = RemovalCapability::lossless;
    after.fields = {
        field("qt.ilst.com.apple.quicktime.software", "com.apple.quicktime.software", "17.4.1", C::software, 6),
        field("qt.mvhd.creationTime", "Movie Creation Date", "14 May 2023 at 18:22:41", C::timestamps, 4),
    };
    MetadataSnapshot before = after;
    before.byteCount = after.byteCount + 78;
    before.fields.prepend(location);
    KelvoOutcome outcome;
    outcome.sourceName = item->displayName();
    outcome.status = KelvoOutcome::Status::cleaned();
    outcome.before = before;
    outcome.after = after;
    outcome.strategy = KelvoStrategy::containerSurgery;
    outcome.removedFields = {location};
    outcome.verification = VerificationReport{{
        {QStringLiteral("Movie structure valid"), true,
         QStringLiteral("Movie header and media data are both present and the box tree parses cleanly.")},
        {QStringLiteral("Metadata removed"), true,
         QStringLiteral("com.apple.quicktime.location.ISO6709 no longer appears in the output.")},
    }};
    outcome.outputURL = QUrl::fromLocalFile(QStringLiteral("/home/anna/Videos/drewnoakes__with-gps (cleaned).mov"));
    item->setKind(ContainerKind::quickTime);
    item->setByteCount(after.byteCount);
    item->setSnapshot(after);
    item->setOutcome(outcome);
    item->setLoadState(MediaItem::LoadState::ready());
    screen->view->setItem(item);
    screen->view->toggleExpanded(C::software);
    return screen;
}

const bool registered = registerStates({
    {QStringLiteral("inspector-reading"), {400, 420}, reading, {QStringLiteral("inspector-progress")}},
    {QStringLiteral("inspector-failed"), {400, 420}, failed, {QStringLiteral("inspector-failure")}},
    {QStringLiteral("inspector-damaged"), {400, 420}, damaged, {QStringLiteral("inspector-failure")}},
    {QStringLiteral("inspector-unlisted-maker-note"),
     {400, 1100},
     unlistedMakerNote,
     {QStringLiteral("inspector-warnings"), QStringLiteral("category-section-identity")}},
    {QStringLiteral("inspector-photo"),
     {400, 1500},
     [] { return readPhoto({}); },
     {QStringLiteral("privacy-headline"), QStringLiteral("metadata-search"),
      QStringLiteral("category-disclosure-location")}},
    {QStringLiteral("inspector-iceland-photo"),
     {400, 1100},
     icelandPhoto,
     {QStringLiteral("privacy-headline"), QStringLiteral("location-map")}},
    // The narrowest pane the main window gives the inspector.
    {QStringLiteral("inspector-photo-narrow"),
     {320, 1500},
     [] { return readPhoto({}); },
     {QStringLiteral("privacy-headline"), QStringLiteral("category-disclosure-location")}},
    {QStringLiteral("inspector-no-matches"),
     {400, 900},
     [] { return readPhoto(QStringLiteral("zebra")); },
     {QStringLiteral("metadata-search"), QStringLiteral("empty-state-title")}},
    {QStringLiteral("inspector-many-warnings"),
     {400, 1500},
     manyWarnings,
     {QStringLiteral("inspector-warnings"), QStringLiteral("inspector-more-warnings")}},
    {QStringLiteral("inspector-cleaned-movie"),
     {340, 1100},
     cleanedMovie,
     {QStringLiteral("inspector-name"), QStringLiteral("inspector-badges"), QStringLiteral("inspector-detail"),
      QStringLiteral("clean-result"), QStringLiteral("result-bytes-saved"),
      QStringLiteral("category-section-software")}},
    {QStringLiteral("inspector-protected-section"),
     {400, 760},
     protectedSection,
     {QStringLiteral("category-section-other"), QStringLiteral("field-kept")}},
});

} // namespace
} // namespace moltra::screens
