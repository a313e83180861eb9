/*
 * Pins down the rules of a cleaning plan: which fields of a snapshot it removes, which preset its
 * choices amount to, and how it is written to and read from JSON. A plan is built from a set of
 * categories and a map from field identifier to a flag, where true asks for removal and false
 * keeps the field. Tables of named cases are run against one sample snapshot, or against a valid
 * JSON object altered in one place, and the name is printed when a case fails.
 */
#include "Moltra/Pipeline/KelvoPlan.h"

#include "Support/Support.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;
using Category = MetadataCategory;
using Preset = KelvoPlan::Preset;

namespace {

MetadataField field(const char* identifier, Category category, bool isProtected = false) {
    MetadataField f;
    f.identifier = QString::fromLatin1(identifier);
    f.label = f.identifier;
    f.category = category;
    f.isProtected = isProtected;
    return f;
}

// Protected fields share a category with removable ones, so a plan for `location` or `other` meets
// both kinds. With `location` planned, exif.gps.0002 goes while exif.ifd0.0100 stays.
MetadataSnapshot sampleSnapshot() {
    MetadataSnapshot snapshot;
    snapshot.fields = {
        field("exif.gps.0002", Category::location),
        field("exif.ifd0.0110", Category::device),
        field("exif.ifd0.013B", Category::identity),
        field("exif.ifd0.0112", Category::other, /*isProtected*/ true),
        field("exif.ifd0.0100", Category::location, /*isProtected*/ true),
        field("xmp.dc.creator", Category::identity),
        // The same identifier twice: included when either occurrence is.
        field("png.text.Comment", Category::other),
        field("png.text.Comment", Category::software),
    };
    return snapshot;
}

QSet<QString> ids(std::initializer_list<const char*> list) {
    QSet<QString> out;
    for (const char* s : list)
        out.insert(QString::fromLatin1(s));
    return out;
}

// Returns the error that fromJson() throws. If decoding succeeds, ADD_FAILURE marks the test as
// failed without leaving the function, and the KeyNotFound for "-" matches no expected error, so
// the caller's loop can go on to its next case.
KelvoPlan::DecodingError decodingErrorOf(const QJsonObject& object) {
    if (auto error = thrownError<KelvoPlan::DecodingError>([&] { KelvoPlan::fromJson(object); }))
        return *error;
    ADD_FAILURE() << "decoding succeeded";
    return KelvoPlan::DecodingError::KeyNotFound{QStringLiteral("-")};
}

} // namespace

TEST(KelvoPlan, FieldsToRemoveWeighsProtectionThenOverridesThenCategories) {
    struct Case {
        const char* name;
        KelvoPlan plan;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {"empty plan", {}, {}},
        {"location category", {{Category::location}, {}}, ids({"exif.gps.0002"})},
        {"true override on a protected field", {{}, {{"exif.ifd0.0112", true}}}, {}},
        {"category of a protected field", {{Category::other}, {}}, ids({"png.text.Comment"})},
        {"false override keeps a field of a planned category",
         {{Category::identity}, {{"exif.ifd0.013B", false}}},
         ids({"xmp.dc.creator"})},
        {"true override removes a field of another category",
         {{}, {{"exif.ifd0.0110", true}}},
         ids({"exif.ifd0.0110"})},
        {"override for an identifier the file lacks",
         {{Category::location}, {{"exif.gps.0004", false}}},
         ids({"exif.gps.0002"})},
        {"one of two fields with the same identifier", {{Category::software}, {}}, ids({"png.text.Comment"})},
        {"false override covers both fields with the identifier",
         {{Category::software, Category::other}, {{"png.text.Comment", false}}},
         {}},
    };
    const MetadataSnapshot snapshot = sampleSnapshot();
    for (const Case& c : cases)
        EXPECT_EQ(c.plan.fieldsToRemove(snapshot), c.expected) << c.name;
}

