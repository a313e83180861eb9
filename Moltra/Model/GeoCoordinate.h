#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace moltra {

// A position on the earth in degrees (north and east positive) and metres.
struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;

    bool operator==(const GeoCoordinate&) const = default;

    // Latitude and longitude with six fraction digits in the current locale, without the altitude.
    QString formatted() const;
};

size_t qHash(const GeoCoordinate& coordinate, size_t seed = 0);

} // namespace moltra
