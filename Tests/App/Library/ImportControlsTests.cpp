// The ways files come in: the file chooser's filters and answers, drops, and the photo door's
// import over an in-memory library.

#include "Moltra/App/Library/FileImportButton.h"
#include "Moltra/App/Library/ImportControls.h"
#include "Moltra/App/Library/PhotoImportButton.h"
#include "Moltra/Platform/FileNames.h"

#include "App/AppTestSupport.h"
#include "Support/FakeOpenPanel.h"
#include "Support/FileTestSupport.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Picked = PhotoImportButton::PickedItem;
using Type = PhotoLibrary::ResourceType;
using Status = PhotoLibrary::AuthorizationStatus;
using Level = PhotoLibrary::AccessLevel;

QStringList patternsOf(const QString& filter) {
    const qsizetype open = filter.lastIndexOf(u'(');
    return filter.mid(open + 1).chopped(1).split(u' ');
}

// A photo door over the harness's model and library. Imports run to their end before it goes.
struct PhotoDoor {
    PhotoDoor() { window.show(); }

    // Imports the picked items and waits until the import emptied the selection.
    QList<MediaSource> import(QList<Picked> picked) {
        // The spy has to exist before the selection is set, or the first of the two signals would
        // be missed.
        QSignalSpy changed(button, &PhotoImportButton::selectionChanged);
        // The model keeps what earlier imports added, so the count taken here marks where this
        // import's items begin. One door can then serve several imports in a row.
        const qsizetype before = h.model.items().size();
        button->setSelection(std::move(picked));
        EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 20000)); // set, then emptied
        // One more turn of the event loop gives a follow-up import the chance to show itself as a
        // third signal.
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 2); // and no import of the emptied selection
        EXPECT_TRUE(button->selection().isEmpty());
        QList<MediaSource> sources;
        for (const auto& item : h.model.items().mid(before))
            sources.append(item->source());
        return sources;
    }

    // The order of these members matters. The button's initializer uses both the model and the
    // window, so they come first. On destruction the window goes before the harness and deletes
    // its child button, so the button never outlives the model it refers to.
    ModelHarness h;
    QWidget window;
    PhotoImportButton* button = new PhotoImportButton(h.model, QStringLiteral("Add from Pictures…"), &window);
};

// A picked item whose load throws, as opposed to one that returns no bytes. The return type is
// spelled out because a lambda that only throws would otherwise be deduced to return void.
Picked failingData() {
    return Picked::data([]() -> std::optional<QByteArray> { throw std::runtime_error("the picker lost it"); });
}

} // namespace

// --- The chooser's filters --------------------------------------------------------------------

TEST(ImportControls, TheFirstFilterOffersEverySupportedFileInBothCasesAndAllFilesComeLast) {
    const QStringList filters = ImportControls::supportedNameFilters();
    // Stops the test before first() and last() could be called on an empty list.
    ASSERT_GE(filters.size(), 3);
    EXPECT_TRUE(filters.first().startsWith(QStringLiteral("Images, movies and PDFs (")));
    const QStringList supported = patternsOf(filters.first());
    for (const char* pattern : {"*.jpg", "*.JPG", "*.heic", "*.HEIC", "*.cr2", "*.CR2", "*.mov", "*.mp4", "*.pdf",
                                "*.png", "*.webp", "*.tif", "*.gif", "*.dng"})
        EXPECT_TRUE(supported.contains(QLatin1StringView(pattern))) << pattern;
    // A set drops duplicates, so equal sizes mean that no pattern is repeated, not even where two
    // types share an extension.
    EXPECT_EQ(supported.size(), QSet<QString>(supported.begin(), supported.end()).size()); // each once
    EXPECT_EQ(filters.last(), QStringLiteral("All files (*)"));

    // Then one filter per type, named as the MIME database names it, in the listed order.
    const QMimeDatabase types;
    // Finds the filter whose title is the type's description in the MIME database. The " (" added
    // to the title keeps a description from matching a longer one that merely starts with it. An
    // absent type yields filters.size(), which the upper bound in the loop below rejects.
    const auto positionOf = [&](const char* name) {
        const QString title = types.mimeTypeForName(QLatin1StringView(name)).comment() + QStringLiteral(" (");
        return std::find_if(filters.begin(), filters.end(), [&](const QString& f) { return f.startsWith(title); })
               - filters.begin();
    };
    // Index 0 is the combined filter, so the first type has to come at 1 or later. Each type must
    // then lie strictly after the one before it, which checks presence and order together.
    qsizetype previous = 0;
    for (const char* name : {"image/jpeg", "image/png", "image/tiff", "image/heif", "image/webp", "image/gif",
                             "video/quicktime", "video/mp4", "application/pdf"}) {
        const qsizetype at = positionOf(name);
        EXPECT_GT(at, previous) << name;
        EXPECT_LT(at, filters.size() - 1) << name;
        previous = at;
    }
    EXPECT_EQ(filters.size(), QSet<QString>(filters.begin(), filters.end()).size()); // no type twice
    // The photo door's first filter: pictures and movies, no documents.
    const QStringList photos = patternsOf(ImportControls::photoNameFilters().first());
    EXPECT_TRUE(photos.contains(QStringLiteral("*.jpg")) && photos.contains(QStringLiteral("*.mov"))
                && photos.contains(QStringLiteral("*.nef")));
    EXPECT_FALSE(photos.contains(QStringLiteral("*.pdf")));
}

