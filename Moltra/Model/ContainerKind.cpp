/*
 * Names the container kinds and recognises them from a file's first bytes. detect hands a short
 * head to sniff, which judges by content alone, and then lets refinedByExtension turn some results
 * into camera RAW by the file name. One table supplies the raw values, the list of kinds and the
 * display names.
 */
#include "Moltra/Model/ContainerKind.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

struct KindInfo {
    const char* raw;
    const char* name;
};

// The rows follow the order of the enumerators. A row carries no kind of its own, so one out of
// place would give a kind another's names.
constexpr EnumTable<ContainerKind::unknown, KindInfo> kKinds{{
    {"jpeg", "JPEG"},
    {"png", "PNG"},
    {"tiff", "TIFF"},
    {"webp", "WebP"},
    {"gif", "GIF"},
    {"heif", "HEIF"},
    {"quickTime", "QuickTime"},
    {"raw", "Camera RAW"},
    {"pdf", "PDF"},
    {"unknown", "Unknown"},
}};

} // namespace

QString rawValue(ContainerKind kind) { return kKinds.rawValue(kind); }

template <>
std::optional<ContainerKind> fromRawValue<ContainerKind>(const QString& raw) {
    return kKinds.fromRawValue(raw);
}

template <>
QList<ContainerKind> allCases<ContainerKind>() {
    return kKinds.all();
}

QString displayName(ContainerKind kind) {
    const KindInfo& k = kKinds[kind];
    // The raw value is also part of the text key, as in "container.heif", so changing it changes
    // the key looked up.
    return L10n::text(QStringLiteral("container.") + QLatin1StringView(k.raw), QString::fromLatin1(k.name));
}

bool isImageKind(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::jpeg:
    case ContainerKind::png:
    case ContainerKind::tiff:
    case ContainerKind::webp:
    case ContainerKind::gif:
    case ContainerKind::heif:
        return true;
    // PDF, QuickTime, camera RAW and unknown end here, as would a new kind until it is listed
    // above.
    default:
        return false;
    }
}

namespace ContainerKindDetection {

// Entries must be lower case, because refinedByExtension lowers the extension before looking it
// up.
const QSet<QString>& rawExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("arw"), QStringLiteral("srf"), QStringLiteral("sr2"),
        QStringLiteral("raf"), QStringLiteral("orf"), QStringLiteral("rw2"), QStringLiteral("raw"),
        QStringLiteral("dng"), QStringLiteral("pef"), QStringLiteral("ptx"), QStringLiteral("srw"),
        QStringLiteral("erf"), QStringLiteral("mrw"), QStringLiteral("3fr"), QStringLiteral("fff"),
        QStringLiteral("iiq"), QStringLiteral("mos"), QStringLiteral("x3f"), QStringLiteral("dcr"),
        QStringLiteral("kdc"), QStringLiteral("k25"), QStringLiteral("mef"), QStringLiteral("rwl"),
        QStringLiteral("gpr")};
    return extensions;
}

ContainerKind detect(QByteArrayView bytes, const QString& extension) {
    // No bytes are no camera RAW file, whatever its name says: an empty file is of no kind.
    if (bytes.isEmpty())
        return ContainerKind::unknown;
    // A file shorter than 64 bytes is passed whole, as first must not ask for more than there is.
    return refinedByExtension(sniff(bytes.first(std::min<qsizetype>(bytes.size(), 64))), extension);
}

