#pragma once

#include "Moltra/Model/GeoCoordinate.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/PDFRevision.h"
#include "Moltra/PDF/PDFInspectionEmbeddedFindings.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Moltra/Platform/PDFObjectReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

// The PDF reading operations: page drawing, and what a PDF reveals through the platform's readers.
// Nothing here keeps state between calls or throws.
namespace moltra {
class PDFObjectFile;
}

namespace moltra::PDFInspection {

// The page drawn so that its longer side is `maxPixelLength` pixels, at most 4 pixels a point, from
// its crop box turned by its own rotation; 8 bits a component, alpha premultiplied (pixelHash
// reads it as RGBA). Null when the box is empty, the size cannot be formed, or the drawing fails
// or runs past `deadline`.
QImage renderPage(const PDFDocument::Page& page, int maxPixelLength, bool whiteBackground,
                  QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFPageRenderMilliseconds));

// Page 1 of the file drawn on white with renderPage; null when the bytes do not open, the document
// is locked or it has no first page.
QImage thumbnail(const QByteArray& bytes, int maxPixelLength);

// Document properties, XMP text and comment fields -------------------------------------------

// The value of an information entry: a text, or a date read from a date key's string.
using InfoValue = std::variant<QString, QDateTime>;

struct InfoEntry {
    QString key; // as stored, without the slash
    InfoValue value;
    bool operator==(const InfoEntry&) const = default;
};

// The information keys whose strings are read as dates: "CreationDate" and "ModDate".
const QSet<QString>& dateKeys();
// "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", "Trapped".
const QStringList& infoKeyDisplayOrder();

// The trailer's information entries in display order; entries whose value is null, an array, a
// dictionary or a stream are left out. Empty without an information dictionary.
QList<InfoEntry> infoEntries(const PDFObjectReader& reader);

// The information entries the snapshot lists and the rebuild keeps: the object reader's, and when
// it reads none, those the platform reader (`document`) or the object file of a single classic
// revision sees (texts, and dates where a date key's string is one). A dictionary one library
// refuses whole, a value nested past its limit say, is thus never taken for an empty one.
QList<InfoEntry> documentInfoEntries(const PDFObjectReader& reader, const PDFDocument* document,
                                     const PDFObjectFile* objectFile);

// One object as an information value: booleans, integers, reals (shortest text that reads back
// the same; a whole number keeps ".0"; exponent form below 1e-4 and from 1e16), names without the
// slash, strings as decoded text or, when asked and the string is a PDF date, as a date.
std::optional<InfoValue> objectValue(const PDFObjectReader::Object& object, bool readStringAsDate);

// Whether `first` comes before `second`: by rank in `fixedOrder` (any other key ranks after all of
// it), then by Unicode scalar values.
bool infoKeyOrder(const QString& first, const QString& second, const QStringList& fixedOrder = infoKeyDisplayOrder());

MetadataField infoField(const QString& key, const InfoValue& value);
QString infoLabel(const QString& key);
MetadataCategory infoCategory(const QString& key);
std::optional<QString> infoNote(const QString& key);

// The catalog's /Metadata stream decoded (at most 64 MiB) as UTF-8 with repair; nothing when it is
// absent, empty, undecodable or still in an image encoding.
std::optional<QString> xmpText(const PDFObjectReader& reader);

// "pdf.annotationAuthors" and "pdf.annotationDates" (each only when it applies, authors first) from
// the reader's annotations and, when the file parsed as an object file, its author list and its
// count of dated annotations. Pages are read until `maxAnnotations` annotations have been read
// (the page that reaches it included).
QList<MetadataField> annotationFields(const PDFDocument& document, const std::optional<QStringList>& objectFileAuthors,
                                      qint64 objectFileDatedCount,
                                      qint64 maxAnnotations = limits::maxPDFAnnotationsRead);
// "%lld comments, latest %@" with the date in the medium date and short time style.
QString annotationDatesValue(const QDateTime& latest, qint64 count);

// Earlier revisions ------------------------------------------------------------------------------

// The end offsets of the marker after each of its occurrences, a CR and then an LF after it
// included, in ascending order.
QList<qint64> eofOffsets(QByteArrayView bytes, QByteArrayView marker);
// Whether "/Linearized" occurs within the first 2048 bytes.
bool isLinearized(QByteArrayView bytes);
// Where each save ends ("%%EOF" with its line end; a save without that marker after "startxref",
// its offset and that line's end), without the first part of a linearized file.
QList<qint64> revisionEnds(QByteArrayView bytes);

