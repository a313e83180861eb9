#pragma once

// A place-name lookup that answers every request on the next turn of the event loop with no place,
// and says whether any is still to be answered: a test that shows the inspector's location card
// waits for it, so no lookup outlives the test (the shipped geocoder's first lookup reads its whole
// place table, which can outlast a short test).

#include "Moltra/Platform/ReverseGeocoder.h"

#include <QTimer>
#include <memory>

namespace moltra::test_support {

class InstantGeocoder : public ReverseGeocoder {
public:
    bool lookUp(double, double, const QLocale&, Completion completion) override {
        ++*pending_;
        QTimer::singleShot(0, [pending = pending_, completion = std::move(completion)] {
            --*pending;
            completion(Answer{});
        });
        return true;
    }
    bool idle() const { return *pending_ == 0; }

private:
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
};

// Installs an InstantGeocoder for its lifetime.
class InstantGeocoderScope {
public:
    InstantGeocoderScope() { ReverseGeocoder::install(geocoder); }
    ~InstantGeocoderScope() { ReverseGeocoder::install(nullptr); }
    InstantGeocoderScope(const InstantGeocoderScope&) = delete;
    InstantGeocoderScope& operator=(const InstantGeocoderScope&) = delete;

    const std::shared_ptr<InstantGeocoder> geocoder = std::make_shared<InstantGeocoder>();
};

} // namespace moltra::test_support
