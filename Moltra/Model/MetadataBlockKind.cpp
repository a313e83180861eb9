#include "Moltra/Model/MetadataBlockKind.h"

#include <array>

namespace moltra {
namespace {
constexpr std::array<const char*, 16> kNames{
    "exif",       "xmp",          "iptc",           "icc",        "jfif",       "comment",
    "pngText",    "pngTime",      "quickTimeUserData", "quickTimeMetadata", "makerNote", "pdfInfo",
    "pdfAnnotations", "pdfHistory", "pdfObjects",   "containerOther"};
} // namespace

QString rawValue(MetadataBlockKind block) { return QString::fromLatin1(kNames.at(size_t(block))); }

template <>
std::optional<MetadataBlockKind> fromRawValue<MetadataBlockKind>(const QString& raw) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (raw == QLatin1StringView(kNames[i]))
            return MetadataBlockKind(i);
    return std::nullopt;
}

template <>
QList<MetadataBlockKind> allCases<MetadataBlockKind>() {
    QList<MetadataBlockKind> all;
    for (size_t i = 0; i < kNames.size(); ++i)
        all.append(MetadataBlockKind(i));
    return all;
}

} // namespace moltra
