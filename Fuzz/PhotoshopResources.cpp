#include "Moltra/Model/PhotoshopResources.h"

#include <QSet>

// The resource walk, the listing and the removal: a removal must give a block whose own walk
// still reads (never longer than the input) and never lists a resource it was asked to drop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::PhotoshopResources;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<moltra::MetadataField> fields = PhotoshopResources::fields(bytes);
    QSet<QString> targets{QStringLiteral("iptc.2.80"), QStringLiteral("iptc.2.55")};
    for (qsizetype i = 0; i < fields.size(); i += 2)
        targets.insert(fields[i].identifier);
    const std::optional<QByteArray> removed = PhotoshopResources::removing(bytes, targets);
    if (removed) {
        if (removed->size() > bytes.size())
            __builtin_trap();
        for (const moltra::MetadataField& field : PhotoshopResources::fields(*removed)) {
            if (targets.contains(field.identifier))
                __builtin_trap();
        }
    }
    return 0;
}
