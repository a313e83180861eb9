// The inspector's decisions as plain functions, without a screen.

#include "App/AppTestSupport.h"
#include "Moltra/Inspector/CategorySection.h"
#include "Moltra/Inspector/InspectorView.h"
#include "Moltra/Inspector/PrivacyHeadlineCard.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// Fills in the label and shown value that field() does not take as arguments, so a query can hit
// the identifier, the label or the value separately. The defaults, device and unprotected, suit
// the cases where neither matters.
MetadataField labelled(const QString& identifier, const QString& label, const QString& value,
                       MetadataCategory category = MetadataCategory::device, bool isProtected = false) {
    MetadataField f = field(identifier, category, isProtected);
    f.label = label;
    f.displayValue = value;
    return f;
}

// Reduces fields to their identifiers in list order, so one comparison checks both which fields
// came back and that their order was kept.
QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList ids;
    for (const MetadataField& f : fields)
        ids.append(f.identifier);
    return ids;
}

} // namespace

TEST(InspectorView, MatchingFields) {
    // The order here is also the expected order of every result: a space matches the second and
    // third fields and must return them in that sequence.
    const QList<MetadataField> fields{
        labelled("exif.0x8827", "ISO", "200"),
        labelled("exif.0x010F", "Camera Make", "Canon"),
        labelled("png.Author", "Author", "Anna Straße", MetadataCategory::identity),
        labelled("tiff.orientation", "Orientation", "Top-left", MetadataCategory::other, true),
        labelled("xmp.dc:title", "Title", "Trip", MetadataCategory::identity),
    };
    // The queries are UTF-8 literals, and an empty one must return all five fields. "STRASSE"
    // finds "Anna Straße" only because full folding turns ß into ss; lowercasing both sides would
    // leave ß unequal to ss.
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"", {"exif.0x8827", "exif.0x010F", "png.Author", "tiff.orientation", "xmp.dc:title"}},
        // Found in the identifier only, though identifiers are hidden.
        {"8827", {"exif.0x8827"}},
        // A space is a query like any other: label "Camera Make", value "Anna Straße".
        {" ", {"exif.0x010F", "png.Author"}},
        // Untrimmed: no field holds "trip " with a trailing space.
        {"trip ", {}},
        // Protected fields take part.
        {"orient", {"tiff.orientation"}},
        // Ignoring case, with full case folding.
        {"CANON", {"exif.0x010F"}},
        {"STRASSE", {"png.Author"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identifiers(InspectorView::matchingFields(fields, QString::fromUtf8(c.query))), c.expected)
            << '"' << c.query << '"';
}

TEST(InspectorView, DetailParts) {
    // The expected texts hold English words and a decimal point, so the locale is pinned for the
    // length of the test instead of following the machine.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Returns an owning pointer. Each check dereferences the temporary inside one full expression,
    // so the item lives until detailParts has returned and the comparison is done.
    const auto item = [](ContainerKind kind, qint64 bytes, std::optional<MetadataSnapshot> snapshot) {
        auto made = std::make_unique<MediaItem>(MediaSource::file(QUrl::fromLocalFile("/photos/a")), "a");
        made->setKind(kind);
        made->setByteCount(bytes);
        made->setSnapshot(std::move(snapshot));
        return made;
    };
    MetadataSnapshot photo;
    photo.pixelWidth = 4032;
    photo.pixelHeight = 3024;
    // Copied from the photo so that it carries a pixel size as well as a page count. Without both,
    // the PDF case could not show that one takes precedence over the other.
    MetadataSnapshot document = photo;
    document.pageCount = 12;
    // Only the width is set. Half a pixel size must give no dimension part at all, so the PNG case
    // expects just the format and "12 bytes".
    MetadataSnapshot widthOnly;
    widthOnly.pixelWidth = 10;

    // A byte count of 0 still produces a part, "Zero KB", so the list has a size entry even for an
    // item about which nothing is known.
    EXPECT_EQ(InspectorView::detailParts(*item(ContainerKind::unknown, 0, std::nullopt)),
              (QStringList{"Unknown", "Zero KB"}));
    // While it is read, kind and size are the item's; the pixel size waits for the snapshot.
    EXPECT_EQ(InspectorView::detailParts(*item(ContainerKind::jpeg, 2'400'000, std::nullopt)),
              (QStringList{"JPEG", "2.4 MB"}));
    // Sizes use decimal units: 2'400'000 / 1'000'000 gives "2.4 MB", and the 1000 bytes of the PDF
    // case give "1 KB". The pixel size sits between kind and size.
    EXPECT_EQ(InspectorView::detailParts(*item(ContainerKind::jpeg, 2'400'000, photo)),
              (QStringList{"JPEG", "4032 × 3024", "2.4 MB"}));
    // Pages beat dimensions.
    EXPECT_EQ(InspectorView::detailParts(*item(ContainerKind::pdf, 1000, document)),
              (QStringList{"PDF", "12 pages", "1 KB"}));
    EXPECT_EQ(InspectorView::detailParts(*item(ContainerKind::png, 12, widthOnly)), (QStringList{"PNG", "12 bytes"}));
}