// --- Add Files ----------------------------------------------------------------------------------

TEST(ImportControls, TheFileButtonAddsWhatTheChooserGivesInOneCallAndNothingWhenCancelled) {
    ModelHarness h;
    OpenPanelScope chooser;
    QWidget window;
    auto* button = new FileImportButton(h.model, QStringLiteral("Add Files"), &window);
    window.show();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Add Files"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Opens the file picker"));

    QSignalSpy itemsChanged(&h.model, &AppModel::itemsChanged);
    button->click();
    ASSERT_TRUE(chooser.panel().isChoosingFiles());
    EXPECT_EQ(chooser.panel().fileRequests().last().nameFilters, ImportControls::supportedNameFilters());
    // The names are deliberately out of alphabetical order, so a sorted result would not pass for
    // the chooser's own order.
    const QList<QUrl> chosen{QUrl::fromLocalFile(QStringLiteral("/photos/c.jpg")),
                             QUrl::fromLocalFile(QStringLiteral("/photos/a.heic")),
                             QUrl::fromLocalFile(QStringLiteral("/photos/b.pdf"))};
    chooser.panel().answerFiles(chosen);
    // Three files but a single notification: they reach the model together, not one by one.
    EXPECT_EQ(itemsChanged.count(), 1);
    EXPECT_EQ(namesOf(h.model.items()), QStringList({"c.jpg", "a.heic", "b.pdf"})); // the chooser's order

    button->click();
    // An empty answer stands for a cancelled chooser. The notification count must stay at 1, so
    // the model is not even told of an empty addition.
    chooser.panel().answerFiles({});
    EXPECT_EQ(itemsChanged.count(), 1);
    EXPECT_EQ(h.model.items().size(), 3);
}

// --- Drops --------------------------------------------------------------------------------------

TEST(ImportControls, ADropAddsItsLocalFilesAndIsTakenOnlyWhenItHadOne) {
    ModelHarness h;
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/photos/a.jpg"));
    const QUrl web(QStringLiteral("https://example.com/b.jpg"));
    EXPECT_FALSE(ImportControls::handleDroppedURLs({}, h.model));
    EXPECT_FALSE(ImportControls::handleDroppedURLs({web}, h.model));
    EXPECT_TRUE(h.model.items().isEmpty());
    // A folder is passed on as it is; its item fails when it loads.
    EXPECT_TRUE(
        ImportControls::handleDroppedURLs({web, local, QUrl::fromLocalFile(QStringLiteral("/photos"))}, h.model));
    // The web address is left out without spoiling the rest of the drop, and the local entries
    // keep their order.
    EXPECT_EQ(namesOf(h.model.items()), QStringList({"a.jpg", "photos"}));
}

// --- The photo door -----------------------------------------------------------------------------

