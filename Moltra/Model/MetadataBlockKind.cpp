/*
 * Maps each metadata block kind to a fixed name and back, and lists every kind, all from one
 * table.
 */
#include "Moltra/Model/MetadataBlockKind.h"

namespace moltra {
namespace {
// Names stand in the enum's declaration order, and the template argument is its last enumerator.
constexpr EnumNames<MetadataBlockKind::containerOther> kNames{
    {"exif", "xmp", "iptc", "icc", "jfif", "comment", "pngText", "pngTime", "quickTimeUserData", "quickTimeMetadata",
     "makerNote", "pdfInfo", "pdfAnnotations", "pdfHistory", "pdfObjects", "containerOther"}};
} // namespace

QString rawValue(MetadataBlockKind block) { return kNames.rawValue(block); }

template <>
std::optional<MetadataBlockKind> fromRawValue<MetadataBlockKind>(const QString& raw) {
    return kNames.fromRawValue(raw);
}

template <>
QList<MetadataBlockKind> allCases<MetadataBlockKind>() {
    return kNames.all();
}

} // namespace moltra
