#include "Moltra/Containers/ISOBMFFDocument.h"

#include <QSet>

// Item listing, item bytes, and removal of the items and the unneeded top-level boxes on any box
// tree: errors are fine, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::ISOBMFFDocument;
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ISOBMFFDocument document(file);
        QSet<quint32> ids;
        for (const auto& item : document.heifItems()) {
            (void)document.heifItemData(item, file);
            ids.insert(item.id);
        }
        (void)document.heifExifPayload(file);
        (void)document.heifXMPPacket(file);
        QSet<QString> unrecognised;
        for (const qsizetype position : document.heifUnrecognisedBoxes(file))
            unrecognised.insert(document.boxes.at(position).type);
        const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems(ids, file, unrecognised);
        (void)ISOBMFFDocument(cleaned).heifItems();
    } catch (const moltra::Error&) {
    }
    return 0;
}
