#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Error.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <functional>

namespace moltra {

// What a clean removes: whole categories, plus per-field overrides (true removes, false keeps)
// that win over the field's category. Protected fields are never targeted.
struct KelvoPlan {
    enum class Preset { shareSafely, locationOnly, everything, custom };

    // The payloads of DecodingError. Paths are coding paths such as "categories" or
    // "fieldOverrides.exif.gps.0002".
    struct DecodingErrorCase {
        struct KeyNotFound {
            QString key;
            bool operator==(const KeyNotFound&) const = default;
        };
        struct TypeMismatch {
            QString path;
            QString expectedType;
            bool operator==(const TypeMismatch&) const = default;
        };
        struct DataCorrupted {
            QString path;
            QString value;
            bool operator==(const DataCorrupted&) const = default;
        };
    };
    // Thrown by fromJson for a missing key, a value of the wrong type, or a raw value no case has.
    class DecodingError;

    QSet<MetadataCategory> categories;
    QHash<QString, bool> fieldOverrides;

    bool operator==(const KelvoPlan&) const = default;

    // The identifiers of the snapshot's fields this plan removes.
    QSet<QString> fieldsToRemove(const MetadataSnapshot& snapshot) const;
    // The preset whose plan equals this one; any override at all makes it custom.
    Preset matchingPreset() const;
    // True for an override entry whose identifier is not in `identifiers`.
    static std::function<bool(const QString& identifier, bool remove)> overrideFilter(QSet<QString> identifiers);

    // {"categories": [raw values], "fieldOverrides": {identifier: bool}}; both keys required on decoding.
    QJsonObject toJson() const;
    static KelvoPlan fromJson(const QJsonObject& object);
    // A preset is coded as its raw value; any other text, in any letter case, fails.
    static Preset presetFromJson(const QJsonValue& value);
};

class KelvoPlan::DecodingError
    : public ErrorCases<KelvoPlan::DecodingError, KelvoPlan::DecodingErrorCase::KeyNotFound,
                        KelvoPlan::DecodingErrorCase::TypeMismatch, KelvoPlan::DecodingErrorCase::DataCorrupted>,
      public KelvoPlan::DecodingErrorCase {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };
    using ErrorCases::ErrorCases;
    QString localizedDescription() const override;
};

QString rawValue(KelvoPlan::Preset preset);
template <>
std::optional<KelvoPlan::Preset> fromRawValue<KelvoPlan::Preset>(const QString& raw);
template <>
QList<KelvoPlan::Preset> allCases<KelvoPlan::Preset>();
QString title(KelvoPlan::Preset preset);
QString subtitle(KelvoPlan::Preset preset);
// A fresh plan with the preset's categories and no overrides.
KelvoPlan plan(KelvoPlan::Preset preset);
QJsonValue toJson(KelvoPlan::Preset preset);

inline size_t qHash(KelvoPlan::Preset preset, size_t seed = 0) { return ::qHash(int(preset), seed); }
size_t qHash(const KelvoPlan& plan, size_t seed = 0);

} // namespace moltra
