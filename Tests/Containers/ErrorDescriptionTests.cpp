#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/ImageDestination.h"

#include <gtest/gtest.h>

using namespace moltra;

// Every case of every error, with the English text people are shown.
TEST(ErrorDescriptions, EveryCaseKeepsItsText) {
    using BMFF = ISOBMFFDocument;
    using TIFF = TIFFStructure;
    const struct {
        const Error& error;
        const char* text;
    } cases[] = {
        {ByteReader::Failure::outOfBounds(4, 2, 10), "Needed 4 bytes at offset 10, but only 2 are available."},
        {ByteReader::Failure::invalidSeek(11, 10), "Cannot seek to offset 11 of 10 bytes."},
        {ImageDestination::Failure::unopenable(), "the image could not be opened"},
        {ImageDestination::Failure::noWriter(), "no writer is available for this format"},
        {ImageDestination::Failure::writeFailed("disk full"), "disk full"},
        {ImageDestination::Failure::writeFailed({}), "unknown reason"},
        {TIFF::ParseError::unsupportedLayout("SubIFDs"), "The TIFF layout is not supported: SubIFDs."},
        {TIFF::ParseError::tooManyEntries(4097), "A TIFF directory declares 4097 entries."},
        {TIFF::ParseError::notTIFF(), "The data is not a TIFF stream."},
        {TIFF::ParseError::truncated(), "The TIFF stream is truncated."},
        {TIFF::ParseError::cyclicDirectory(), "A TIFF directory is referenced more than once."},
        {TIFF::SerializeError::tooManyEntries(TIFF::DirectoryKind::exif, 65536),
         "A TIFF directory cannot hold 65536 entries."},
        {TIFF::SerializeError::tooLarge(5000000000), "A TIFF stream cannot be 5000000000 bytes long."},
        {TIFF::SerializeError::imageData(), "A whole TIFF file cannot be written as an EXIF block."},
        {PNGDocument::ParseError::truncated(9), "The PNG file ends early, at byte 9."},
        {PNGDocument::ParseError::badChunkLength("?", 32),
         "A PNG chunk declares a length of 32 bytes that the file cannot hold."},
        {PNGDocument::ParseError::checksumMismatch("tEXt"),
         "The checksum of the PNG chunk tEXt does not match its contents."},
        {PNGDocument::ParseError::notPNG(), "This is not a PNG file."},
        {PNGDocument::WriteError("IDATX"), "The PNG chunk IDATX cannot be written."},
        {GIFDocument::ParseError::truncated(13), "The GIF file ends early, at byte 13."},
        {GIFDocument::ParseError::notGIF(), "This is not a GIF file."},
        {JPEGDocument::ParseError::truncated(4), "The JPEG data ends inside a marker at offset 4."},
        {JPEGDocument::ParseError::malformedSegment(0xE1, 4),
         "The JPEG segment with marker 225 has an invalid length at offset 4."},
        {JPEGDocument::ParseError::notJPEG(), "The data is not a JPEG image."},
        {JPEGDocument::WriteError::payloadTooLarge(0xE1, 65534),
         "A JPEG segment with marker 225 cannot hold 65534 bytes."},
        {RIFFDocument::ParseError::truncated(20), "A RIFF chunk starting at byte 20 runs past the end of the file."},
        {RIFFDocument::ParseError::notRIFF(), "This is not a RIFF file."},
        {RIFFDocument::WriteError("XMP"), "The RIFF chunk XMP cannot be written."},
        {BMFF::ParseError::truncated(8), "A box at offset 8 runs past the end of its range."},
        {BMFF::ParseError::zeroLengthBox("free", 0), "The box \"free\" at offset 0 is shorter than its header."},
        {BMFF::ParseError::unsupported("box nesting deeper than 12"), "box nesting deeper than 12"},
        {BMFF::ParseError::notBMFF(), "The file holds no ISO base media boxes."},
        {BMFF::HEIFError::unsupportedConstruction(2), "The item uses construction method 2, which cannot be edited."},
        {BMFF::HEIFError::noMetaBox(), "The file has no usable item tables."},
        {BMFF::HEIFError::malformedItemInfo(), "The item information table cannot be rebuilt."},
        {BMFF::HEIFError::malformedItemLocation(), "An item location cannot be placed in the file."},
        {BMFF::HEIFError::offsetTooLargeForField(), "An item offset does not fit its field."},
        {BMFF::QuickTimeError::unmappableChunkOffset(), "The movie's chunk offsets could not be carried over exactly."},
        {BMFF::QuickTimeError::noMovieBox(), "The movie has no movie box."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
}
