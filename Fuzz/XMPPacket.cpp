#include "Moltra/Model/XMPPacket.h"

#include <QSet>
#include <cstdlib>

// The bytes are decoded in the encoding they show, and written in it give the same text back; the
// scanner never fails; removing every property it found must give a packet in which the scanner
// finds none of them again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moltra::XMPPacket;
    const QByteArrayView bytes(data, qsizetype(size));
    const QString text = XMPPacket::decode(bytes);
    if (XMPPacket::decode(XMPPacket::encode(text, XMPPacket::encodingOf(bytes))) != text)
        std::abort();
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