// A preset is recognised by its exact set of categories. `everything` leaves out colorProfile, so
// seven categories match it and all eight give custom. Location alone is locationOnly, but
// location with a single override is custom.
TEST(KelvoPlan, MatchingPresetComparesCategoriesOnlyWithoutOverrides) {
    const QSet<Category> allButColor{Category::location, Category::device,    Category::timestamps, Category::identity,
                                     Category::software, Category::thumbnail, Category::other};
    QSet<Category> allEight = allButColor;
    allEight.insert(Category::colorProfile);
    struct Case {
        const char* name;
        KelvoPlan plan;
        Preset expected;
    };
    const Case cases[] = {
        {"location", {{Category::location}, {}}, Preset::locationOnly},
        {"share safely",
         {{Category::location, Category::identity, Category::software, Category::thumbnail}, {}},
         Preset::shareSafely},
        {"all but colour profile", {allButColor, {}}, Preset::everything},
        {"all eight", {allEight, {}}, Preset::custom},
        {"empty", {}, Preset::custom},
        {"location with a false override", {{Category::location}, {{"exif.gps.0002", false}}}, Preset::custom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.plan.matchingPreset(), c.expected) << c.name;

    // Every preset's own plan matches it back, with no overrides.
    for (Preset preset : allCases<Preset>()) {
        EXPECT_TRUE(plan(preset).fieldOverrides.isEmpty());
        EXPECT_EQ(plan(preset).matchingPreset(), preset) << rawValue(preset).toStdString();
    }
}

TEST(KelvoPlan, PresetRawValuesAreCaseSensitive) {
    EXPECT_EQ(fromRawValue<Preset>(QStringLiteral("everything")), Preset::everything);
    // Raw values are neither trimmed nor case-folded: the trailing space in "shareSafely " is
    // enough to reject it. The same bad text gives nullopt from fromRawValue() but an exception
    // from presetFromJson().
    for (const char* text : {"Everything", "EVERYTHING", "shareSafely ", "sharesafely", ""}) {
        const QString raw = QString::fromLatin1(text);
        EXPECT_EQ(fromRawValue<Preset>(raw), std::nullopt) << text;
        EXPECT_TRUE(thrownError<KelvoPlan::DecodingError>([&] { KelvoPlan::presetFromJson(raw); })) << text;
    }
    EXPECT_EQ(KelvoPlan::presetFromJson(toJson(Preset::locationOnly)), Preset::locationOnly);
    EXPECT_EQ(title(Preset::everything), QStringLiteral("Remove Everything"));
    EXPECT_EQ(subtitle(Preset::locationOnly), QStringLiteral("Removes GPS coordinates and nothing else."));
}

TEST(KelvoPlan, JsonRoundTripsAndNamesBothKeys) {
    const KelvoPlan original{{Category::location, Category::colorProfile},
                             {{"exif.gps.0002", false}, {"xmp.dc.creator", true}}};
    const QJsonObject json = original.toJson();
    // QJsonObject returns its keys sorted, so the expected list has to be alphabetical. An extra
    // key would fail here too.
    EXPECT_EQ(json.keys(), (QStringList{"categories", "fieldOverrides"}));
    const KelvoPlan decoded = KelvoPlan::fromJson(json);
    EXPECT_EQ(decoded, original);
    // Equal plans must hash alike under the same seed, or a QSet or QHash could not find them
    // again.
    EXPECT_EQ(qHash(decoded, 7), qHash(original, 7));
    EXPECT_NE(original, plan(Preset::locationOnly));
}

TEST(KelvoPlan, DecodingFailsOnMissingKeysWrongTypesAndUnknownCategories) {
    const QJsonObject good = KelvoPlan{{Category::location}, {{"a", true}}}.toJson();
    // Both helpers alter a copy, so `good` stays valid for the next case, and inserting under an
    // existing key replaces its value. Each case therefore has one defect for the decoder to
    // report.
    auto with = [&](const char* key, QJsonValue value) {
        QJsonObject object = good;
        object.insert(QString::fromLatin1(key), value);
        return object;
    };
    auto without = [&](const char* key) {
        QJsonObject object = good;
        object.remove(QString::fromLatin1(key));
        return object;
    };
    using E = KelvoPlan::DecodingError;
    struct Case {
        const char* name;
        QJsonObject object;
        KelvoPlan::DecodingError expected;
    };
    // Errors give the place as a dotted path, with a list index or map key after the dot, as in
    // "categories.0" and "fieldOverrides.a". An entry of the wrong JSON type is a TypeMismatch,
    // while a text that names no category is DataCorrupted and carries that text. The number 1 is
    // not accepted as true.
    const Case cases[] = {
        {"no fieldOverrides", without("fieldOverrides"), E::KeyNotFound{"fieldOverrides"}},
        {"no categories", without("categories"), E::KeyNotFound{"categories"}},
        {"categories not a list", with("categories", QStringLiteral("location")),
         E::TypeMismatch{"categories", "array"}},
        {"a category not a text", with("categories", QJsonArray{1}), E::TypeMismatch{"categories.0", "string"}},
        {"category in another case", with("categories", QJsonArray{"Location"}),
         E::DataCorrupted{"categories.0", "Location"}},
        {"overrides not a map", with("fieldOverrides", QJsonArray{}), E::TypeMismatch{"fieldOverrides", "object"}},
        {"override not a flag", with("fieldOverrides", QJsonObject{{"a", 1}}),
         E::TypeMismatch{"fieldOverrides.a", "bool"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodingErrorOf(c.object), c.expected) << c.name;
    EXPECT_FALSE(decodingErrorOf(without("categories")).localizedDescription().isEmpty());
}

// The filter returns true for an override that stays. It decides by identifier and not by flag:
// 0002 is dropped with true and 0004 with false.
TEST(KelvoPlan, OverrideFilterDropsTheNamedIdentifiersOnly) {
    const auto keep = KelvoPlan::overrideFilter(ids({"exif.gps.0002", "exif.gps.0004"}));
    EXPECT_FALSE(keep(QStringLiteral("exif.gps.0002"), true));
    EXPECT_FALSE(keep(QStringLiteral("exif.gps.0004"), false));
    EXPECT_TRUE(keep(QStringLiteral("exif.ifd0.013B"), true));
}
