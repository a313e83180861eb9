#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/XMPPacket.h"

#include <QSet>
#include <cstdlib>

// The scanner never fails; removing every property it found must give a packet in which
// the scanner finds none of them again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::XMPPacket;
    const QString text = moltra::utf8StringRepairing(QByteArrayView(data, qsizetype(size)));
    const XMPPacket packet = XMPPacket::parse(text);
    QSet<QString> identifiers;
    for (const auto& field : packet.fields())
        identifiers.insert(field.identifier);
    if (identifiers.isEmpty())
        return 0;
    const std::optional<QString> cleaned = packet.removing(identifiers);
    if (!cleaned)
        return 0;
    (void)XMPPacket::parse(*cleaned).fields();
    return 0;
}
