#pragma once

#include <QtGlobal>

// Every bound on what a hostile file controls, in one place. Names say what is counted:
// `max…` is the largest accepted value, inclusive. A parser that passes a bound fails with the
// error its format already has (truncated, malformed), never a crash, a hang or a huge allocation.
namespace moltra::limits {

inline constexpr qint64 KiB = 1024;
inline constexpr qint64 MiB = 1024 * KiB;
inline constexpr qint64 GiB = 1024 * MiB;

// TIFF and EXIF structure
// Entries one directory may declare; cameras write a few hundred.
inline constexpr qint64 maxTIFFEntriesPerDirectory = 4096;
// One entry's value, in bytes.
inline constexpr qint64 maxTIFFValueBytes = 134'217'727;
// Value bytes of all entries and the thumbnail together, per byte of the stream: entries may
// point at overlapping ranges, and a rewrite would lay the same bytes out once per entry.
inline constexpr qint64 maxTIFFValueBytesPerStreamByte = 16;
// Bytes of an EXIF stream given to exiv2 to read the maker note's owner and serial numbers: a
// stream past this is given up to the note's end, and a note ending past this is not read. exiv2
// copies every value a directory names, so a note whose 256 entries all name the same bytes costs
// 500 times the stream (measured: 650 KB took 330 MB and 13 s); a camera's EXIF block is 64 KiB.
inline constexpr qsizetype maxMakerNoteStreamBytes = 256 * KiB;

// EXIF display: the work grows with what is shown, not with the value.
// Values of a list that are formatted; the rest are counted.
inline constexpr qsizetype maxEXIFListedValues = 12;
// Bytes of one text value that are decoded (a value may be up to maxTIFFValueBytes).
inline constexpr qsizetype maxEXIFDisplayTextBytes = 64 * KiB;

// XMP
// Element content unescaped per character of the packet, plus a fixed allowance: every element's
// value is its whole content, so nested elements would pay for it once per level.
inline constexpr qsizetype maxXMPContentPerCharacter = 8;
inline constexpr qsizetype maxXMPContentAllowance = 65'536;

// PNG text, in the document and in the image layer alike
// Inflated bytes of one compressed text chunk.
inline constexpr qint64 maxPNGTextInflatedBytesPerChunk = 64 * KiB;
// Inflated bytes of all compressed text chunks of one file, so many small streams cost no more.
inline constexpr qint64 maxPNGTextInflatedBytesPerFile = 4 * MiB;

// JPEG
// Entries of a multi-picture index that a rewrite repairs; cameras write two or three.
inline constexpr qint64 maxMPFEntries = 64;

// ISO base media (HEIF images, MP4 and QuickTime movies)
// Levels of nested box lists, the top level included: the parser recurses once per level.
inline constexpr int maxBoxNestingLevels = 12;
// Boxes of one tree: this many, plus one per fileBytesPerFurtherBox bytes of the file. A parsed
// box costs about 200 bytes whatever its size (and its list may hold twice that while it grows),
// so a file of empty 8-byte boxes would cost 40 times its size; a real movie has a few hundred
// boxes, a fragmented one about a dozen per fragment of a second or more, far below one a KiB.
inline constexpr qint64 maxBoxesInTree = 65'536;
inline constexpr qint64 fileBytesPerFurtherBox = 1024;
// Items of one item location box ("iloc").
inline constexpr qint64 maxItemLocationItems = 65536;
// Extents of one item.
inline constexpr qint64 maxItemLocationExtentsPerItem = 4096;
// Extents of one item location box: with zero-width fields an extent costs no bytes, so a small
// box could otherwise declare billions of them.
inline constexpr qint64 maxItemLocationExtents = 65536;
// Entries of one item property association box ("ipma") that removal filters.
inline constexpr qint64 maxItemPropertyAssociationEntries = 65536;
// Entries of one chunk offset table ("stco", "co64") that removal moves.
inline constexpr qint64 maxChunkOffsetEntries = 1 << 24;
// Names of one metadata key table ("keys").
inline constexpr qint64 maxMetadataKeys = 4096;

// Image layer (Moltra/Platform/): decoding and the image property dictionaries
// Bytes of one decoded image as 8-bit RGBA (width x height x 4), checked before any decode:
// about 268 megapixels.
inline constexpr qint64 maxDecodedImageBytes = 1 * GiB;
// Width or height of a HEIF image, checked by libheif before any pixel is allocated.
inline constexpr int maxHEIFImageSide = 32768;
// libheif's peak memory a pixel of the largest picture a HEIF file declares, decoding to 8-bit RGBA
// (measured: 7.3-7.5 bytes at 8 bits whatever the chroma, 13.3-13.5 at 10 bits; an alpha image adds
// 2.3-3). Charged against the decode budget before libheif sees the file: the decoders allocate
// by the sequence header and the grid's output, which an "ispe" need not match.
inline constexpr qint64 heifDecodeBytesPerPixel = 8;
inline constexpr qint64 heifDecodeBytesPerDeepPixel = 14;
inline constexpr qint64 heifDecodeBytesPerAlphaPixel = 3;
// An image item codes one picture; each further one the decoder may keep as a reference, at most
// 16 (HEVC's and AV1's largest picture buffers), at up to 3 bytes a pixel (4:4:4), 6 when deeper.
inline constexpr qint64 heifDecodeBytesPerFurtherPicturePixel = 3;
inline constexpr qint64 maxHEIFPicturesHeld = 16;
// Leading bytes of a file in which libheif looks for a HEIF brand.
inline constexpr qint64 maxHEIFBrandCheckBytes = 1 * MiB;
// Boxes of one list that the image layer's own box walker reads (for rotation and mirroring).
inline constexpr qsizetype maxImageLayerBoxesPerList = 4096;
// Components of one property value listed as numbers; a longer value is kept as bytes.
inline constexpr qint64 maxImagePropertyComponents = 64;
// Bytes of one property value; a larger value is left out.
inline constexpr qint64 maxImagePropertyValueBytes = 64 * KiB;
// Entries of one property dictionary, and values of one repeated property.
inline constexpr qsizetype maxImagePropertyEntries = 1000;

// Camera files (LibRaw)
// LibRaw's work on one opened file, from reading its structure to the last picture asked of it: a
// camera file's preview or half-size picture takes well under a few seconds, while a damaged file
// can keep its readers going round for ever.
inline constexpr qint64 maxRAWMilliseconds = 20'000;

// Movie frames for thumbnails (MovieFrame, ffmpeg)
// Bytes of a movie read while looking for its first picture, the header included; seeks are free,
// so a large movie costs no more than its header and first frames.
inline constexpr qint64 maxMovieFrameInputBytes = 8 * MiB;
// Packets read without a decoded picture before giving up.
inline constexpr int maxMovieFramePacketsWithoutPicture = 500;
// ffmpeg's largest single allocation. A track's sample index is one, and a few bytes can declare
// millions of samples; a frame plane is one too (an 8K frame at 16 bits a sample is about 68 MiB).
inline constexpr qint64 maxMovieFrameAllocationBytes = 128 * MiB;
// Tracks of one movie: each may cost an index of maxMovieFrameAllocationBytes.
inline constexpr int maxMovieFrameStreams = 16;
// Samples all tracks of a movie declare together (sample size tables and fragment runs), checked
// before the demuxer sees the file: it builds an index entry of 24 bytes or more for each, however
// few bytes declare them, so 16 tracks of 5,000,000 samples would cost 1.9 GB. A ten-hour recording
// at 60 frames a second with its sound declares under 4 million.
inline constexpr qint64 maxMovieFrameDeclaredSamples = 4'000'000;

// PDF
// One inflation step of a PDF stream: a page's content rarely passes a few MiB.
inline constexpr qint64 maxPDFInflatedBytes = 64 * MiB;
// All streams one walk over a PDF decodes together, so many small bombs cost no more than one.
inline constexpr qint64 maxPDFWalkDecodedBytes = 160 * MiB;
// One stream decoded through the platform's PDF object reader.
inline constexpr qint64 maxPDFPlatformStreamBytes = 64 * MiB;
// Arrays and dictionaries nested in one PDF value: the value scanner recurses once per level.
inline constexpr int maxPDFValueDepth = 128;
// One page drawn by the platform's PDF reader: a page of nested forms can keep it drawing for hours,
// while real pages take well under a second.
inline constexpr qint64 maxPDFPageRenderMilliseconds = 20'000;
// Object numbers a classic cross-reference table may declare (a subsection's count is bounded by
// the file's length as well).
inline constexpr qint64 maxPDFObjectNumber = 0x7FFFFF;
// Key/value pairs in one inline image's dictionary.
inline constexpr int maxPDFInlineImageEntries = 63;
// End-marker candidates, each a JPEG parse, tried for one inline JPEG.
inline constexpr int maxPDFInlineJPEGEndCandidates = 16;
// Bytes one inline-image scan may examine measuring values: per stream byte, plus a slack.
inline constexpr qint64 maxPDFInlineScanMeasurePerByte = 4;
inline constexpr qint64 maxPDFInlineScanMeasureSlack = 64 * KiB;

// Earlier saves of one PDF opened to list them: each is a whole document to open and read.
inline constexpr int maxPDFEarlierRevisions = 25;
// Pages of one version read for text when earlier saves are compared with the current one.
inline constexpr int maxPDFRevisionTextPages = 200;
// One file's snapshot: everything in it that can be stopped (what the object reader reads, and the page
// text of the current version and of the earlier saves it is compared with) shares this deadline; a
// page of nested forms keeps the reader busy for minutes, and every version repeats it. The rest of a
// snapshot is bounded by size.
inline constexpr qint64 maxPDFSnapshotMilliseconds = 30'000;
// Annotations read from all pages of one PDF for its comment fields: pages may share one /Annots
// array, so a file of a few hundred KB can name a thousand annotations on each of a thousand pages,
// and the reader keeps each page's annotations while the document is open.
inline constexpr qint64 maxPDFAnnotationsRead = 100'000;

// PDF interactive forms, measured through the object reader before poppler is given the file: it
// builds the whole field tree, with no way to stop it, the first time any page's annotations are read.
// Levels a field nests, down /Kids from /AcroForm /Fields and up its /Parent chain: real forms nest a
// handful, while poppler's time grows with the square of the depth (1,000 levels: minutes).
inline constexpr int maxPDFFormFieldDepth = 32;
// Entries poppler reads building the form: each field's keys and kids and those of its /Parent chain,
// once per path of /Kids to the field. At the budget it takes seconds (a /Kids array shared on every
// level, unbounded, takes hours); 2,000 fields in groups of 100 read about 280,000.
inline constexpr qint64 maxPDFFormFieldReads = 1'000'000;

// What draws a page, compared by value before drawing it (PDFObjectReader::pageDrawings)
// References and containers followed below a page: the walk recurses once a level.
inline constexpr int maxPDFDrawingDigestDepth = 200;
// Values read for the pages of one file: each object is read once, but references that come back to
// an object still being read cannot be remembered, and a few such loops could make the walk exponential.
// A string, name or number counts once more for every pdfDrawingDigestBytesPerValue bytes it holds, so
// a long one read again through such a loop costs what its length does (stream data is read once).
inline constexpr qint64 maxPDFDrawingDigestValues = 4'000'000;
inline constexpr qint64 pdfDrawingDigestBytesPerValue = 64;
// Characters of form values the page reader lays out itself before it draws with widgets shown: it
// consults no deadline while it does, and looks for another font for every character the field's font
// lacks (tens of milliseconds each), so past this the pages are drawn without annotations and their
// annotations compared by value.
inline constexpr qint64 maxPDFGeneratedAppearanceCharacters = 500;
// One file's verification: every page drawing it makes shares this deadline. A page of nested forms
// keeps the reader drawing until its own deadline, and sixty such pages would hold the run's only
// worker for forty minutes.
inline constexpr qint64 maxPDFVerificationMilliseconds = 120'000;
// What the object reader (qpdf) reads for a caller that gives it no deadline of its own. The library
// cannot be stopped, and a stream without a usable /Length makes it look for "endstream" past all the
// objects after it: 64,000 of them in a 3 MB file cost minutes, in any look-up that reaches them.
inline constexpr qint64 maxPDFObjectReaderMilliseconds = 30'000;

// PDF findings
// Forms followed below a page's resources when looking for photos and private data: the walk
// recurses once per level.
inline constexpr int maxPDFFindingsFormDepth = 3;

// Clean runs: files are read, cleaned and verified ahead of the one being written, and each is
// reserved, before its work starts, the most it may hold, from what its load found: its bytes this
// many times (read, cleaned, read back by the checks; a movie is mapped, and only its header counts,
// up to the second figure) and, for a picture whose proof does not hold, both pictures decoded as
// RGBA and the decoder's own peak per pixel (a picture of unknown size: the decode budget of one
// image). Together they hold at most the third figure; a file that needs more waits until it is
// the only one.
inline constexpr qint64 cleanHeldBytesPerFileByte = 3;
inline constexpr qint64 maxCleanMovieHeaderBytes = 64 * MiB;
inline constexpr qint64 cleanDecodeBytesPerPixel = 2 * 4 + heifDecodeBytesPerDeepPixel;
inline constexpr qint64 maxCleanAheadBytes = 2 * GiB;
// A PDF of known size and pages is reserved its bytes this many times (read, re-saved, parsed,
// written, and opened by the readers of both snapshots and of the pages check), this much a page
// (the page tables of those readers, the text of pages compared with earlier saves), and one stream
// inflated at its cap or a page drawn. Measured on real and written PDFs of 1 to 1,000 pages (up to
// 2.4 MB): a clean's resident set rose by 4 to 21 MB, the most for 1.4 MB of 1,000 pages.
inline constexpr qint64 pdfCleanHeldBytesPerFileByte = 8;
inline constexpr qint64 pdfCleanBytesPerPage = 64 * KiB;
inline constexpr qint64 pdfCleanFixedBytes = maxPDFInflatedBytes;

// Loads: every piece of a load's work on the loader's threads (reading and inspecting a file, making
// its thumbnail) reserves, before it starts, what it may hold: a file's bytes this many times (read
// and parsed; a movie is mapped, and only its header counts, up to maxCleanMovieHeaderBytes) and,
// for a thumbnail, the picture decoded as RGBA with the decoder's own peak per pixel (a picture of
// unknown size: the decode budget of one image). Together they hold at most the last figure; work
// that needs more waits until it is the only work going.
inline constexpr qint64 loadHeldBytesPerFileByte = 2;
inline constexpr qint64 loadDecodeBytesPerPixel = 4 + heifDecodeBytesPerDeepPixel;
inline constexpr qint64 maxLoadingBytes = 2 * GiB;
// One piece of a load's work: past this it is given up (the thread it holds cannot be stopped) and
// the load fails, so that one file whose reader goes round for ever holds up no other. Longer than
// every bound of its own inside (a PDF snapshot's text, a page drawn, LibRaw's work), which end
// the work well before this on the files they cover.
inline constexpr qint64 maxLoadMilliseconds = 60'000;

// Rewriters
// HEIF items rewritten in place in one clean: each rewrite copies the whole file, so the rest are
// removed in one pass. Real files have one Exif and at most one XMP item.
inline constexpr qint64 maxHEIFItemRewrites = 16;

// PDF re-save (PDFResaver)
// Streams the re-save decodes, all together: object streams (the library holds each whole) and XMP
// metadata streams (always written uncompressed); the library bounds neither.
inline constexpr qint64 maxPDFResaveDecodedBytes = 160 * MiB;
// One PDF's rebuild: the re-save (which reads every object the file reaches, as slowly as the object
// reader can, see maxPDFObjectReaderMilliseconds) and the readings around it. Real files take well
// under a second.
inline constexpr qint64 maxPDFRebuildMilliseconds = 60'000;

// Inspector
// Field rows one section of the inspector builds at a time: a first page when it opens, the next as
// the pane scrolls towards the last row built. A file of a few megabytes can carry hundreds of
// thousands of fields, and a row is several widgets made on the GUI thread; a page is more than a
// screen holds.
inline constexpr qsizetype maxFieldRowsPerPage = 100;
// Warning cards the inspector shows for one file, the rest counted in a line below them: snapshot
// builders say each thing once, but a file can still raise many different warnings.
inline constexpr qsizetype maxInspectorNoteCards = 8;

} // namespace moltra::limits
