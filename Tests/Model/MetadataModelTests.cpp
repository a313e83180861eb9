/*
 * Checks the metadata model's value types and the summary a MetadataSnapshot derives from them.
 * The first tests cover enum lookup and order, and equality and hashing of fields and coordinates.
 * The snapshot tests then fill in fields, coordinate, date or PDF revisions and read back risk,
 * categories, byte count and headline. Tests of locale-dependent text set a LocaleScope first.
 */
#include "Moltra/Model/MetadataSnapshot.h"
#include "Support/Support.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::LocaleScope;

namespace {

// Fields made here differ only in category and size, so a change in a summary comes from those.
// Without a size, the field has an unknown size, not zero.
MetadataField field(MetadataCategory category, std::optional<qint64> size = std::nullopt) {
    MetadataField f;
    f.identifier = QStringLiteral("x.") + rawValue(category);
    f.label = QStringLiteral("Label");
    f.displayValue = QStringLiteral("Value");
    f.category = category;
    f.byteSize = size;
    return f;
}

} // namespace

TEST(MetadataCategory, RawValuesAndOrder) {
    // Lookup is case-sensitive and gives nullopt when there is no match.
    EXPECT_EQ(fromRawValue<MetadataCategory>(QStringLiteral("Location")), std::nullopt);
    EXPECT_EQ(fromRawValue<MetadataCategory>(QString()), std::nullopt);
    EXPECT_EQ(fromRawValue<MetadataCategory>(QStringLiteral("colorProfile")), MetadataCategory::colorProfile);
    EXPECT_EQ(allCases<MetadataCategory>().at(1), MetadataCategory::device);
    // Display order is separate from declaration order: the second entry is identity here but
    // device above.
    EXPECT_EQ(metadataCategoryDisplayOrder().at(1), MetadataCategory::identity);
    EXPECT_EQ(metadataCategoryDisplayOrder().size(), 8);
    EXPECT_EQ(title(MetadataCategory::device), QStringLiteral("Device & Camera"));
    EXPECT_EQ(title(RemovalCapability::reencodeOnly), QStringLiteral("Re-encoded"));
    EXPECT_EQ(allCases<MetadataBlockKind>().size(), 16);
    EXPECT_EQ(fromRawValue<MetadataBlockKind>(QStringLiteral("quickTimeUserData")),
              MetadataBlockKind::quickTimeUserData);
}

TEST(PrivacyRisk, RawValuesAndOrder) {
    EXPECT_EQ(fromRawValue<PrivacyRisk>(4), std::nullopt);
    EXPECT_EQ(fromRawValue<PrivacyRisk>(-1), std::nullopt);
    EXPECT_EQ(fromRawValue<PrivacyRisk>(2), PrivacyRisk::medium);
    EXPECT_GT(PrivacyRisk::high, PrivacyRisk::medium);
    for (PrivacyRisk r : allCases<PrivacyRisk>())
        EXPECT_LE(PrivacyRisk::none, r);
}

TEST(MetadataField, OptionalsDistinguishAbsentFromEmpty) {
    MetadataField a = field(MetadataCategory::other);
    MetadataField b = a;
    // The optional now holds a null string, which still counts as present.
    b.note = QString();
    EXPECT_NE(a, b);
    // Both sides use the same seed, as hashes made with different seeds cannot be compared.
    EXPECT_NE(qHash(a, 7), qHash(b, 7));
    MetadataField c = a;
    c.byteSize = 0;
    EXPECT_NE(a, c);
    EXPECT_NE(qHash(a, 7), qHash(c, 7));
    EXPECT_EQ(qHash(a, 7), qHash(MetadataField(a), 7));
}

TEST(GeoCoordinate, EqualityAndHash) {
    GeoCoordinate a{1, 2, std::nullopt};
    GeoCoordinate b{1, 2, 0.0};
    EXPECT_NE(a, b);
    // Zero and negative zero compare equal, so their hashes must match too, or equal keys could be
    // missed in a QHash.
    EXPECT_EQ((GeoCoordinate{0.0, -0.0, std::nullopt}), (GeoCoordinate{-0.0, 0.0, std::nullopt}));
    EXPECT_EQ(qHash(GeoCoordinate{0.0, -0.0, std::nullopt}), qHash(GeoCoordinate{-0.0, 0.0, std::nullopt}));
}