TEST(PhotoImport, ItemsBecomeSourcesInPickOrderAndUnnamedAssetsCountTheSourcesBeforeThem) {
    PhotoDoor d;
    // This asset has no resources and therefore no file name to offer, which forces the numbered
    // name.
    d.h.photos->addAsset(QStringLiteral("bare"), false, {});
    d.h.photos->addAsset(QStringLiteral("clip"), true,
                         {{Type::photo, "still", {}, QStringLiteral("IMG_0007.HEIC")},
                          {Type::video, "movie", {}, QStringLiteral("IMG_0007.MOV")}});

    struct Case {
        const char* what;
        QList<Picked> picked;
        QList<MediaSource> expected;
    };
    // All cases share one door, yet numbering starts afresh with each import: the second case
    // expects "Photo 1" again although the first has already added an item of that name. Only
    // sources that were made are counted, so "bare", picked second after a failed load, is still
    // "Photo 1".
    const QList<Case> cases{
        {"a failed data load is skipped; an asset without resources is named by the sources before it",
         {failingData(), Picked::libraryItem(QStringLiteral("bare"))},
         {MediaSource::photoAsset(QStringLiteral("bare"), QStringLiteral("Photo 1"), false)}},
        {"assets that cannot be found are numbered and are no videos",
         {Picked::libraryItem(QStringLiteral("gone-1")), Picked::libraryItem(QStringLiteral("gone-2"))},
         {MediaSource::photoAsset(QStringLiteral("gone-1"), QStringLiteral("Photo 1"), false),
          MediaSource::photoAsset(QStringLiteral("gone-2"), QStringLiteral("Photo 2"), false)}},
        {"a video keeps its video resource's name",
         {Picked::data([] { return std::optional<QByteArray>(); }), Picked::libraryItem(QStringLiteral("clip"))},
         {MediaSource::photoAsset(QStringLiteral("clip"), QStringLiteral("IMG_0007.MOV"), true)}},
        {"nothing picked that can be added", {failingData()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d.import(c.picked), c.expected);
    }
}

TEST(PhotoImport, DeniedAccessDoesNotStopTheImport) {
    PhotoDoor d;
    // Starting undetermined makes the import ask for access; the answer set next is what it then
    // receives.
    d.h.photos->setAuthorizationStatus(Level::readWrite, Status::notDetermined);
    d.h.photos->setAuthorizationAnswer(Level::readWrite, Status::denied);
    d.h.photos->addAsset(QStringLiteral("p"), false, {{Type::photo, "jpeg", {}, QStringLiteral("p.jpg")}});
    EXPECT_EQ(d.import({Picked::libraryItem(QStringLiteral("p"))}),
              QList<MediaSource>{MediaSource::photoAsset(QStringLiteral("p"), QStringLiteral("p.jpg"), false)});
    // Asked exactly once, and the asset is still added under its resource's name after the
    // refusal.
    EXPECT_EQ(d.h.photos->authorizationRequests(Level::readWrite), 1);
}

TEST(PhotoImport, PickedBytesGoToAPrivateCopyAndAFailedWriteLeavesNoFile) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Has to be set before the private directory is looked up and before the door is made. The
    // assertion below confirms that it took effect, so the later listing looks at this test's own
    // directory.
    EnvironmentScope tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    const QString privateDirectory = FileSystem::privateTemporaryDirectory();
    ASSERT_TRUE(privateDirectory.startsWith(temp.path()));
    PhotoDoor d;

    const QList<MediaSource> written = d.import({Picked::data([] { return std::optional<QByteArray>("bytes"); })});
    ASSERT_EQ(written.size(), 1);
    const auto* copy = written[0].as<MediaSource::TemporaryCopy>();
    ASSERT_TRUE(copy);
    const QString path = FileNames::localPath(copy->url);
    // The generated name is a fixed prefix and an upper-case UUID without braces, and it carries
    // no extension.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^moltra-import-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(copy->originalName)
                    .hasMatch())
        << copy->originalName.toStdString();
    EXPECT_EQ(path, privateDirectory + u'/' + copy->originalName);
    EXPECT_EQ(fileContents(path), "bytes");
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(modeOf(path), 0600u);

    // The disk fills up: the item is added all the same, its file is not there, nothing is left.
    QList<MediaSource> failed;
    {
        // The inner block limits the failing writes to this one import; the checks after it run
        // with normal writes again.
        WriteFailureScope full(ENOSPC);
        failed = d.import({Picked::data([] { return std::optional<QByteArray>(QByteArray(4096, 'x')); })});
    }
    ASSERT_EQ(failed.size(), 1);
    const auto* lost = failed[0].as<MediaSource::TemporaryCopy>();
    ASSERT_TRUE(lost);
    EXPECT_FALSE(QFile::exists(FileNames::localPath(lost->url)));
    // Hidden entries are listed too, so a partly written file under any name would show up beside
    // the first import's copy.
    EXPECT_EQ(QDir(privateDirectory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{copy->originalName});
}

TEST(PhotoImport, TheButtonOpensPicturesAndAFileOutsideTheLibraryComesInAsAFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    OpenPanelScope chooser;
    PhotoDoor d;
    const QString inside = home.filePath(QStringLiteral("Pictures/in.jpg"));
    // The asset is registered under the file's own path, which is how a chosen file can be matched
    // to the library. No file is created on disk here; the paths alone decide.
    d.h.photos->addAsset(inside, false, {{Type::photo, "jpeg", {}, QStringLiteral("in.jpg")}});

    d.button->click();
    ASSERT_TRUE(chooser.panel().isChoosingFiles());
    const OpenPanel::FileRequest request = chooser.panel().fileRequests().last();
    EXPECT_EQ(request.directory, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(request.nameFilters, ImportControls::photoNameFilters());

    QSignalSpy changed(d.button, &PhotoImportButton::selectionChanged);
    const QUrl outside = QUrl::fromLocalFile(home.filePath(QStringLiteral("Desktop/out.png")));
    // The file outside the library is given first, so the result also shows that both kinds of
    // source keep the chosen order.
    chooser.panel().answerFiles({outside, QUrl::fromLocalFile(inside)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 20000)); // picked, then imported
    QList<MediaSource> sources;
    for (const auto& item : d.h.model.items())
        sources.append(item->source());
    EXPECT_EQ(sources, (QList<MediaSource>{MediaSource::file(outside),
                                           MediaSource::photoAsset(inside, QStringLiteral("in.jpg"), false)}));

    // A cancelled chooser starts nothing.
    d.button->click();
    chooser.panel().answerFiles({});
    EXPECT_TRUE(d.button->selection().isEmpty());
    EXPECT_EQ(d.h.model.items().size(), 2);
}
