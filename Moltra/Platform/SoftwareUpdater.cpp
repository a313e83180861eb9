/*
 * Supplies no updater: the result is null whichever flag is passed.
 */
#include "Moltra/Platform/SoftwareUpdater.h"

namespace moltra {

std::unique_ptr<SoftwareUpdater> SoftwareUpdater::makeBuildUpdater(bool) { return nullptr; }

} // namespace moltra