TEST(GeoCoordinate, FormattedFollowsTheLocale) {
    const GeoCoordinate c{1, -0.5, 120};
    {
        LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(c.formatted(), QStringLiteral("1.000000, -0.500000"));
    }
    {
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        // The comma and space between the two numbers stay the same although the decimal mark is
        // now a comma as well.
        EXPECT_EQ(c.formatted(), QStringLiteral("1,000000, -0,500000"));
    }
    {
        LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        // No digit grouping, as a grouping comma would look like the separator between the
        // numbers.
        EXPECT_EQ((GeoCoordinate{12345.5, 0, {}}).formatted(), QStringLiteral("12345.500000, 0.000000"));
    }
}

TEST(SnapshotSummary, EmptySnapshot) {
    MetadataSnapshot s;
    // A coordinate and a date alone do not count: without fields the snapshot reports nothing
    // found.
    s.coordinate = GeoCoordinate{1, 2, {}};
    s.captureDate = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(s.risk(), PrivacyRisk::none);
    EXPECT_TRUE(s.presentCategories().isEmpty());
    EXPECT_EQ(s.metadataByteCount(), 0);
    EXPECT_EQ(s.headline(), QStringLiteral("No hidden metadata found."));
}

TEST(SnapshotSummary, RiskAndCounts) {
    MetadataSnapshot s;
    // A colour profile carries no risk but is still counted in the headline.
    s.fields = {field(MetadataCategory::colorProfile)};
    EXPECT_EQ(s.risk(), PrivacyRisk::none);
    EXPECT_EQ(s.headline(), QStringLiteral("This file carries 1 metadata field."));

    s.fields = {field(MetadataCategory::software), field(MetadataCategory::thumbnail)};
    EXPECT_EQ(s.risk(), PrivacyRisk::medium);

    // Categories come back in display order, not in the order added. The device field has no size
    // and adds nothing, so the total is 10 + 5 = 15.
    s.fields = {field(MetadataCategory::other, 10), field(MetadataCategory::device),
                field(MetadataCategory::location, 5)};
    EXPECT_EQ(s.presentCategories(),
              (QList<MetadataCategory>{MetadataCategory::location, MetadataCategory::device, MetadataCategory::other}));
    EXPECT_EQ(s.metadataByteCount(), 15);
    EXPECT_EQ(s.risk(), PrivacyRisk::high);
}

TEST(SnapshotSummary, Headlines) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    MetadataSnapshot s;
    s.fields = {field(MetadataCategory::location)};
    EXPECT_EQ(s.headline(), QStringLiteral("This file reveals location data."));
    // With a coordinate the wording changes from "location data" to "where it was taken".
    s.coordinate = GeoCoordinate{1, 2, {}};
    EXPECT_EQ(s.headline(), QStringLiteral("This file reveals where it was taken."));

    // The coordinate set above remains, so the place is still named without a location field. The
    // two identity fields give one phrase, and the phrases have a fixed order although device was
    // added first.
    s.fields = {field(MetadataCategory::device), field(MetadataCategory::identity), field(MetadataCategory::identity)};
    s.captureDate = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(
        s.headline(),
        QStringLiteral("This file reveals where it was taken, who made it, what device took it, and exactly when."));

    MetadataSnapshot pdf;
    pdf.fields = {field(MetadataCategory::identity)};
    // Two revisions add the phrase about earlier versions; two phrases are joined by "and" without
    // a comma.
    pdf.pdfRevisions = {PDFRevision{1, 10, 1, {}, {}, {}, {}, {}, 0}, PDFRevision{2, 20, 1, {}, {}, {}, {}, {}, 0}};
    EXPECT_EQ(pdf.headline(), QStringLiteral("This file reveals who made it and earlier versions of itself."));
}
