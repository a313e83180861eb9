#include "Moltra/Platform/PDFResaver.h"

#include "Moltra/Platform/Limits.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace moltra {

namespace {

// Counts decoded bytes and stops the decoding past the budget.
class BudgetCounter : public Pipeline {
public:
    explicit BudgetCounter(qint64 budget) : Pipeline("moltra budget counter", nullptr), remaining_(budget) {}

    void write(unsigned char const*, size_t length) override {
        if (length > size_t(remaining_)) {
            remaining_ = 0;
            overflowed_ = true;
            throw std::length_error("decoded data over the budget");
        }
        remaining_ -= qint64(length);
    }
    void finish() override {}

    // The library catches what write() throws, so the caller asks here.
    bool overflowed() const { return overflowed_; }
    qint64 remaining() const { return remaining_; }

private:
    qint64 remaining_;
    bool overflowed_ = false;
};

// The library unpacks each object stream whole, and always writes XMP metadata streams
// uncompressed, with no bound of its own on either; so what it would decode is measured first,
// all of it together against one budget.
bool decodedStreamsFitBudget(QPDF& pdf) {
    qint64 remaining = limits::maxPDFResaveDecodedBytes;
    enum class Outcome { decoded, undecodable, overBudget };
    const auto measure = [&](QPDFObjectHandle stream) {
        BudgetCounter counter(remaining);
        const bool ok = stream.pipeStreamData(&counter, nullptr, 0, qpdf_dl_specialized, true);
        remaining = counter.remaining();
        return counter.overflowed() ? Outcome::overBudget : ok ? Outcome::decoded : Outcome::undecodable;
    };

    std::set<int> objectStreams;
    for (const auto& [id, entry] : pdf.getXRefTable())
        if (entry.getType() == 2)
            objectStreams.insert(entry.getObjStreamNumber());
    for (const int number : objectStreams) {
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (stream.isStream() && measure(stream) != Outcome::decoded)
            return false;
    }
    // A metadata stream the library cannot decode is written as it stands.
    for (QPDFObjectHandle object : pdf.getAllObjects())
        if (object.isStream() && object.getDict().getKey("/Type").isNameAndEquals("/Metadata")
            && measure(object) == Outcome::overBudget)
            return false;
    return true;
}

std::string pdfName(const QString& key) { return "/" + key.toStdString(); }

// A PDF date in UTC.
std::string pdfDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toStdString();
}

QPDFObjectHandle valueObject(const PDFResaver::Value& value) {
    if (const QString* text = std::get_if<QString>(&value))
        return QPDFObjectHandle::newUnicodeString(text->toStdString());
    return QPDFObjectHandle::newString(pdfDate(std::get<QDateTime>(value)));
}

void setInformation(QPDF& pdf, const QList<std::pair<QString, PDFResaver::Value>>& information) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (information.isEmpty()) {
        trailer.removeKey("/Info");
        return;
    }
    // A new object: the old one may be shared with something else the file still reaches.
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : information)
        dictionary.replaceKey(pdfName(key), valueObject(value));
    trailer.replaceKey("/Info", pdf.makeIndirectObject(dictionary));
}

void clearAnnotationFields(QPDF& pdf, bool authors, bool dates) {
    if (!authors && !dates)
        return;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annotations = page.getKey("/Annots");
        if (!annotations.isArray())
            continue;
        const int count = annotations.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            if (!annotation.isDictionary())
                continue;
            QPDFObjectHandle subtype = annotation.getKey("/Subtype");
            const bool widget = subtype.isName() && subtype.getName() == "/Widget";
            // One written inside the list is no object of its own, which the object pass after
            // the re-save reaches: its identifier and creation date go here too.
            const bool inList = !annotation.isIndirect();
            if (authors && !widget) {
                annotation.removeKey("/T");
                if (inList)
                    annotation.removeKey("/NM");
            }
            if (dates) {
                annotation.removeKey("/M");
                if (inList)
                    annotation.removeKey("/CreationDate");
            }
        }
    }
}

void removeUsageRights(QPDF& pdf) {
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle permissions = catalog.getKey("/Perms");
    if (!permissions.isDictionary())
        return;
    permissions.removeKey("/UR3");
    permissions.removeKey("/UR");
    if (permissions.getKeys().empty())
        catalog.removeKey("/Perms");
}

} // namespace

std::variant<QByteArray, PDFResaver::Failure> PDFResaver::resave(const QByteArray& bytes, const Request& request) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processMemoryFile("moltra", bytes.constData(), size_t(bytes.size()));
        if (pdf.isEncrypted() || !decodedStreamsFitBudget(pdf))
            return Failure::unreadable;
    } catch (const std::exception&) {
        return Failure::unreadable;
    }

    try {
        setInformation(pdf, request.information);
        clearAnnotationFields(pdf, request.clearAnnotationAuthors, request.clearAnnotationDates);
        if (request.removeUsageRights)
            removeUsageRights(pdf);
        // Without an /ID the writer derives both halves from the output; with one it keeps the
        // first half, which would tie the copy to the original.
        pdf.getTrailer().removeKey("/ID");

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setLinearization(false);
        writer.setPreserveEncryption(false);
        writer.setDeterministicID(true);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        if (!buffer)
            return Failure::unwritable;
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        return Failure::unwritable;
    }
}

std::optional<QByteArray> PDFResaver::withoutFormFields(const QByteArray& bytes) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processMemoryFile("moltra", bytes.constData(), size_t(bytes.size()));
        if (!decodedStreamsFitBudget(pdf))
            return std::nullopt;
        QPDFObjectHandle catalog = pdf.getRoot();
        catalog.removeKey("/AcroForm");
        for (QPDFObjectHandle page : pdf.getAllPages()) {
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (!annotations.isArray())
                continue;
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < annotations.getArrayNItems(); ++i) {
                QPDFObjectHandle annotation = annotations.getArrayItem(i);
                if (!(annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget")))
                    kept.appendItem(annotation);
            }
            page.replaceKey("/Annots", kept);
        }
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setLinearization(false);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        if (!buffer)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace moltra