// The first match decides, so the order of the tests matters. Each test checks the length itself,
// and a short head falls through to unknown.
ContainerKind sniff(QByteArrayView head) {
    if (hasPrefix(head, {0xFF, 0xD8, 0xFF}))
        return ContainerKind::jpeg;
    if (hasPrefix(head, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
        return ContainerKind::png;
    // The shared start of GIF87a and GIF89a.
    if (hasPrefix(head, QByteArrayView("GIF8")))
        return ContainerKind::gif;
    // Searched for anywhere in the head, so a PDF with a few bytes before its marker is still
    // found. The marker must lie wholly inside the head: in 64 bytes it can start at 59 at the
    // latest. Coming before the tests below, it also wins over them.
    if (head.indexOf(QByteArrayView("%PDF-")) >= 0)
        return ContainerKind::pdf;
    // RIFF also holds other formats, such as WAV, so the form type after the four size bytes must
    // match too.
    if (hasPrefix(head, QByteArrayView("RIFF")) && hasBytesAtOffset(head, QByteArrayView("WEBP"), 8))
        return ContainerKind::webp;
    // The two byte orders of a TIFF header. Camera RAW formats built on TIFF match as well;
    // refinedByExtension tells them apart by extension.
    if (hasPrefix(head, {0x49, 0x49, 0x2A, 0x00}) || hasPrefix(head, {0x4D, 0x4D, 0x00, 0x2A}))
        return ContainerKind::tiff;
    if (hasBytesAtOffset(head, QByteArrayView("ftyp"), 4)) {
        // The match at offset 4 proves at least 8 bytes, so the slice is in range. A head of 10
        // bytes gives a brand of two characters, which is in neither set.
        const QString brand = utf8StringRepairing(head.sliced(8, std::min<qsizetype>(head.size(), 12) - 8));
        // Camera RAW by its brand alone, whatever the extension. The trailing space belongs to the
        // brand.
        if (brand == QLatin1StringView("crx "))
            return ContainerKind::raw;
        static const QSet<QString> heifBrands{QStringLiteral("heic"), QStringLiteral("heix"), QStringLiteral("heim"),
                                              QStringLiteral("heis"), QStringLiteral("hevc"), QStringLiteral("hevx"),
                                              QStringLiteral("mif1"), QStringLiteral("msf1"), QStringLiteral("avif"),
                                              QStringLiteral("avis")};
        static const QSet<QString> movieBrands{QStringLiteral("qt  "), QStringLiteral("isom"), QStringLiteral("iso2"),
                                               QStringLiteral("mp41"), QStringLiteral("mp42"), QStringLiteral("M4V "),
                                               QStringLiteral("M4A "), QStringLiteral("M4P "), QStringLiteral("M4B "),
                                               QStringLiteral("avc1"), QStringLiteral("3gp4"), QStringLiteral("3gp5")};
        if (heifBrands.contains(brand))
            return ContainerKind::heif;
        if (movieBrands.contains(brand))
            return ContainerKind::quickTime;
        // An unlisted major brand is decided by what follows it, where the compatible brands
        // stand: one that also lists "mif1" is HEIF. Without such a hint, a file with "ftyp"
        // counts as QuickTime.
        const QString rest = head.size() > 12 ? utf8StringRepairing(head.sliced(12)) : QString();
        if (rest.contains(QLatin1StringView("heic")) || rest.contains(QLatin1StringView("mif1"))
            || rest.contains(QLatin1StringView("avif")))
            return ContainerKind::heif;
        return ContainerKind::quickTime;
    }
    // Older QuickTime files may have no "ftyp"; the type of their first atom follows its four-byte
    // size.
    if (head.size() >= 8) {
        const QString type = utf8StringRepairing(head.sliced(4, 4));
        static const QSet<QString> atoms{QStringLiteral("moov"), QStringLiteral("mdat"), QStringLiteral("free"),
                                         QStringLiteral("wide"), QStringLiteral("skip"), QStringLiteral("pnot")};
        if (atoms.contains(type))
            return ContainerKind::quickTime;
    }
    return ContainerKind::unknown;
}

ContainerKind refinedByExtension(ContainerKind kind, const QString& extension) {
    // Only these two results give way to the name: TIFF content with "NEF" becomes raw, while JPEG
    // content with the same extension stays JPEG.
    if ((kind == ContainerKind::unknown || kind == ContainerKind::tiff)
        && rawExtensions().contains(extension.toLower()))
        return ContainerKind::raw;
    return kind;
}

} // namespace ContainerKindDetection
} // namespace moltra
