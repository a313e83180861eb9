/*
 * Decides which fields a clean removes and converts plans and presets to and from JSON. A preset
 * is only a named set of categories: plan() expands it, and matchingPreset() recovers the name by
 * comparing sets. One table supplies the raw values, used both in JSON and in localization keys,
 * along with the English texts. Decoding is strict and throws at the first problem it meets.
 */
#include "Moltra/Pipeline/KelvoPlan.h"

#include "Moltra/Pipeline/PlanRule.h"

#include "Moltra/Platform/Localization.h"

#include <QJsonArray>

namespace moltra {
namespace {

using Preset = KelvoPlan::Preset;
using Category = MetadataCategory;

// The raw text is the stored form of a preset and part of its localization keys, so changing it
// affects saved data and translations alike; title and subtitle are the English texts passed with
// those keys.
struct PresetInfo {
    const char* raw;
    const char* title;
    const char* subtitle;
};

// Rows name no enumerator, so their order must follow Preset's, and a new case needs its row at
// the same position.
constexpr EnumTable<Preset::custom, PresetInfo> kPresets{{
    {"shareSafely", "Share Safely",
     "Removes where you were, who you are, what edited it, and any hidden preview. Keeps the capture date and camera "
     "settings."},
    {"locationOnly", "Location Only", "Removes GPS coordinates and nothing else."},
    {"everything", "Remove Everything", "Removes every field that is not required to display the image."},
    {"custom", "Custom", "Choose exactly what goes."},
}};

// The single definition of what each preset removes, read by both plan() and matchingPreset().
// Sharing safely leaves out device, timestamps and other, which is how the capture date and camera
// settings stay.
QSet<Category> presetCategories(Preset preset) {
    switch (preset) {
    case Preset::shareSafely:
        return {Category::location, Category::identity, Category::software, Category::thumbnail};
    case Preset::locationOnly:
        return {Category::location};
    case Preset::everything:
        return {Category::location, Category::device,    Category::timestamps, Category::identity,
                Category::software, Category::thumbnail, Category::other};
    // Custom has no fixed set, so it yields an empty one.
    case Preset::custom:
        break;
    }
    return {};
}

using DecodingError = KelvoPlan::DecodingError;

QString join(const QString& path, const QString& key) { return path + u'.' + key; }

} // namespace

QSet<QString> KelvoPlan::fieldsToRemove(const MetadataSnapshot& snapshot) const {
    QSet<QString> targets;
    for (const MetadataField& field : snapshot.fields) {
        // Protection is tested first, so even an override of true cannot target a protected field.
        // Fields that share an identifier become one entry in the set.
        if (!field.isProtected && plan_rule::removes(field.identifier, field.category, categories, fieldOverrides))
            targets.insert(field.identifier);
    }
    return targets;
}

KelvoPlan::Preset KelvoPlan::matchingPreset() const {
    if (!fieldOverrides.isEmpty())
        return Preset::custom;
    // The sets must be equal, not merely overlap: location alone matches locationOnly, but
    // location with device matches none and is custom. Custom is not tried, as it is the fallback.
    for (Preset preset : {Preset::shareSafely, Preset::locationOnly, Preset::everything})
        if (categories == presetCategories(preset))
            return preset;
    return Preset::custom;
}

std::function<bool(const QString&, bool)> KelvoPlan::overrideFilter(QSet<QString> identifiers) {
    // The closure owns the set, so it can outlive the call. The override's value is ignored: with
    // "exif.gps.0002" in the set, that entry gives false whether it removes or keeps.
    return [identifiers = std::move(identifiers)](const QString& identifier, bool) {
        return !identifiers.contains(identifier);
    };
}

QJsonObject KelvoPlan::toJson() const {
    QJsonArray categoryList;
    // Walks the enum's cases instead of the set, whose iteration order is not fixed, so equal
    // plans give the same array.
    for (Category category : allCases<Category>())
        if (categories.contains(category))
            categoryList.append(rawValue(category));
    QJsonObject overrides;
    for (auto it = fieldOverrides.constBegin(); it != fieldOverrides.constEnd(); ++it)
        overrides.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("categories"), categoryList}, {QStringLiteral("fieldOverrides"), overrides}};
}

