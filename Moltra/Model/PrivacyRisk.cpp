#include "Moltra/Model/PrivacyRisk.h"

namespace moltra {

template <>
std::optional<PrivacyRisk> fromRawValue<PrivacyRisk>(int raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return PrivacyRisk(raw);
}

template <>
QList<PrivacyRisk> allCases<PrivacyRisk>() {
    return {PrivacyRisk::none, PrivacyRisk::low, PrivacyRisk::medium, PrivacyRisk::high};
}

} // namespace moltra
