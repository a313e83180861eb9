// Screen states of the inspector's cards: the location card with altitude and date, a cleaned
// result with eight removed fields folded and unfolded, a failed result, and a PDF history with
// removed text.

#include "Moltra/Inspector/CleanResultCard.h"
#include "Moltra/Inspector/LocationCard.h"
#include "Moltra/Inspector/PDFHistoryCard.h"
#include "Screens/ScreenStates.h"

#include <QTest>
#include <QTimer>

namespace moltra::screens {
namespace {

// Every state registered below is laid out at this width, so changing it can re-wrap the text of
// every card here.
constexpr int kCardWidth = 368; // the inspector's ideal 400 less its padding

// Answers every lookup with one place, on the next turn of the event loop.
class FixedGeocoder : public ReverseGeocoder {
public:
    // The coordinate and the locale are ignored, so the answer is the same wherever the card's
    // point lies. The call returns true before the completion has run; a caller sees the place
    // only once the event loop turns.
    bool lookUp(double, double, const QLocale&, Completion completion) override {
        // The completion is captured by copy because the parameter is gone by the time the timer
        // fires. The lambda uses nothing of the geocoder itself, so it can still run after that
        // object is destroyed.
        QTimer::singleShot(0, [completion] {
            MapItem item;
            item.name = QStringLiteral("Westminster");
            item.cityWithContext = QStringLiteral("England, United Kingdom");
            item.isApproximate = true;
            completion({std::nullopt, {item}});
        });
        return true;
    }
};

// The texts go through fromUtf8 because several hold characters outside ASCII, such as "Straße",
// "160 × 120" and "90° CW". Members not set here keep their defaults.
MetadataField field(const char* identifier, const char* label, const char* value, MetadataCategory category) {
    MetadataField f;
    f.identifier = QString::fromUtf8(identifier);
    f.label = QString::fromUtf8(label);
    f.displayValue = QString::fromUtf8(value);
    f.category = category;
    return f;
}

KelvoOutcome cleaned() {
    using C = MetadataCategory;
    KelvoOutcome outcome;
    outcome.status = KelvoOutcome::Status::cleaned();
    // The snapshot has to be assigned before the next line writes through it, since an empty
    // optional has nothing to point at.
    outcome.before = MetadataSnapshot();
    outcome.before->byteCount = 3'412'112;
    outcome.after = MetadataSnapshot();
    // Together with the size before, this gives a saving of 3,412,112 - 3,380,544 = 31,568 bytes.
    outcome.after->byteCount = 3'380'544;
    outcome.strategy = KelvoStrategy::containerSurgery;
    // The Artist value holds literal tags: shown as rich text it would turn bold and lose them.
    // The Document ID is one long run without spaces, which puts line breaking to the test.
    outcome.removedFields = {
        field("exif.gps.latitude", "GPS Latitude", "51.500733", C::location),
        field("exif.gps.longitude", "GPS Longitude", "-0.124625", C::location),
        field("exif.gps.altitude", "GPS Altitude", "12.4 m", C::location),
        field("exif.0x013B", "Artist", "Anna <b>Straße</b>", C::identity),
        field("exif.0x8298", "Copyright", "© 2024 Anna Straße. All rights reserved.", C::identity),
        field("xmp.xmpMM:DocumentID", "Document ID", "xmp.did:F77F1174072068118083A3A6C3E0F0A0D4C2", C::identity),
        field("exif.0x0131", "Software", "Adobe Lightroom 7.2 (Macintosh)", C::software),
        field("exif.thumbnail", "Embedded Thumbnail", "160 × 120 JPEG, 6 KB", C::thumbnail),
        field("exif.exif.927C", "Maker Note", "582 bytes of vendor-private data", C::device),
    };
    // The key repeats the identifier of the maker note in the removed fields above; change both
    // together, or the reason no longer refers to a removed field.
    outcome.removalReasons = {
        {QStringLiteral("exif.exif.927C"), QStringLiteral("It held the owner's name and the camera's serial number.")}};
    outcome.retainedFields = {{field("exif.0x0112", "Orientation", "Rotate 90° CW", C::other),
                               QStringLiteral("The image needs it to display upright.")}};
    outcome.verification = VerificationReport{{
        {QStringLiteral("Image decodes"), true, QStringLiteral("The cleaned file opens as an image.")},
        {QStringLiteral("Pixels identical"), true, QStringLiteral("Every pixel matches the original.")},
        {QStringLiteral("Metadata removed"), true, QStringLiteral("None of the selected fields remain.")},
    }};
    // Only the path is stored; nothing here creates that file.
    outcome.outputURL = QUrl::fromLocalFile(QStringLiteral("/home/anna/Pictures/Holiday (cleaned).jpg"));
    return outcome;
}

// A phone's movie: QuickTime keys with long labels and a position written without spaces.
KelvoOutcome cleanedMovie() {
    using C = MetadataCategory;
    // Removal reasons, retained fields, verification and output URL stay at their defaults, so the
    // card is also drawn without them.
    KelvoOutcome outcome;
    outcome.status = KelvoOutcome::Status::cleaned();
    outcome.before = MetadataSnapshot();
    outcome.before->byteCount = 18'402'113;
    outcome.after = MetadataSnapshot();
    // The saving is just 18,402,113 - 18,401,337 = 776 bytes, tiny beside the size of the movie.
    outcome.after->byteCount = 18'401'337;
    outcome.strategy = KelvoStrategy::containerSurgery;
    outcome.removedFields = {
        field("quicktime.com.apple.quicktime.location.ISO6709", "QuickTime Location (ISO 6709)",
              "+32.0929+034.7737+012.532/", C::location),
        field("quicktime.com.apple.quicktime.make", "QuickTime Make", "Apple", C::device),
        field("quicktime.com.apple.quicktime.model", "QuickTime Model", "iPhone 12 Pro", C::device),
        field("quicktime.com.apple.quicktime.creationdate", "QuickTime Creation Date", "2023-05-14T18:22:41+0300",
              C::timestamps),
        field("quicktime.com.apple.quicktime.software", "QuickTime Software", "16.4.1", C::software),
    };
    return outcome;
}

// The count is passed apart from the list, so a revision can report more removed lines than it
// carries text for.
PDFRevision revision(qint64 number, std::optional<QDateTime> saved, QStringList removed, qint64 removedCount) {
    PDFRevision r;
    r.number = number;
    // Size and page count grow with the number: revision 1 gets 48,213 bytes and 3 pages, revision
    // 2 gets 96,426 bytes and 4 pages.
    r.byteLength = 48'213 * number;
    r.pageCount = 2 + number;
    r.savedDate = std::move(saved);
    r.author = QStringLiteral("Anna Straße");
    r.title = QStringLiteral("Offer letter – draft");
    // Spaces only, so the string is blank without being empty; a plain isEmpty() test would let it
    // through.
    r.producer = QStringLiteral("   ");
    r.removedText = std::move(removed);
    r.removedLineCount = removedCount;
    return r;
}

// Initialising this constant makes the call, before main() runs. The cards are therefore given as
// functions, because a QWidget cannot be built until the application object exists.
const bool registered = registerStates({
    {QStringLiteral("location-card"),
     {kCardWidth, 0},
     [] {
         // The geocoder answers through the event loop, so the wait below keeps it turning until
         // the place name is there. Its result is dropped: after 2000 ms the card is returned even
         // without a name.
         auto* card = new LocationCard(GeoCoordinate{51.500733, -0.124625, 12.4},
                                       QDateTime(QDate(2024, 4, 12), QTime(18, 30, 55), Qt::UTC),
                                       std::make_shared<FixedGeocoder>());
         (void)QTest::qWaitFor([card] { return card->placeName().has_value(); }, 2000);
         return card;
     },
     {"location-map", "location-title", "location-coordinate", "location-altitude", "location-date",
      "location-open-in-maps"}},
    {QStringLiteral("clean-result-folded"),
     {kCardWidth, 0},
     [] { return new CleanResultCard(cleaned()); },
     {"removed-field-fold", "result-copy", "result-show-in-folder", "result-bytes-saved", "result-kept-note",
      "result-removed-whole-note"}},
    {QStringLiteral("clean-result-unfolded"),
     {kCardWidth, 0},
     [] {
         auto* card = new CleanResultCard(cleaned());
         // The outcome is the one the folded state uses, so this single toggle is all that sets
         // the two pictures apart.
         card->toggleShowAllRemoved();
         return card;
     },
     {"removed-field-fold", "result-verification"}},
    {QStringLiteral("clean-result-movie"),
     {kCardWidth, 0},
     [] { return new CleanResultCard(cleanedMovie()); },
     {"result-bytes-saved"}},
    {QStringLiteral("clean-result-failed"),
     {kCardWidth, 0},
     [] {
         // Only the status is set; both snapshots stay empty, so the card has no sizes to compare.
         KelvoOutcome outcome;
         outcome.status = KelvoOutcome::Status::failed(
             QStringLiteral("The cleaned file could not be verified, so nothing was written."));
         return new CleanResultCard(outcome);
     },
     {"result-status", "result-reason"}},
    {QStringLiteral("pdf-history-removed-text"),
     {kCardWidth, 0},
     [] {
         // The first revision has a date and no removed text. The second has no date and carries
         // three lines of a stated seven, which leaves four for the "pdf-more-lines" element.
         return new PDFHistoryCard({
             revision(1, QDateTime(QDate(2023, 2, 1), QTime(9, 15), Qt::UTC), {}, 0),
             revision(2, std::nullopt,
                      {QStringLiteral("Salary: 92,000 EUR per year"), QStringLiteral("Start date: 1 March"),
                       QStringLiteral("Reports to: <b>Jonas Keller</b>, Head of Product and Design Systems")},
                      7),
         });
     },
     {"pdf-history-title", "pdf-removed-text", "pdf-more-lines"}},
});

} // namespace
} // namespace moltra::screens
