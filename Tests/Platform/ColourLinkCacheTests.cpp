// The colour profile links kept for poppler's transforms: every transform made from a kept link
// gives the colours the library's own link gives (checked against a context of the library with no
// plugin), and a transform asked for again links nothing anew; through poppler, a page of a document
// with an output intent draws the same pixels again without new links.

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/ColourLinkCache.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Support/ReviewedPDF.h"

#include <QColorSpace>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace moltra {
namespace {

using ProfileMaker = std::function<cmsHPROFILE(cmsContext)>;

struct Profile {
    const char* name;
    ProfileMaker make;
};

cmsHPROFILE fromBytes(cmsContext context, const QByteArray& bytes) {
    return cmsOpenProfileFromMemTHR(context, bytes.constData(), cmsUInt32Number(bytes.size()));
}

// Profiles of the kinds documents carry: matrix and curve RGB (the built-in sRGB, Qt's sRGB and
// Adobe RGB written out as files), and grey with a gamma curve.
const QList<Profile>& rgbProfiles() {
    static const QList<Profile> profiles = {
        {"built-in sRGB", [](cmsContext context) { return cmsCreate_sRGBProfileTHR(context); }},
        {"Qt sRGB", [](cmsContext context) { return fromBytes(context, QColorSpace(QColorSpace::SRgb).iccProfile()); }},
        {"Qt Adobe RGB",
         [](cmsContext context) { return fromBytes(context, QColorSpace(QColorSpace::AdobeRgb).iccProfile()); }},
    };
    return profiles;
}

// 8-bit RGB colours spread over the cube.
QByteArray sampleColours() {
    QByteArray colours;
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                colours.append(char(r)).append(char(g)).append(char(b));
    return colours;
}

// The colours a transform from `input` to `output` in `context` gives to the samples.
QByteArray transformed(cmsContext context, const Profile& input, const Profile& output, cmsUInt32Number intent,
                       cmsUInt32Number flags) {
    cmsHPROFILE from = input.make(context);
    cmsHPROFILE to = output.make(context);
    cmsHTRANSFORM transform = cmsCreateTransformTHR(context, from, TYPE_RGB_8, to, TYPE_RGB_8, intent, flags);
    QByteArray result;
    if (transform) {
        const QByteArray colours = sampleColours();
        result.resize(colours.size());
        cmsDoTransform(transform, colours.constData(), result.data(), cmsUInt32Number(colours.size() / 3));
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return result;
}

TEST(ColourLinkCache, TransformsFromKeptLinksGiveTheLibrarysOwnColours) {
    ColourLinkCache::install();
    // A context of its own has none of the global context's plugins: the library's links alone.
    const std::unique_ptr<std::remove_pointer_t<cmsContext>, decltype(&cmsDeleteContext)> plain(
        cmsCreateContext(nullptr, nullptr), cmsDeleteContext);
    ASSERT_TRUE(plain);
    // Poppler's flags, and the library's defaults.
    const cmsUInt32Number flagSets[] = {cmsFLAGS_NOOPTIMIZE | cmsFLAGS_BLACKPOINTCOMPENSATION, 0};
    const cmsUInt32Number intents[] = {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION,
                                       INTENT_ABSOLUTE_COLORIMETRIC};
    for (const Profile& input : rgbProfiles())
        for (const Profile& output : rgbProfiles())
            for (const cmsUInt32Number intent : intents)
                for (const cmsUInt32Number flags : flagSets) {
                    SCOPED_TRACE(std::string(input.name) + " to " + output.name + ", intent " + std::to_string(intent)
                                 + ", flags " + std::to_string(flags));
                    const QByteArray expected = transformed(plain.get(), input, output, intent, flags);
                    ASSERT_FALSE(expected.isEmpty());
                    EXPECT_EQ(transformed(nullptr, input, output, intent, flags), expected);
                    // Made again from a new copy of the same profiles: from the kept link.
                    const qint64 links = ColourLinkCache::linksMade();
                    EXPECT_EQ(transformed(nullptr, input, output, intent, flags), expected);
                    EXPECT_EQ(ColourLinkCache::linksMade(), links);
                }
}

// Poppler draws on several threads at once (loads beside cleans) with one sRGB profile for all.
TEST(ColourLinkCache, ThreadsSharingAProfileGetTheSameColours) {
    ColourLinkCache::install();
    cmsHPROFILE shared = cmsCreate_sRGBProfile();
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray colours = sampleColours();
    const auto colour = [&] {
        cmsHPROFILE own = fromBytes(nullptr, adobe);
        cmsHTRANSFORM transform = cmsCreateTransform(own, TYPE_RGB_8, shared, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_BLACKPOINTCOMPENSATION);
        QByteArray result(colours.size(), '\0');
        cmsDoTransform(transform, colours.constData(), result.data(), cmsUInt32Number(colours.size() / 3));
        cmsDeleteTransform(transform);
        cmsCloseProfile(own);
        return result;
    };
    const QByteArray expected = colour();
    std::vector<std::thread> threads;
    std::atomic<int> differing{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                differing += colour() != expected;
        });
    for (std::thread& thread : threads)
        thread.join();
    cmsCloseProfile(shared);
    EXPECT_EQ(differing, 0);
}

TEST(ColourLinkCache, APageWithAnOutputIntentDrawsAgainAlikeWithoutNewLinks) {
    // Qt's PDF/A output: every page drawn takes the output intent's profile as the display's.
    const QByteArray document = test_support::reviewed_pdf::writtenReport(2);
    const std::optional<PDFDocument> pdf = PDFDocument::open(document);
    ASSERT_TRUE(pdf);
    const QImage first = PDFInspection::renderPage(*pdf->page(0), 300, true);
    ASSERT_FALSE(first.isNull());
    const qint64 links = ColourLinkCache::linksMade();
    EXPECT_EQ(PDFInspection::renderPage(*pdf->page(1), 300, true).isNull(), false);
    EXPECT_EQ(PDFInspection::renderPage(*pdf->page(0), 300, true), first);
    EXPECT_EQ(ColourLinkCache::linksMade(), links);
}

} // namespace
} // namespace moltra