TEST(CategorySection, DerivedValues) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    ModelHarness h;
    h.model.setPreset(KelvoPlan::Preset::shareSafely); // removes identity, keeps device
    const auto identity = [](const char* id, bool isProtected = false) {
        return field(QString::fromLatin1(id), MetadataCategory::identity, isProtected);
    };
    const auto device = [](const char* id) { return field(QString::fromLatin1(id), MetadataCategory::device); };
    // Both fields are protected, so none is removable even though the preset removes their
    // category.
    const QList<MetadataField> required{identity("a", true), identity("b", true)};
    const QList<MetadataField> kept{device("c"), device("d")};
    // Four removable fields and one protected. The summary counts all five, while the removable
    // and removing counts stop at four, and four of four is what makes it "removing all".
    const QList<MetadataField> removedWithProtected{identity("e"), identity("f"), identity("g"), identity("h"),
                                                    identity("i", true)};
    const QList<MetadataField> mixed{device("j"), device("k"), device("l")};
    // Marks only "k" for removal, against a preset that keeps device fields. This gives the mixed
    // state: three removable, one being removed. Identifiers differ between the lists so that this
    // choice does not reach the other cases.
    h.model.setField(mixed[1], true);
    const QList<MetadataField> one{identity("m")};

    // An empty list has nothing removable, just like a list of protected fields, so it gets the
    // same summary wording. In both, zero removed out of zero removable must not count as removing
    // all.
    const struct {
        const char* name;
        QList<MetadataField> fields;
        qsizetype removable;
        qint64 removing;
        bool all;
        const char* summary;
    } cases[] = {
        {"required", required, 0, 0, false, "2 fields · required to display the image"},
        {"keeping all", kept, 2, 0, false, "2 fields · keeping all"},
        {"removing all counts protected fields", removedWithProtected, 4, 4, true, "5 fields · removing all"},
        {"removing some", mixed, 3, 1, false, "3 fields · removing 1"},
        {"one field", one, 1, 1, true, "1 field · removing all"},
        {"no fields", {}, 0, 0, false, "0 fields · required to display the image"},
    };
    // All four functions run on the same list against the one model, so the counts, the flag and
    // the summary are checked for agreement as well as for their own values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CategorySection::removableFields(c.fields).size(), c.removable);
        EXPECT_EQ(CategorySection::removingCount(c.fields, h.model), c.removing);
        EXPECT_EQ(CategorySection::isRemovingAll(c.fields, h.model), c.all);
        EXPECT_EQ(CategorySection::summary(c.fields, h.model), QString::fromUtf8(c.summary));
    }
    // The size check above cannot tell which field was dropped. This one pins it to the protected
    // "i" and keeps the others in order.
    EXPECT_EQ(identifiers(CategorySection::removableFields(removedWithProtected)), (QStringList{"e", "f", "g", "h"}));
}

TEST(PrivacyHeadlineCard, Look) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    using Stat = PrivacyHeadlineCard::Stat;
    // Takes the field by value, so a temporary from field() can be given a size and passed on. An
    // unset size means unknown, which is distinct from a known size of 0.
    const auto sized = [](MetadataField f, std::optional<qint64> bytes) {
        f.byteSize = bytes;
        return f;
    };

    // Risk areas are counted by category, not by field: two device fields make "2 fields" but "1
    // risk area". The metadata figure is left out when sizes are unknown or add up to 0, and 2400
    // bytes show as "2 KB", without a decimal. A protected location field still turns the tint
    // red.
    const struct {
        const char* name;
        QList<MetadataField> fields;
        const char* symbol;
        Theme::Color tint;
        QList<Stat> stats;
    } cases[] = {
        {"no fields", {}, "checkmark.seal.fill", Theme::Color::secondary, {}},
        // A high risk without anything removable still has no figures.
        {"only protected fields",
         {field("gps", MetadataCategory::location, true)},
         "checkmark.seal.fill",
         Theme::Color::red,
         {}},
        {"no known sizes",
         {sized(field("a", MetadataCategory::device), std::nullopt), sized(field("b", MetadataCategory::device), 0)},
         "eye.trianglebadge.exclamationmark.fill",
         Theme::Color::orange,
         {{"2", "fields"}, {"1", "risk area"}}},
        {"one byte",
         {sized(field("a", MetadataCategory::software), 1)},
         "eye.trianglebadge.exclamationmark.fill",
         Theme::Color::lowRisk,
         {{"1", "field"}, {"1 byte", "of metadata"}, {"1", "risk area"}}},
        {"colour profile and other are no risk areas",
         {field("icc", MetadataCategory::colorProfile), field("x", MetadataCategory::other)},
         "eye.trianglebadge.exclamationmark.fill",
         Theme::Color::secondary,
         {{"2", "fields"}, {"0", "risk areas"}}},
        // The protected location field is a risk area, not a removable field.
        {"protected fields count as risk areas",
         {field("gps", MetadataCategory::location, true), sized(field("x", MetadataCategory::other), 2400)},
         "eye.trianglebadge.exclamationmark.fill",
         Theme::Color::red,
         {{"1", "field"}, {"2 KB", "of metadata"}, {"1", "risk area"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MetadataSnapshot snapshot = snapshotWith(c.fields);
        const PrivacyHeadlineCard::Look look = PrivacyHeadlineCard::look(snapshot);
        EXPECT_EQ(look.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(look.tint, c.tint);
        // Compared with the snapshot's own headline, so this test ties the card to that text
        // without fixing its wording.
        EXPECT_EQ(look.headline, snapshot.headline());
        EXPECT_EQ(look.stats, c.stats);
    }

    // 1234 removable fields are enough to need a thousands separator. With the protected field
    // added below there are 1235 in total, so a figure that wrongly included it would read
    // "1,235".
    QList<MetadataField> many;
    for (int i = 0; i < 1234; ++i)
        many.append(field(QStringLiteral("f%1").arg(i), MetadataCategory::device));
    many.append(field("orientation", MetadataCategory::other, true));
    EXPECT_EQ(PrivacyHeadlineCard::removableFieldCount(snapshotWith(many)), 1234);
    // value(0) yields a default Stat when the list is empty, so a missing figure fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(PrivacyHeadlineCard::look(snapshotWith(many)).stats.value(0), (Stat{"1,234", "fields"}));
}
