// The clean sheet's and the confirmation's decisions, without a screen.

#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/CleanFlow/DestinationPicker.h"
#include "Moltra/CleanFlow/ReplaceOriginalConfirmation.h"

#include "App/AppTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Preset = KelvoPlan::Preset;
using Items = QList<std::shared_ptr<MediaItem>>;

// An item built in the test; without a snapshot it stands for a file not read yet.
std::shared_ptr<MediaItem> item(std::optional<MetadataSnapshot> snapshot, ContainerKind kind = ContainerKind::jpeg) {
    // The counter lasts for the whole test program and is raised before use, so the first item is
    // /photos/1.jpg, the next /photos/2.jpg, and no two items share a source URL.
    static int made = 0;
    auto made_item = std::make_shared<MediaItem>(
        MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/%1.jpg").arg(++made))), QStringLiteral("x"));
    // The path ends in .jpg whatever the kind, so the kind has to be set by hand: a RAW or PDF
    // item differs from a JPEG one only through this call.
    made_item->setKind(kind);
    made_item->setSnapshot(std::move(snapshot));
    return made_item;
}

// Builds a read snapshot whose capability is chosen by the row. The note tests depend on that
// capability, while the fields only make the snapshot look ordinary.
MetadataSnapshot withCapability(QList<MetadataField> fields, RemovalCapability capability) {
    MetadataSnapshot snapshot = snapshotWith(std::move(fields));
    snapshot.capability = capability;
    return snapshot;
}

// Keeps the order and any duplicates, so comparing the result with a list also checks the sequence
// and that nothing was counted twice.
QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList ids;
    for (const MetadataField& f : fields)
        ids.append(f.identifier);
    return ids;
}

// Overrides are keyed by field identifier: true removes the field and false keeps it, whatever the
// preset says. The whole map is replaced, not merged.
KelvoPlan planWith(Preset preset, QHash<QString, bool> overrides = {}) {
    KelvoPlan p = plan(preset);
    p.fieldOverrides = std::move(overrides);
    return p;
}

const MetadataField kLatitude = field("exif.gps.latitude", Category::location);
const MetadataField kLongitude = field("exif.gps.longitude", Category::location);
const MetadataField kMake = field("exif.make", Category::device);
const MetadataField kArtist = field("exif.artist", Category::identity);
// The last argument marks the field as protected. Its category is location so that the
// location-only preset would otherwise take it, which leaves the protection as the one reason it
// stays.
const MetadataField kOrientation = field("exif.orientation", Category::location, true);

} // namespace

// Fields are merged across items by identifier, in the order they are first met. In the first row
// the second photo lists longitude before latitude, yet the result stays latitude, longitude,
// because the first photo set the order; the device field drops out since the preset covers
// location only.
TEST(CleanSheetDecisions, FieldsToRemoveKeepsTheFirstOfEachIdentifierThePlanRemoves) {
    struct Row {
        const char* name;
        Items items;
        KelvoPlan plan;
        QStringList expected;
    };
    const QList<Row> rows = {
        {"two photos with the same two GPS fields count them once",
         {item(snapshotWith({kLatitude, kLongitude, kMake})), item(snapshotWith({kLongitude, kLatitude}))},
         plan(Preset::locationOnly),
         {"exif.gps.latitude", "exif.gps.longitude"}},
        {"an override that keeps a location field leaves it out",
         {item(snapshotWith({kLatitude, kLongitude}))},
         planWith(Preset::locationOnly, {{"exif.gps.latitude", false}}),
         {"exif.gps.longitude"}},
        {"an override that removes a field outside the plan counts it",
         {item(snapshotWith({kLatitude, kMake}))},
         planWith(Preset::locationOnly, {{"exif.make", true}}),
         {"exif.gps.latitude", "exif.make"}},
        {"items not read yet add nothing",
         {item(std::nullopt), item(snapshotWith({kArtist}))},
         plan(Preset::everything),
         {"exif.artist"}},
        {"protected fields never count, not even by an override",
         {item(snapshotWith({kOrientation, kLatitude}))},
         planWith(Preset::locationOnly, {{"exif.orientation", true}}),
         {"exif.gps.latitude"}},
        {"nothing read at all", {item(std::nullopt)}, plan(Preset::everything), {}},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, since every row fails at the same line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(identifiers(CleanSheet::fieldsToRemove(row.items, row.plan)), row.expected);
    }
}

TEST(CleanSheetDecisions, CategoryCountsFollowTheDisplayOrderAndLeaveOutEmptyCategories) {
    // The input is deliberately out of display order, and the two location fields stand apart, so
    // a count of 2 shows that grouping does not depend on neighbours.
    const QList<MetadataField> fields = {field("o", Category::other),    kLatitude, kMake,
                                         field("s", Category::software), kArtist,   kLongitude};
    const QList<CleanSheet::CategoryCount> expected = {
        {Category::location, 2}, {Category::identity, 1}, {Category::device, 1},
        {Category::software, 1}, {Category::other, 1},
    };
    EXPECT_EQ(CleanSheet::categoryCounts(fields), expected);
    // No fields gives an empty list, not one zero entry per category.
    EXPECT_TRUE(CleanSheet::categoryCounts({}).isEmpty());
}

