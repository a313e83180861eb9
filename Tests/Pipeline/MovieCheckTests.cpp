#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Pipeline/VerificationReport.h"

#include "Containers/BMFFTestSupport.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Check = VerificationReport::Check;

namespace {

const Check kPassed{"Movie structure valid", true,
                    "Movie header and media data are both present and the box tree parses cleanly."};
const Check kMediaChanged{"Movie structure valid", false,
                          "The rewritten movie's media data no longer matches the original."};

QByteArray movie(const char* name) {
    return test_support::readFixture(QStringLiteral("quicktime/") + QLatin1StringView(name));
}

// What a rewriter that remapped one chunk offset one byte too far would write.
QByteArray withFirstChunkOffsetMoved(const QByteArray& bytes) {
    ISOBMFFDocument document(bytes);
    ISOBMFFDocument::Box* table = document.firstBox(u"stco");
    if (!table || table->payload.size() < 12)
        return {};
    QByteArray moved;
    appendUInt32BE(moved, loadUInt32BE(table->payload.constData() + 8) + 1);
    table->payload.replace(8, 4, moved);
    return document.serialize();
}

// What a rewriter that lost the tail of the media data would write; the tree still parses.
QByteArray withMediaDataCut(const QByteArray& bytes, qsizetype cut) {
    ISOBMFFDocument document(bytes);
    for (ISOBMFFDocument::Box& box : document.boxes)
        if (box.type == u"mdat")
            box.payload.chop(cut);
    return document.serialize();
}

} // namespace

TEST(MovieCheck, AFaithfulRewritePasses) {
    for (const char* name : {"faststart.mov", "moov-at-end.mov", "fragmented.mp4"}) {
        SCOPED_TRACE(name);
        const QByteArray original = movie(name);
        const QByteArray cleaned = ISOBMFFDocument::removingMovieMetadata(true, true, true, true, original);
        ASSERT_NE(cleaned.size(), original.size());
        EXPECT_EQ(VerificationReport::movieCheck(original, cleaned), kPassed);
    }
}

TEST(MovieCheck, MediaThatMovedOrShrankFails) {
    for (const char* name : {"faststart.mov", "moov-at-end.mov"}) {
        SCOPED_TRACE(name);
        const QByteArray original = movie(name);
        const QByteArray cleaned = ISOBMFFDocument::removingMovieMetadata(true, true, true, true, original);
        const QByteArray moved = withFirstChunkOffsetMoved(cleaned);
        ASSERT_EQ(moved.size(), cleaned.size());
        EXPECT_EQ(VerificationReport::movieCheck(original, moved), kMediaChanged);
        EXPECT_EQ(VerificationReport::movieCheck(original, withMediaDataCut(cleaned, 100)), kMediaChanged);
        // The original, as the rewrite's input, is compared too: it must parse.
        EXPECT_EQ(VerificationReport::movieCheck("not a movie", cleaned), kMediaChanged);
    }
}

TEST(MovieCheck, StructureFailuresComeFirst) {
    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + u32(0) + QByteArray("qt  "));
    const QByteArray mvhd = fullBox("mvhd", 0, QByteArray(96, '\0'));
    const QByteArray mdat = box("mdat", QByteArray("frames"));
    const struct {
        const char* label;
        QByteArray output;
        Check expected;
    } rows[] = {
        {"no box tree", "\0\0\0\x02xx", {"Movie structure valid", false, "The rewritten movie could not be parsed."}},
        {"no movie header",
         ftyp + mdat,
         {"Movie structure valid", false, "The rewritten movie is missing its movie header."}},
        {"media data only nested",
         ftyp + box("moov", mvhd + mdat),
         {"Movie structure valid", false, "The rewritten movie is missing its media data."}},
        {"both", ftyp + box("moov", mvhd) + mdat, kPassed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(VerificationReport::movieCheck(ftyp + box("moov", mvhd) + mdat, row.output), row.expected);
    }
    // A second media data box, or one fewer, is no longer the same media.
    EXPECT_EQ(VerificationReport::movieCheck(ftyp + box("moov", mvhd) + mdat, ftyp + box("moov", mvhd) + mdat + mdat),
              kMediaChanged);
}

// A chunk offset past the end of its media data box: only the bytes that exist are compared,
// and the output must have them too.
TEST(MovieCheck, ChunksNearTheEndCompareWhatIsThere) {
    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + u32(0) + QByteArray("qt  "));
    const auto file = [&](const QByteArray& before, quint32 offset) {
        const QByteArray stco = fullBox("stco", 0, u32(1) + u32(offset));
        const QByteArray moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", stco)))));
        return ftyp + moov + before + box("mdat", QByteArray("abcdefgh"));
    };
    // The payload starts 8 bytes into the media data box; the chunk is its last four bytes.
    const qsizetype mdatAt = file({}, 0).size() - 16;
    const QByteArray original = file({}, quint32(mdatAt + 12));
    EXPECT_EQ(VerificationReport::movieCheck(original, file(box("free"), quint32(mdatAt + 8 + 12))), kPassed);
    EXPECT_EQ(VerificationReport::movieCheck(original, file(box("free"), quint32(mdatAt + 8 + 11))), kMediaChanged);
}

namespace {

// `spliced`'s pieces over `source`, each range moved by `shift` bytes.
SplicedBytes movedOver(const SplicedBytes& spliced, const QByteArray& source, qint64 shift) {
    SplicedBytes out = SplicedBytes::over(source);
    for (const SplicedBytes::Piece& piece : spliced.pieces()) {
        if (piece.isSourceRange())
            out.appendSourceRange(piece.sourceOffset + shift, piece.length);
        else
            out.append(piece.bytes);
    }
    return out;
}

} // namespace

// A cleaned movie's media is ranges of its original: one laid where the original's media lies is
// those very bytes; any other range, or another buffer, is compared byte for byte.
TEST(MovieCheck, MediaRangesAreComparedWithTheOriginalsOwnBytes) {
    for (const char* name : {"faststart.mov", "moov-at-end.mov", "fragmented.mp4"}) {
        SCOPED_TRACE(name);
        const QByteArray original = movie(name);
        ISOBMFFDocument::MovieEntryTargets targets;
        targets.headerTimes = true;
        const SplicedBytes cleaned = ISOBMFFDocument::removingMovieEntries(targets, original);
        ASSERT_TRUE(cleaned.hasSourceRanges());
        EXPECT_EQ(VerificationReport::movieCheck(original, cleaned), kPassed);

        const QByteArray copy(original.constData(), original.size());
        EXPECT_EQ(VerificationReport::movieCheck(original, movedOver(cleaned, copy, 0)), kPassed);
        QByteArray otherMedia = copy;
        const qint64 media = *ISOBMFFDocument(original).firstBox(u"mdat")->sourcePayloadStart;
        otherMedia[media + 5] = char(~otherMedia[media + 5]);
        EXPECT_EQ(VerificationReport::movieCheck(original, movedOver(cleaned, otherMedia, 0)), kMediaChanged);
        // Taken a byte early, the media and every chunk it holds are some other bytes.
        EXPECT_EQ(VerificationReport::movieCheck(original, movedOver(cleaned, original, -1)), kMediaChanged);
    }
}
