/*
 * Runs the parser, the remover and the serializer over the TIFF streams found in the files of a
 * corpus. tiffStreams() cuts the candidates out of each file by signature alone, so some may be no
 * TIFF at all and a parse failure is accepted. A stream that parses must either be refused by
 * serialize(), when IFD0 addresses strips or tiles, or come back unchanged from a second parse and
 * write, both as read and after removing() has been given its field identifiers. Selected camera
 * files must also yield a first stream that parses.
 */
#include "Model/TIFFStreamBuilder.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Support/Support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::testing;

namespace {

// The TIFF streams a file carries, found without a container parser: the whole file when it is
// a TIFF, the payload of every JPEG APP1 and PNG eXIf holding one, and whatever follows any other
// "Exif\0\0" signature (HEIF, WebP, movies).
QList<QByteArray> tiffStreams(const QByteArray& file) {
    QList<QByteArray> streams;
    // The MM signature needs its explicit length because its zero byte comes before the asterisk,
    // where a plain literal would end.
    if (file.startsWith("II*\0") || file.startsWith(QByteArray("MM\0*", 4)))
        streams.append(file);
    const QByteArray exif("Exif\0\0", 6);
    for (qsizetype at = file.indexOf(exif); at >= 0; at = file.indexOf(exif, at + 1)) {
        qsizetype end = file.size();
        // A JPEG APP1 segment puts FF E1 and a big-endian length before the signature, and the
        // length counts its own two bytes, hence at - 2. With a length of 16 the segment ends at
        // at + 14, leaving 8 bytes of stream after the 6-byte signature. The minimum stops a
        // length that runs past the file.
        if (at >= 4 && quint8(file[at - 4]) == 0xFF && quint8(file[at - 3]) == 0xE1)
            end = std::min<qsizetype>(end, at - 2 + loadUInt16BE(file.constData() + at - 2));
        if (end > at + 6)
            streams.append(file.mid(at + 6, end - at - 6));
    }
    for (qsizetype at = file.indexOf("eXIf"); at >= 4; at = file.indexOf("eXIf", at + 1)) {
        // PNG puts the chunk length in the four bytes before the type. Held in 64 bits, a length
        // above 2 GiB stays positive and fails the size test below.
        const qint64 length = loadUInt32BE(file.constData() + at - 4);
        if (length <= file.size() - at - 4)
            streams.append(file.mid(at + 4, length));
    }
    return streams;
}

} // namespace

TEST(TIFFStructureCorpus, EveryStreamParsesOrFailsCleanlyAndRewritesStably) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir corpus(test_support::corpusDirectory());
    int parsedStreams = 0;
    QDirIterator it(corpus.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".tsv")) || path.endsWith(QStringLiteral(".md")))
            continue;
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QList<QByteArray> streams = tiffStreams(bytes);

        for (const QByteArray& stream : streams) {
            const ParseOutcome outcome = parseOutcome(stream);
            const auto* structure = std::get_if<TIFFStructure>(&outcome);
            if (!structure)
                continue;
            ++parsedStreams;
            // A whole TIFF file (its first directory addresses the pixels) is never written as a block.
            if (structure->ifd0.entry(TIFFStructure::stripOffsetsTag)
                || structure->ifd0.entry(TIFFStructure::tileOffsetsTag)) {
                EXPECT_THROW(TIFFStructure::serialize(*structure), TIFFStructure::SerializeError);
                continue;
            }
            const QByteArray once = TIFFStructure::serialize(*structure);
            EXPECT_EQ(TIFFStructure::serialize(TIFFStructure::parse(once)), once);

            // Everything that may go, gone: what is left is structure only.
            QSet<QString> all{TIFFStructure::thumbnailPayloadIdentifier()};
            using K = TIFFStructure::DirectoryKind;
            const std::pair<K, const std::optional<TIFFStructure::Directory>*> directories[] = {
                {K::exif, &structure->exif},
                {K::gps, &structure->gps},
                {K::interoperability, &structure->interoperability}};
            // IFD1 entries are not listed in the set; the thumbnail goes by its payload identifier
            // alone.
            for (const TIFFStructure::Entry& e : structure->ifd0.entries)
                all.insert(TIFFStructure::fieldIdentifier(K::ifd0, e.tag));
            for (const auto& [kind, directory] : directories)
                if (*directory)
                    for (const TIFFStructure::Entry& e : (*directory)->entries)
                        all.insert(TIFFStructure::fieldIdentifier(kind, e.tag));
            const TIFFStructure cleaned = TIFFStructure::removing(*structure, all);
            EXPECT_TRUE(TIFFStructure::hasOnlyStructuralTags(cleaned));
            const QByteArray written = TIFFStructure::serialize(cleaned);
            EXPECT_EQ(TIFFStructure::serialize(TIFFStructure::parse(written)), written);
        }

        // Camera JPEGs and TIFFs: the first stream is a sound EXIF block naming the camera.
        const QString relative = corpus.relativeFilePath(path);
        const bool camera =
            relative.startsWith(QStringLiteral("jpeg/exiftool__")) || relative.startsWith(QStringLiteral("tiff/"));
        if (camera && !path.contains(QStringLiteral("GeoTiff")) && !streams.isEmpty()) {
            // Parsed afresh because the loop above keeps no results; here, unlike there, a failure
            // to parse is an error.
            const ParseOutcome first = parseOutcome(streams.first());
            const auto* structure = std::get_if<TIFFStructure>(&first);
            ASSERT_TRUE(structure);
            const bool hasMake = structure->ifd0.entry(0x010F).has_value();
            const bool makeExpected = !path.contains(QStringLiteral("IPTC")) && !path.contains(QStringLiteral("MWG"))
                                      && !path.contains(QStringLiteral("Writer"))
                                      && !path.contains(QStringLiteral("PhotoMechanic"))
                                      && !path.contains(QStringLiteral("ExtendedXMP"));
            if (makeExpected) {
                EXPECT_TRUE(hasMake);
            }
        }
    }
    // Without this floor the test would pass on a corpus where nothing parses. Whole TIFF files
    // count too, as the counter rises before they are set aside.
    EXPECT_GE(parsedStreams, 25);
}
