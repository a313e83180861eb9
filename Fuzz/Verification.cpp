#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/VerificationReport.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Verification reads back whatever a rewriter made of a hostile file: any output bytes, checked
// against a real original of the kind, must give a report and never a crash or an exception.
namespace {

using moltra::ContainerKind;

QByteArray fixture(const char* relative) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + QLatin1StringView(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", relative);
        std::abort();
    }
    return file.readAll();
}

QByteArray originalOf(ContainerKind kind) {
    static const QHash<ContainerKind, QByteArray> originals{
        {ContainerKind::jpeg, fixture("image/photo.jpg")},
        {ContainerKind::png, fixture("image/photo.png")},
        {ContainerKind::tiff, fixture("image/photo.tif")},
        {ContainerKind::webp, fixture("image/photo.webp")},
        {ContainerKind::gif, fixture("image/photo.gif")},
        {ContainerKind::heif, fixture("image/photo.heic")},
        {ContainerKind::quickTime, fixture("quicktime/faststart.mov")},
    };
    return originals.value(kind, originals.value(ContainerKind::png));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray output(reinterpret_cast<const char*>(data), qsizetype(size));
    // The kind the bytes look like, as the engine would have it; bytes of no known kind are
    // checked as one of the kinds in turn, so every reader meets them.
    static const ContainerKind kinds[] = {ContainerKind::jpeg,      ContainerKind::png,    ContainerKind::tiff,
                                          ContainerKind::webp,      ContainerKind::gif,    ContainerKind::heif,
                                          ContainerKind::quickTime, ContainerKind::unknown};
    ContainerKind kind = moltra::ContainerKindDetection::detect(output, QString());
    if (kind == ContainerKind::unknown || kind == ContainerKind::raw || kind == ContainerKind::pdf)
        kind = kinds[size % std::size(kinds)];
    static const QSet<QString> targets{
        QStringLiteral("exif.gps.0002"),   QStringLiteral("exif.ifd0.013B"), QStringLiteral("exif.exif.9003"),
        QStringLiteral("iptc.2.80"),       QStringLiteral("xmp.dc.creator"), QStringLiteral("gif.comment"),
        QStringLiteral("png.text.Author"), QStringLiteral("qt.udta.©xyz"),   QStringLiteral("imageio.{GPS}.Latitude"),
    };
    try {
        const auto [report, after] =
            moltra::VerificationReport::verify(originalOf(kind), output, kind, targets, true, true);
        if (report.checks.isEmpty() || after.byteCount != qint64(size))
            std::abort();
        QSet<QString> names;
        for (const auto& check : report.checks)
            names.insert(check.name);
        if (names.size() != report.checks.size())
            std::abort();
    } catch (...) {
        std::fprintf(stderr, "verify threw\n");
        std::abort();
    }
    return 0;
}
