#include "Moltra/Platform/Exiv2Metadata.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace moltra {

namespace {

void initializeExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

template <typename Container>
QStringList keysOf(const Container& data) {
    QStringList keys;
    keys.reserve(qsizetype(data.count()));
    for (const auto& datum : data)
        keys.append(QString::fromStdString(datum.key()));
    return keys;
}

} // namespace

std::optional<Exiv2Metadata> Exiv2Metadata::read(const QByteArray& bytes) {
    initializeExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               long(bytes.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        Exiv2Metadata out;
        out.exifKeys = keysOf(image->exifData());
        out.iptcKeys = keysOf(image->iptcData());
        out.xmpKeys = keysOf(image->xmpData());
        out.comment = QString::fromStdString(image->comment());
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace moltra