KelvoPlan KelvoPlan::fromJson(const QJsonObject& object) {
    const QString categoriesKey = QStringLiteral("categories");
    const QString overridesKey = QStringLiteral("fieldOverrides");
    // Both keys are looked for before either value is checked, so a missing "fieldOverrides" is
    // reported even when "categories" has the wrong type.
    if (!object.contains(categoriesKey))
        throw DecodingError(DecodingError::KeyNotFound{categoriesKey});
    if (!object.contains(overridesKey))
        throw DecodingError(DecodingError::KeyNotFound{overridesKey});

    // Filled locally and returned only at the end, so a throw leaves no half-read plan with the
    // caller.
    KelvoPlan plan;
    const QJsonValue categoryList = object.value(categoriesKey);
    if (!categoryList.isArray())
        throw DecodingError(DecodingError::TypeMismatch{categoriesKey, QStringLiteral("array")});
    const QJsonArray array = categoryList.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The index becomes part of the path, so a number in third place is reported at
        // "categories.2".
        const QString path = join(categoriesKey, QString::number(i));
        if (!array.at(i).isString())
            throw DecodingError(DecodingError::TypeMismatch{path, QStringLiteral("string")});
        const QString raw = array.at(i).toString();
        const std::optional<Category> category = fromRawValue<Category>(raw);
        if (!category)
            throw DecodingError(DecodingError::DataCorrupted{path, raw});
        // A category listed twice is accepted and collapses into one entry.
        plan.categories.insert(*category);
    }

    const QJsonValue overrides = object.value(overridesKey);
    if (!overrides.isObject())
        throw DecodingError(DecodingError::TypeMismatch{overridesKey, QStringLiteral("object")});
    const QJsonObject map = overrides.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // No conversion is attempted: 1 or "true" is a type mismatch, not a removal.
        if (!it.value().isBool())
            throw DecodingError(DecodingError::TypeMismatch{join(overridesKey, it.key()), QStringLiteral("bool")});
        plan.fieldOverrides.insert(it.key(), it.value().toBool());
    }
    return plan;
}

KelvoPlan::Preset KelvoPlan::presetFromJson(const QJsonValue& value) {
    // The path is empty in both errors here because the value stands alone, with no key above it.
    // A JSON null also fails this test.
    if (!value.isString())
        throw DecodingError(DecodingError::TypeMismatch{QString(), QStringLiteral("string")});
    const std::optional<Preset> preset = fromRawValue<Preset>(value.toString());
    if (!preset)
        throw DecodingError(DecodingError::DataCorrupted{QString(), value.toString()});
    return *preset;
}

QString KelvoPlan::DecodingError::localizedDescription() const {
    // Only a missing key has its own sentence; a wrong type and an unknown raw value share the
    // other, and the path is not shown.
    if (kind() == Kind::keyNotFound)
        return L10n::text(QStringLiteral("error.decoding.missing"),
                          QStringLiteral("The data couldn't be read because it is missing."));
    return L10n::text(QStringLiteral("error.decoding.format"),
                      QStringLiteral("The data couldn't be read because it isn't in the correct format."));
}

QString rawValue(KelvoPlan::Preset preset) { return kPresets.rawValue(preset); }

template <>
std::optional<KelvoPlan::Preset> fromRawValue<KelvoPlan::Preset>(const QString& raw) {
    return kPresets.fromRawValue(raw);
}

template <>
QList<KelvoPlan::Preset> allCases<KelvoPlan::Preset>() {
    return kPresets.all();
}

QString title(KelvoPlan::Preset preset) {
    // The raw value completes the key, giving "preset.shareSafely.title" for the first preset.
    return L10n::text(QStringLiteral("preset.%1.title").arg(rawValue(preset)),
                      QString::fromUtf8(kPresets[preset].title));
}

QString subtitle(KelvoPlan::Preset preset) {
    return L10n::text(QStringLiteral("preset.%1.subtitle").arg(rawValue(preset)),
                      QString::fromUtf8(kPresets[preset].subtitle));
}

KelvoPlan plan(KelvoPlan::Preset preset) { return KelvoPlan{presetCategories(preset), {}}; }

QJsonValue toJson(KelvoPlan::Preset preset) { return rawValue(preset); }

size_t qHash(const KelvoPlan& plan, size_t seed) {
    // Both members are unordered, so each is hashed independently of iteration order.
    size_t overrides = 0;
    // Addition gives the same sum in any order, and unsigned overflow merely wraps. Each entry is
    // hashed with seed 0; the caller's seed enters once, in the final mix.
    for (auto it = plan.fieldOverrides.constBegin(); it != plan.fieldOverrides.constEnd(); ++it)
        overrides += qHashMulti(0, it.key(), it.value());
    return qHashMulti(seed, qHashRangeCommutative(plan.categories.begin(), plan.categories.end()), overrides);
}

} // namespace moltra
