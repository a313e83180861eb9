#include "Moltra/Model/MetadataCategory.h"

#include "Moltra/Platform/Localization.h"

#include <array>

namespace moltra {
namespace {

struct CategoryInfo {
    MetadataCategory category;
    const char* raw;
    const char* title;
    const char* explanation;
};

constexpr std::array<CategoryInfo, 8> kCategories{{
    {MetadataCategory::location, "location", "Location",
     "Exactly where the photo was taken, often to within a few metres. This is the field that reveals home and work addresses."},
    {MetadataCategory::device, "device", "Device & Camera",
     "The make, model and settings of the camera or phone. Serial numbers here can tie every photo you have ever posted to the same device."},
    {MetadataCategory::timestamps, "timestamps", "Date & Time",
     "When the shutter fired, down to the second, plus the time zone you were in."},
    {MetadataCategory::identity, "identity", "Identity & Ownership",
     "Names, copyright lines, contact details and captions attached to the file by a camera, phone or editor."},
    {MetadataCategory::software, "software", "Software & Edit History",
     "Which apps touched the file and what they did. Reveals your editing tools and sometimes earlier versions of the image."},
    {MetadataCategory::thumbnail, "thumbnail", "Embedded Previews",
     "A small copy of the image stored inside the file. Embedded previews can survive cropping and show what you edited out."},
    {MetadataCategory::colorProfile, "colorProfile", "Color Profile",
     "Describes how colours should be displayed. Removing it can visibly shift the colours of your photo."},
    {MetadataCategory::other, "other", "Other", "Format housekeeping and vendor-specific fields with no clear privacy meaning."},
}};

const CategoryInfo& info(MetadataCategory category) { return kCategories.at(size_t(category)); }

} // namespace

QString rawValue(MetadataCategory category) { return QString::fromLatin1(info(category).raw); }

template <>
std::optional<MetadataCategory> fromRawValue<MetadataCategory>(const QString& raw) {
    for (const CategoryInfo& c : kCategories)
        if (raw == QLatin1StringView(c.raw))
            return c.category;
    return std::nullopt;
}

template <>
QList<MetadataCategory> allCases<MetadataCategory>() {
    QList<MetadataCategory> all;
    for (const CategoryInfo& c : kCategories)
        all.append(c.category);
    return all;
}

QString title(MetadataCategory category) {
    const CategoryInfo& c = info(category);
    return L10n::text(QStringLiteral("category.%1.title").arg(QLatin1StringView(c.raw)), QString::fromUtf8(c.title));
}

QString explanation(MetadataCategory category) {
    const CategoryInfo& c = info(category);
    return L10n::text(QStringLiteral("category.%1.explanation").arg(QLatin1StringView(c.raw)),
                      QString::fromUtf8(c.explanation));
}

const QList<MetadataCategory>& metadataCategoryDisplayOrder() {
    static const QList<MetadataCategory> order{
        MetadataCategory::location,  MetadataCategory::identity,  MetadataCategory::device,
        MetadataCategory::timestamps, MetadataCategory::software, MetadataCategory::thumbnail,
        MetadataCategory::colorProfile, MetadataCategory::other};
    return order;
}

} // namespace moltra
