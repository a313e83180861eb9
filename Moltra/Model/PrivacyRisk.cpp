/*
 * Lists the four risk levels once, lowest first, and answers number lookup and enumeration of all
 * cases from that list.
 */
#include "Moltra/Model/PrivacyRisk.h"

namespace moltra {
namespace {
using Risks = EnumValues<PrivacyRisk::none, PrivacyRisk::low, PrivacyRisk::medium, PrivacyRisk::high>;
} // namespace

template <>
std::optional<PrivacyRisk> fromRawValue<PrivacyRisk>(int raw) {
    return Risks::fromRawValue(raw);
}

template <>
QList<PrivacyRisk> allCases<PrivacyRisk>() {
    return Risks::all();
}

} // namespace moltra
