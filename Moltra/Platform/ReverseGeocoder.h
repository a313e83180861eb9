#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace moltra {

// Names the place at a position. The answer is an error or a list of map items, best first. The
// build's geocoder (OfflineReverseGeocoder) reads a place table shipped with Moltra, so no
// position leaves the computer; tests install a fake. GUI thread only.
class ReverseGeocoder {
public:
    struct Address {
        std::optional<QString> shortAddress;
        std::optional<QString> fullAddress;
        bool operator==(const Address&) const = default;
    };

    struct MapItem {
        std::optional<QString> name;
        // The place's city with its context ("New South Wales, Australia").
        std::optional<QString> cityWithContext;
        std::optional<Address> address;
        // The item is a place near the position rather than the position's own address.
        bool isApproximate = false;
        bool operator==(const MapItem&) const = default;
    };

    struct Answer {
        std::optional<QString> error; // set: the lookup failed, and `items` is empty
        QList<MapItem> items;
    };

    using Completion = std::function<void(Answer)>;

    virtual ~ReverseGeocoder() = default;

    // Starts a lookup of the place at a latitude and longitude, named for a locale. `completion`
    // then runs exactly once, later (never inside this call), on the GUI thread. False, and no
    // call of `completion`, when no request can be made for the position.
    virtual bool lookUp(double latitude, double longitude, const QLocale& locale, Completion completion) = 0;

    // The geocoder of this process: the offline one unless another was installed (tests).
    static std::shared_ptr<ReverseGeocoder> shared();
    // Null puts the offline one back.
    static void install(std::shared_ptr<ReverseGeocoder> geocoder);
};

} // namespace moltra
