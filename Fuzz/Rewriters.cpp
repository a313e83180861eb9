/*
 * Sends one input through six rewriters in turn, whatever format the bytes really have. targets()
 * picks the one set that all six share, and check() runs a rewriter and hands its output to the
 * matching parser. The JPEG step also compares addressedEntries() before and after. The first
 * failure ends the process through fault(), so the later rewriters don't run on that input.
 */
#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Pipeline/KelvoEngine.h"

#include <cstdio>
#include <cstdlib>

// Every rewriter on the same bytes with a broad set of targets. A rewriter may refuse the file
// (rewriteFailed, or a HEIF item error passed on); anything else it throws is a fault, and what
// it writes must parse again. The further images of a multi-picture JPEG stay addressed.
// The targets drop every block they can: the last input byte chooses whether loose data goes too.

using namespace moltra;

namespace {

// Both sets are built on the first call and kept for the life of the process, so the returned
// reference stays valid and repeated runs don't build them again.
const QSet<QString>& targets(bool dropLoose) {
    static const QSet<QString> broad = [] {
        QSet<QString> set = {"exif.gps.0002",
                             "exif.ifd0.013B",
                             "exif.ifd0.010F",
                             "exif.exif.A431",
                             "exif.ifd1.payload",
                             "exif.opaque",
                             "xmp.dc.creator",
                             "xmp.xmp.CreatorTool",
                             "iptc.2.80",
                             "icc.profile",
                             "jpeg.comment",
                             "jpeg.jfif",
                             "jpeg.jfxx",
                             "jpeg.extendedXMP",
                             "png.text.Comment",
                             "png.text.",
                             "png.tIME",
                             "png.dSIG",
                             "gif.comment",
                             QStringLiteral(u"qt.udta.\u00A9xyz"),
                             "qt.ilst.com.apple.quicktime.make",
                             "qt.headerTimes",
                             "iptc.2.55",
                             "photoshop.040C",
                             "photoshop.040B",
                             "jpeg.app12.ducky",
                             "jpeg.app11.c2pa",
                             "gif.application.XMP DataXMP"};
        // Adds jpeg.app0 to jpeg.app15, one name for each APPn marker number.
        for (int n = 0; n < 16; ++n)
            set.insert(QStringLiteral("jpeg.app%1").arg(n));
        return set;
    }();
    // Built from broad, so it must be declared after it.
    static const QSet<QString> withTrailing = broad + QSet<QString>{"jpeg.trailing"};
    return dropLoose ? withTrailing : broad;
}

[[noreturn]] void fault(const char* rewriter, const char* what) {
    std::fprintf(stderr, "%s: %s\n", rewriter, what);
    std::abort();
}

// Reparse reports trouble only by throwing an Error or calling fault() itself; a normal return
// means the output was accepted.
template <typename Rewrite, typename Reparse>
void check(const char* name, const QByteArray& input, Rewrite rewrite, Reparse reparse) {
    QByteArray output;
    // Handlers are tried in order, so the two refusals must stand before the general Error, which
    // ends in fault().
    try {
        output = rewrite(input);
    } catch (const KelvoEngine::EngineError&) {
        return;
    } catch (const ISOBMFFDocument::HEIFError&) {
        return;
    } catch (const Error& error) {
        fault(name, error.what());
    }
    // Reading back has its own try: a HEIFError that was a refusal above must not excuse output
    // that can't be read.
    try {
        reparse(output);
    } catch (const Error& error) {
        fault(name, error.what());
    }
}

// Gives the entry numbers of the further images in the order the document lists them, or an empty
// list when there is no multi-picture data. A parse error passes to the caller.
QList<qsizetype> addressedEntries(const QByteArray& bytes) {
    QList<qsizetype> entries;
    const JPEGDocument document = JPEGDocument::parse(bytes);
    if (const auto multi = JPEGDocument::multiPicture(document, bytes)) {
        for (const JPEGDocument::MultiPicture::Image& image : multi->images)
            entries.append(image.entry);
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // The size test comes first, since an empty input has no last byte. A JPEG ending in its end
    // marker FF D9 has an odd last byte (D9 & 1 is 1), so its loose data is dropped; one ending in
    // 00 keeps the smaller set. The byte stays part of the input.
    const QSet<QString>& set = targets(size > 0 && (data[size - 1] & 1));

    check(
        "cleanJPEG", input,
        [&](const QByteArray& b) {
            QList<RetainedField> retained;
            return KelvoEngine::cleanJPEG(b, set, retained);
        },
        [&](const QByteArray& b) {
            // Bytes holding nothing but a start marker, metadata and loose data can leave fewer than
            // four bytes, which are no JPEG to its parser; the verification refuses them.
            if (b.size() < 4)
                return;
            // Stays empty when the input can't be read as a JPEG here, and then the loop below has
            // nothing to compare.
            QList<qsizetype> before;
            try {
                before = addressedEntries(input);
            } catch (const Error&) {
            }
            // Outside the inner try on purpose: an Error from reading the output reaches check()
            // and is a fault.
            const QList<qsizetype> after = addressedEntries(b);
            // Checked one way only. With entries 1 and 2 before and only 1 after, entry 2 is a
            // fault; an entry found only afterwards is accepted.
            for (const qsizetype entry : before) {
                if (!after.contains(entry))
                    fault("cleanJPEG", "a further image is no longer addressed");
            }
        });
    check(
        "cleanPNG", input, [&](const QByteArray& b) { return KelvoEngine::cleanPNG(b, set); },
        [](const QByteArray& b) { PNGDocument::parse(b); });
    check(
        "cleanWebP", input, [&](const QByteArray& b) { return KelvoEngine::cleanWebP(b, set); },
        [](const QByteArray& b) { RIFFDocument::parse(b); });
    check(
        "cleanGIF", input, [&](const QByteArray& b) { return KelvoEngine::cleanGIF(b, set); },
        [](const QByteArray& b) { GIFDocument::parse(b); });
    // Reading back goes on to the items, beyond constructing the document, which is all the
    // QuickTime step does.
    check(
        "cleanHEIF", input, [&](const QByteArray& b) { return KelvoEngine::cleanHEIF(b, set); },
        [](const QByteArray& b) { ISOBMFFDocument(b).heifItems(); });
    // The rewriter's result is joined into one byte array, the form check() takes.
    check(
        "cleanQuickTime", input, [&](const QByteArray& b) { return KelvoEngine::cleanQuickTime(b, set).joined(); },
        [](const QByteArray& b) { ISOBMFFDocument document(b); });
    return 0;
}
