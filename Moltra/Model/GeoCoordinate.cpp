/*
 * Writes a coordinate as localized text and hashes it in agreement with its equality operator.
 */
#include "Moltra/Model/GeoCoordinate.h"

#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {

QString GeoCoordinate::formatted() const {
    const QString lat = Formatting::fixedFraction(latitude, 6);
    const QString lon = Formatting::fixedFraction(longitude, 6);
    // Numbered placeholders let a translation swap the two values.
    return L10n::format(QStringLiteral("coordinate.pair"), QStringLiteral("%1$@, %2$@"), {lat, lon});
}

size_t qHash(const GeoCoordinate& c, size_t seed) {
    // +0.0 and -0.0 compare equal, so they must hash alike.
    const double lat = c.latitude == 0 ? 0.0 : c.latitude;
    const double lon = c.longitude == 0 ? 0.0 : c.longitude;
    QtPrivate::QHashCombine combine;
    seed = combine(seed, lat);
    seed = combine(seed, lon);
    // Hashes first whether there is an altitude, so that a missing altitude and one of zero, which
    // compare unequal, feed different values.
    seed = combine(seed, c.altitude.has_value() ? 1 : 0);
    if (c.altitude)
        seed = combine(seed, *c.altitude == 0 ? 0.0 : *c.altitude);
    return seed;
}

} // namespace moltra
