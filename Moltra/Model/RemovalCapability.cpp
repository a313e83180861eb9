/*
 * Supplies the user-visible texts for each removal capability: a constant table holds a key name
 * and English wording per case, and both lookups hand these to L10n::caseText.
 */
#include "Moltra/Model/RemovalCapability.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

struct CapabilityInfo {
    const char* keyName;
    const char* title;
    const char* explanation;
};

// Rows stand in the order of the enumerators, and the template argument is the last of them, so a
// new case needs its row at the matching place. Keys are written out because two differ from their
// enumerator: reencodeOnly uses "reencode" and protectedFormat uses "protected".
constexpr EnumTable<RemovalCapability::unsupported, CapabilityInfo> kCapabilities{{
    {"lossless", "Lossless",
     "Metadata is removed by rewriting the file's container. Every pixel stays byte-for-byte identical."},
    {"reencode", "Re-encoded", "This format has to be re-compressed to remove metadata, which changes the image data."},
    {"rebuilt", "Rebuilt",
     "Moltra rebuilds the PDF from its current version. Page content is copied rather than re-rendered, earlier saved "
     "versions are left behind, and every page is checked to look identical afterwards."},
    {"protected", "Protected",
     "This is a camera RAW negative. Its internal layout is proprietary and rewriting it risks destroying an image you "
     "cannot recover, so Moltra leaves it untouched."},
    {"unsupported", "Unsupported", "Moltra cannot safely edit this file."},
}};

} // namespace

template <>
QList<RemovalCapability> allCases<RemovalCapability>() {
    return kCapabilities.all();
}

QString title(RemovalCapability capability) {
    return L10n::caseText("capability", kCapabilities[capability].keyName, "title", kCapabilities[capability].title);
}

QString explanation(RemovalCapability capability) {
    const CapabilityInfo& c = kCapabilities[capability];
    return L10n::caseText("capability", c.keyName, "explanation", c.explanation);
}

} // namespace moltra
