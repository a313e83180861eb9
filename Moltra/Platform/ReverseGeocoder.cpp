#include "Moltra/Platform/ReverseGeocoder.h"

#include "Moltra/Platform/OfflineReverseGeocoder.h"

#include <QCoreApplication>

namespace moltra {
namespace {

// Made on first use and never destroyed: a lookup still running at exit keeps its worker.
std::shared_ptr<ReverseGeocoder>& installed() {
    static auto* geocoder = new std::shared_ptr<ReverseGeocoder>;
    return *geocoder;
}

std::shared_ptr<OfflineReverseGeocoder>& offlineGeocoder() {
    static auto* geocoder = new std::shared_ptr<OfflineReverseGeocoder>(std::make_shared<OfflineReverseGeocoder>());
    return *geocoder;
}

std::shared_ptr<ReverseGeocoder> offline() {
    static const bool finishesWithTheApplication = [] {
        // Lookups still running when the application object goes are answered then.
        qAddPostRoutine([] { offlineGeocoder()->finish(); });
        return true;
    }();
    Q_UNUSED(finishesWithTheApplication);
    return offlineGeocoder();
}

} // namespace

std::shared_ptr<ReverseGeocoder> ReverseGeocoder::shared() { return installed() ? installed() : offline(); }

void ReverseGeocoder::install(std::shared_ptr<ReverseGeocoder> geocoder) { installed() = std::move(geocoder); }

} // namespace moltra