// The distinct text lines (trimmed of spaces and tabs, at least two characters) of the first 200
// pages. Pages whose text is not read by `deadline` add nothing.
QSet<QString> textLines(const PDFDocument& document,
                        QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFSnapshotMilliseconds));

// The earlier saves still in the file, oldest first (at most the 25 newest), each opened on its
// own and compared with the current version's text (`current`, the document of `bytes`, or none:
// then every line of an earlier version counts as removed). A page of an earlier save drawn from
// the same values as a page of the current version (PDFObjectReader::pageDrawings) has its lines,
// so its text is not read. All page text of one call, and those values, are read by
// `textDeadline`. `bytes` must outlive the call only; nothing is copied.
QList<PDFRevision> earlierRevisions(const QByteArray& bytes, const PDFDocument* current,
                                    QDeadlineTimer textDeadline = QDeadlineTimer(limits::maxPDFSnapshotMilliseconds));

// The "pdf.history" field of a non-empty revision list.
MetadataField historyField(const QList<PDFRevision>& revisions);

// Hidden application data and photos ------------------------------------------------------------

// What the catalog and the pages reach through the platform's object reader: /PieceInfo on the
// catalog, /Metadata and /PieceInfo on pages and on the images and forms of their resources
// (forms nested at most three deep), and the JPEG photos among those images. Each stream is
// examined once however often it is used; /XObject entries come in the reader's order, sorted by
// name. Photos stored inside Flate layers inflate under one budget for the walk.
EmbeddedFindings embeddedFindings(const PDFObjectReader& reader);

// The findings the snapshot shows for a whole file: the object reader's walk, merged with the
// object file's when the file is one classic revision.
EmbeddedFindings embeddedFindings(const QByteArray& bytes);

// Whether a stream's /Filter is, or is an array holding, "DCTDecode" or "DCT".
bool isDCTEncoded(const PDFObjectReader::Object& stream);

// The fields of a JPEG that reveal something (neither protected, nor its colour profile, nor its
// JFIF header), in the JPEG snapshot's order, with its position.
std::pair<QList<MetadataField>, std::optional<GeoCoordinate>> imageFindings(const QByteArray& jpeg);

// Signatures -----------------------------------------------------------------------------------------

// Who signed and when, as a signature dictionary names them (/Name, /M).
struct Signature {
    std::optional<QString> name;
    std::optional<QDateTime> date; // UTC
    bool operator==(const Signature&) const = default;
};

// The signed signatures of the document: the values of signature fields (/FT /Sig, the field's own
// or inherited) that are dictionaries, reached from the form's fields and from every page's
// widgets, and a certification's signature (/Perms /DocMDP); each once. A rebuild invalidates every
// one of them. Fields nest at most limits::maxPDFFormFieldDepth deep here; pages' widgets are read
// up to limits::maxPDFAnnotationsRead.
QList<Signature> signatures(const PDFObjectReader& reader);

// The usage-rights signature (/Perms /UR3, or the older /UR), which lets a reader fill in and save
// a form: it names its certificate and a date, and no longer holds once the file changes.
std::optional<Signature> usageRights(const PDFObjectReader& reader);

// "pdf.signatureNames" and "pdf.signatureDates" (each when any signature has one).
QList<MetadataField> signatureFields(const QList<Signature>& signatures);
// "pdf.usageRights": the certificate's name and the date.
MetadataField usageRightsField(const Signature& usageRights);

// The snapshot --------------------------------------------------------------------------------------

// What a PDF reveals, read through both platform readers and, when the file is one classic
// revision, through PDFObjectFile too. Never fails: a file that does not open or needs a password,
// or whose structure the object reader could not read by `deadline`, gives a snapshot with one
// warning, no fields and no page count. Page text not read by then adds nothing.
MetadataSnapshot snapshot(const QByteArray& bytes,
                          QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFSnapshotMilliseconds));

// Whether `snapshot` is one whose structure could not be read in time.
bool readingTimedOut(const MetadataSnapshot& snapshot);

// An internet date and time, "yyyy-MM-ddTHH:mm:ss" then "Z" or "+HH:MM"/"-HH:MM", as UTC; nothing
// for any other form (fractional seconds and a missing zone included).
std::optional<QDateTime> internetDate(const QString& text);

} // namespace moltra::PDFInspection