// The three answers rest on different data. Re-encoding and the RAW count need a snapshot's
// capability, so an unread RAW file counts as 0, whereas the PDF note goes by the item's kind and
// works before the file is read. One matching item in a mixed list is enough for the re-encoding
// offer.
TEST(CleanSheetDecisions, ReencodingRawAndPDFNotesReadTheRightPartOfEachItem) {
    struct Row {
        const char* name;
        Items items;
        bool reencoding;
        qint64 raw;
        bool pdf; // among the items; the note needs the Pictures destination too
    };
    const QList<Row> rows = {
        {"a file only re-encoding can clean",
         {item(withCapability({kMake}, RemovalCapability::reencodeOnly)),
          item(withCapability({kMake}, RemovalCapability::lossless))},
         true,
         0,
         false},
        {"one RAW negative among JPEG files",
         {item(withCapability({kMake}, RemovalCapability::protectedFormat), ContainerKind::raw),
          item(withCapability({kMake}, RemovalCapability::lossless)),
          item(withCapability({kMake}, RemovalCapability::lossless))},
         false,
         1,
         false},
        {"unread files say nothing of their capability, whatever their kind",
         {item(std::nullopt, ContainerKind::raw), item(std::nullopt, ContainerKind::tiff)},
         false,
         0,
         false},
        {"an unread PDF is a PDF", {item(std::nullopt, ContainerKind::pdf)}, false, 0, true},
        {"a read PDF",
         {item(withCapability({kArtist}, RemovalCapability::rebuilt), ContainerKind::pdf)},
         false,
         0,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CleanSheet::offersReencoding(row.items), row.reencoding);
        EXPECT_EQ(CleanSheet::rawCount(row.items), row.raw);
        for (const DestinationPicker::Option& option : DestinationPicker::options()) {
            // Each row is tried with every destination, so a PDF row expects the note for Pictures
            // and its absence for all the others.
            const bool expected = row.pdf && option.value == ExportDestination::photoLibrary();
            EXPECT_EQ(CleanSheet::showsPDFNote(option.value, row.items), expected) << option.word.toStdString();
        }
    }
}

// A folder destination matches the folder row by its type alone, ignoring path and suffix, while a
// copy beside the original must also have the same suffix as the row.
TEST(CleanSheetDecisions, DestinationRowsSelectionAndTitles) {
    const QString suffix = QStringLiteral(" (cleaned)");
    const auto alongside = ExportDestination::alongsideOriginal(suffix);
    // Index 1 relies on the order of the options, which the word list at the end of this test pins
    // down.
    const auto placeholder = DestinationPicker::options()[1].value; // the folder row's option
    const auto exports = ExportDestination::folder(QUrl::fromLocalFile(QStringLiteral("/home/u/Exports")), suffix);
    // The trailing slash matters: the title must still read "tmp", not an empty name.
    const auto otherSuffix =
        ExportDestination::folder(QUrl::fromLocalFile(QStringLiteral("/tmp/")), QStringLiteral("x"));
    struct Row {
        const char* name;
        ExportDestination destination;
        ExportDestination option;
        bool selected;
        QString title;
    };
    // The characters U+2068 and U+2069 around a folder name are Unicode's first strong isolate and
    // its closing mark. They keep a name in a right-to-left script from reordering the text around
    // it, and the expected titles must include them.
    const QList<Row> rows = {
        {"a chosen folder selects the folder row and names it", exports, placeholder, true,
         "Folder: \u2068Exports\u2069"},
        {"any folder and suffix select it", otherSuffix, placeholder, true, "Folder: \u2068tmp\u2069"},
        {"before a folder is chosen", alongside, placeholder, false, "Save to Folder…"},
        {"copies beside the original", alongside, alongside, true, "Save Beside Original"},
        {"beside the original under another suffix is no row's",
         ExportDestination::alongsideOriginal(QStringLiteral("-clean")), alongside, false, "Save Beside Original"},
        {"a folder does not name other rows", exports, ExportDestination::replaceOriginal(), false, "Replace Original"},
        {"the Pictures folder", ExportDestination::photoLibrary(), ExportDestination::photoLibrary(), true,
         "Save to Pictures"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DestinationPicker::isSelected(row.destination, row.option), row.selected);
        EXPECT_EQ(DestinationPicker::optionTitle(row.destination, row.option), row.title);
    }

    QStringList words;
    for (const DestinationPicker::Option& option : DestinationPicker::options())
        words.append(option.word);
    // Checks the order as well as the words; moving the folder option would also break the
    // placeholder taken by index above.
    EXPECT_EQ(words, QStringList({"alongside", "folder", "photos", "share", "replace"}));
}

// Only the replace option gets a title with an ellipsis, as it leads to a confirmation before
// anything runs.
TEST(CleanSheetDecisions, StartSheetAndWarningTitles) {
    for (const DestinationPicker::Option& option : DestinationPicker::options())
        EXPECT_EQ(CleanSheet::startTitle(option.value),
                  option.word == u"replace" ? QStringLiteral("Replace…") : QStringLiteral("Clean"))
            << option.word.toStdString();

    // Zero takes the plural, so only a count of exactly 1 gives the singular.
    EXPECT_EQ(CleanSheet::sheetTitle(0), "Clean 0 Files");
    EXPECT_EQ(CleanSheet::sheetTitle(1), "Clean 1 File");
    // Both the number and the noun change with the count, so 1 and 3 cover the two forms.
    EXPECT_EQ(ReplaceOriginalConfirmation::warningText(1), "This overwrites 1 original file");
    EXPECT_EQ(ReplaceOriginalConfirmation::warningText(3), "This overwrites 3 original files");
}
