/*
 * Holds the names, titles and explanations of the metadata categories, and the order in which
 * people see them. One table row per category serves the raw-name conversions, the listing of all
 * cases and the two localized texts. The display order is a separate list, which
 * MetadataSnapshot::presentCategories walks to order its result.
 */
#include "Moltra/Model/MetadataCategory.h"

#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

// The raw name does double duty: fromRawValue looks it up, and title and explanation build their
// text lookup from it, so renaming one affects both.
struct CategoryInfo {
    const char* raw;
    const char* title;
    const char* explanation;
};

// Rows follow the enum's declaration order, because a category is used as the index; the template
// argument names the last one.
constexpr EnumTable<MetadataCategory::other, CategoryInfo> kCategories{{
    {"location", "Location",
     "Exactly where the photo was taken, often to within a few metres. This is the field that reveals home and work "
     "addresses."},
    {"device", "Device & Camera",
     "The make, model and settings of the camera or phone. Serial numbers here can tie every photo you have ever "
     "posted to the same device."},
    {"timestamps", "Date & Time", "When the shutter fired, down to the second, plus the time zone you were in."},
    {"identity", "Identity & Ownership",
     "Names, copyright lines, contact details and captions attached to the file by a camera, phone or editor."},
    {"software", "Software & Edit History",
     "Which apps touched the file and what they did. Reveals your editing tools and sometimes earlier versions of the "
     "image."},
    {"thumbnail", "Embedded Previews",
     "A small copy of the image stored inside the file. Embedded previews can survive cropping and show what you "
     "edited out."},
    {"colorProfile", "Color Profile",
     "Describes how colours should be displayed. Removing it can visibly shift the colours of your photo."},
    {"other", "Other", "Format housekeeping and vendor-specific fields with no clear privacy meaning."},
}};

} // namespace

QString rawValue(MetadataCategory category) { return kCategories.rawValue(category); }

template <>
std::optional<MetadataCategory> fromRawValue<MetadataCategory>(const QString& raw) {
    return kCategories.fromRawValue(raw);
}

template <>
QList<MetadataCategory> allCases<MetadataCategory>() {
    return kCategories.all();
}

QString title(MetadataCategory category) {
    return L10n::caseText("category", kCategories[category].raw, "title", kCategories[category].title);
}

QString explanation(MetadataCategory category) {
    return L10n::caseText("category", kCategories[category].raw, "explanation", kCategories[category].explanation);
}

const QList<MetadataCategory>& metadataCategoryDisplayOrder() {
    // Built once on the first call, so the returned reference stays valid. Identity comes second
    // here but fourth in the enum. A new category must be added by hand, or presentCategories will
    // never report it.
    static const QList<MetadataCategory> order{MetadataCategory::location,     MetadataCategory::identity,
                                               MetadataCategory::device,       MetadataCategory::timestamps,
                                               MetadataCategory::software,     MetadataCategory::thumbnail,
                                               MetadataCategory::colorProfile, MetadataCategory::other};
    return order;
}

} // namespace moltra
