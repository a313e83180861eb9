/*
 * Turns a PDF's bytes into one MetadataSnapshot with its fields, warnings, capture date, earlier
 * revisions and removal capability. Three readers look at the same bytes: poppler, through
 * PDFDocument, decides whether the file opens at all, PDFObjectReader works against the deadline,
 * and the stricter PDFObjectFile may be absent. A file that does not open, is locked or runs out
 * of time leaves early, without the fields gathered so far. Otherwise the steps append to a single
 * snapshot, so their order is the order of its fields and warnings.
 */
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Platform/Localization.h"

#include <QRegularExpression>

namespace moltra::PDFInspection {

namespace {

QString unreadableWarning() {
    return L10n::text(QStringLiteral("warning.pdfUnreadable"),
                      QStringLiteral("This PDF's structure could not be read."));
}

QString timedOutWarning() {
    // The seconds come from the general limit, not from the deadline a caller passed, and by whole
    // division: 2500 ms would read as 2. The text stays the same from call to call, which
    // readingTimedOut relies on.
    return L10n::format(QStringLiteral("warning.pdfTimedOut"),
                        QStringLiteral("This PDF's structure could not be read within %lld seconds."),
                        {limits::maxPDFSnapshotMilliseconds / 1000});
}

QString lockedWarning() {
    return L10n::text(QStringLiteral("warning.pdfLocked"),
                      QStringLiteral("This PDF is protected by a password, so its contents cannot be read."));
}

QString encryptedWarning() {
    return L10n::text(QStringLiteral("warning.pdfEncrypted"),
                      QStringLiteral("This PDF is encrypted. Moltra can show what it reveals, but cannot rewrite it "
                                     "without changing its protection."));
}

QString signedWarning() {
    return L10n::text(QStringLiteral("warning.pdfSigned"),
                      QStringLiteral("This PDF is digitally signed. Cleaning it rebuilds the file, so the signature "
                                     "will no longer validate."));
}

QString attachmentsWarning() {
    return L10n::text(QStringLiteral("warning.pdfAttachments"),
                      QStringLiteral("This PDF carries attached files. They are kept as they are, so check them "
                                     "separately before sharing."));
}

// A snapshot of a file whose contents cannot be read: no fields, no pages, one warning.
MetadataSnapshot unreadSnapshot(qint64 byteCount, const QString& warning) {
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::pdf;
    snapshot.byteCount = byteCount;
    // Nothing was read, so no removal is offered either.
    snapshot.capability = RemovalCapability::unsupported;
    snapshot.warnings = {warning};
    return snapshot;
}

// Every saved revision ends with "%%EOF": a file that begins as a PDF, does not open and holds
// no such marker within its last kilobyte was cut short.
bool cutShort(const QByteArray& bytes) {
    constexpr qsizetype marks = 1024;
    const QByteArrayView view(bytes);
    // Both windows shrink to the whole of a shorter file, because first() and last() must not be
    // asked for more bytes than there are. In a file of 300 bytes each covers all 300.
    return view.first(std::min(view.size(), marks)).contains("%PDF-")
           && !view.last(std::min(view.size(), marks)).contains("%%EOF");
}

bool hasAttachments(const PDFObjectReader& reader) {
    const std::optional<PDFObjectReader::Object> catalog = reader.catalog();
    if (!catalog)
        return false;
    const std::optional<PDFObjectReader::Object> names = catalog->dictionary(QStringLiteral("Names"));
    // The presence of the dictionary is enough; the attached files below it are not listed or
    // counted.
    return names && names->dictionary(QStringLiteral("EmbeddedFiles"));
}

// Turns a refusal to parse into an absent value, so that a snapshot can go on with the other
// readers.
std::optional<PDFObjectFile> objectFileOf(const QByteArray& bytes) {
    try {
        return PDFObjectFile::parse(bytes);
    } catch (const PDFObjectFile::ParseError&) {
        return std::nullopt; // more than one revision, a cross-reference stream, or damage
    }
}

// The object file's findings merged with the reader's, or the reader's alone.
EmbeddedFindings findingsOf(const PDFObjectReader& reader, const std::optional<PDFObjectFile>& objectFile) {
    const EmbeddedFindings readerFindings = embeddedFindings(reader);
    return objectFile ? objectFile->embeddedFindings().merged(readerFindings) : readerFindings;
}

} // namespace

// A timeout is recognised by its localized text, so the snapshot must have been made under the
// language now in use.
bool readingTimedOut(const MetadataSnapshot& snapshot) { return snapshot.warnings.contains(timedOutWarning()); }

// Passes no deadline, unlike snapshot(), and opens no PDFDocument.
EmbeddedFindings embeddedFindings(const QByteArray& bytes) {
    return findingsOf(PDFObjectReader(bytes), objectFileOf(bytes));
}

std::optional<QDateTime> internetDate(const QString& text) {
    // Groups 1 to 6 hold date and time, 7 the "Z", 8 the sign and 9 and 10 the offset. Exactly one
    // of 7 and 8 takes part in a match. Fractions of a second or a missing zone do not match.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks digits, not ranges: 2023-02-30 or 24:00:00 gets this far and is refused
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // An empty sign means the text ended in "Z", and the offset stays 0.
    if (!match.capturedView(8).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For "-05:30" this gives (5 * 60 + 30) * 60 * -1 = -19800, so 10:00:00-05:30 becomes
        // 15:30:00 UTC.
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.capturedView(8) == u'-' ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

MetadataSnapshot snapshot(const QByteArray& bytes, QDeadlineTimer deadline) {
    // What can be stopped in one snapshot stops by `deadline`, however many versions the file holds.
    const qint64 byteCount = bytes.size();
    const std::optional<PDFDocument> document = PDFDocument::open(bytes);
    if (!document) {
        // Asked only once opening has failed, so a file that opens without its end marker is still
        // read.
        if (cutShort(bytes))
            return MetadataSnapshot::damaged(ContainerKind::pdf, byteCount,
                                             file_damage::endsBefore(byteCount, file_damage::endMarker()));
        return unreadSnapshot(byteCount, unreadableWarning());
    }
    if (document->isLocked())
        return unreadSnapshot(byteCount, lockedWarning());

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::pdf;
    snapshot.byteCount = byteCount;
    const bool encrypted = document->isEncrypted();
    if (encrypted)
        snapshot.warnings.append(encryptedWarning());

    // Where the object reader cannot read what poppler can, its steps add nothing, but for the
    // information entries, which the other readers then give.
    const PDFObjectReader reader(bytes, deadline);
    // Also empty for an encrypted file, which parse refuses. The parse takes no deadline.
    const std::optional<PDFObjectFile> objectFile = objectFileOf(bytes);

    for (const InfoEntry& entry : documentInfoEntries(reader, &*document, objectFile ? &*objectFile : nullptr)) {
        snapshot.fields.append(infoField(entry.key, entry.value));
        // An entry whose value is not a QDateTime leaves the capture date unset, so that the XMP
        // below can still supply one.
        if (entry.key == QLatin1StringView("CreationDate"))
            if (const QDateTime* date = std::get_if<QDateTime>(&entry.value))
                snapshot.captureDate = *date;
    }

    if (const std::optional<QString> xmp = xmpText(reader)) {
        const QList<MetadataField> xmpFields = XMPPacket::parse(*xmp).fields();
        snapshot.fields.append(xmpFields);
        // The information entry's date wins; XMP fills the gap only.
        if (!snapshot.captureDate) {
            for (const MetadataField& field : xmpFields) {
                // The first such field decides. When internetDate cannot read its text, the
                // capture date stays empty.
                if (field.identifier == QLatin1StringView("xmp.xmp.CreateDate")) {
                    snapshot.captureDate = internetDate(field.displayValue);
                    break;
                }
            }
        }
    }

    // The byte-level view sees what the reader does not reach: unreferenced objects, inline images.
    const EmbeddedFindings findings = findingsOf(reader, objectFile);
    snapshot.fields.append(findings.fields());
    snapshot.coordinate = findings.coordinate;

    // Without an object file the authors are passed as nullopt, not as an empty list, which keeps
    // "not known" apart from "none found".
    if (objectFile) {
        const PDFObjectFile::AnnotationAuthors authors = objectFile->annotationAuthors();
        snapshot.fields.append(annotationFields(*document, authors.authors, authors.datedCount));
    } else {
        snapshot.fields.append(annotationFields(*document, std::nullopt, 0));
    }

    snapshot.fields.append(signatureFields(signatures(reader)));
    if (const std::optional<Signature> rights = usageRights(reader))
        snapshot.fields.append(usageRightsField(*rights));

    // What the object reader gave up on at the deadline could hold anything: such a file is not
    // shown as one without it.
    if (reader.ranOutOfTime())
        return unreadSnapshot(byteCount, timedOutWarning());

    // Runs after the timeout check above, so reaching the deadline here no longer discards the
    // fields already gathered.
    snapshot.pdfRevisions = earlierRevisions(bytes, &*document, deadline);
    if (!snapshot.pdfRevisions.isEmpty())
        snapshot.fields.append(historyField(snapshot.pdfRevisions));

    // Searches the raw bytes, whatever signatures() returned, so a signature that no object refers
    // to also brings the warning.
    if (bytes.contains("/ByteRange"))
        snapshot.warnings.append(signedWarning());
    if (hasAttachments(reader))
        snapshot.warnings.append(attachmentsWarning());

    // Agrees with encryptedWarning: an encrypted file that opened shows its fields but cannot be
    // rewritten.
    snapshot.capability = encrypted ? RemovalCapability::unsupported : RemovalCapability::rebuilt;
    snapshot.pageCount = document->pageCount();
    return snapshot;
}

} // namespace moltra::PDFInspection
