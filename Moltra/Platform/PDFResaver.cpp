#include "Moltra/Platform/PDFResaver.h"

#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/PDFTimedInput.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace moltra {

namespace {

// Counts the bytes the library pipes and stops it past the budget.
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

// Readies the file for writing, and answers whether it may be written. The library unpacks each
// object stream whole, and always writes XMP metadata streams uncompressed, with no bound of its own
// on either; so what it would decode is measured first, all of it together against one budget. It
// copies each stream's data as it found it, and streams whose lengths it had to guess can each run
// to the end of the file, so an output of the square of the file's size: the stored data of all the
// streams together may not exceed the file. And before it writes, the library reads every object
// the cross-reference table lists, used or not, where reading one object can cost as much as
// reading the whole file (a stream without a usable /Length is looked for past all the objects after
// it): only the objects the trailer reaches are read here, each once, and the others are set to null
// unread, which the output never holds anyway.
bool readiedForWriting(QPDF& pdf, qint64 fileSize) {
    qint64 remaining = limits::maxPDFResaveDecodedBytes;
    qint64 stored = fileSize;
    enum class Outcome { decoded, undecodable, overBudget };
    const auto measure = [&](QPDFObjectHandle stream) {
        BudgetCounter counter(remaining);
        const bool ok = stream.pipeStreamData(&counter, nullptr, 0, qpdf_dl_specialized, true);
        remaining = counter.remaining();
        return counter.overflowed() ? Outcome::overBudget : ok ? Outcome::decoded : Outcome::undecodable;
    };

    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    std::set<int> objectStreams;
    for (const auto& [id, entry] : table)
        if (entry.getType() == 2)
            objectStreams.insert(entry.getObjStreamNumber());
    for (const int number : objectStreams) {
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (stream.isStream() && measure(stream) != Outcome::decoded)
            return false;
    }

    std::set<QPDFObjGen> reached;
    std::vector<QPDFObjectHandle> pending{pdf.getTrailer()};
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect() && !reached.insert(object.getObjGen()).second)
            continue;
        if (object.isArray()) {
            for (int i = 0, count = object.getArrayNItems(); i < count; ++i)
                pending.push_back(object.getArrayItem(i));
            continue;
        }
        const bool stream = object.isStream();
        if (!stream && !object.isDictionary())
            continue;
        QPDFObjectHandle dictionary = stream ? object.getDict() : object;
        for (const std::string& key : dictionary.getKeys())
            pending.push_back(dictionary.getKey(key));
        if (!stream)
            continue;
        BudgetCounter counter(stored);
        object.pipeStreamData(&counter, nullptr, 0, qpdf_dl_none, true);
        stored = counter.remaining();
        if (counter.overflowed())
            return false;
        // A metadata stream the library cannot decode is written as it stands.
        if (dictionary.getKey("/Type").isNameAndEquals("/Metadata") && measure(object) == Outcome::overBudget)
            return false;
    }
    for (const auto& [id, entry] : table)
        if (!reached.count(id))
            pdf.replaceObject(id, QPDFObjectHandle::newNull());
    return true;
}

// Appended rather than prepended: g++ 12 warns of an overlap that cannot happen in "/" + text.
std::string pdfName(const QString& key) {
    std::string name = "/";
    name += key.toStdString();
    return name;
}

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

std::variant<QByteArray, PDFResaver::Failure> PDFResaver::resave(const QByteArray& bytes, const Request& request,
                                                                 QDeadlineTimer deadline) {
    const auto input = std::make_shared<PDFTimedInput>(bytes, deadline);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processInputSource(input);
        const bool encrypted = pdf.isEncrypted();
        const bool fits = !encrypted && readiedForWriting(pdf, bytes.size());
        if (input->ranOutOfTime())
            return Failure::timedOut;
        if (!fits)
            return Failure::unreadable;
    } catch (const std::exception&) {
        return input->ranOutOfTime() ? Failure::timedOut : Failure::unreadable;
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
        // The library writes what it could not read as null: past the deadline, that is anything.
        if (input->ranOutOfTime())
            return Failure::timedOut;
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        if (!buffer)
            return Failure::unwritable;
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        return input->ranOutOfTime() ? Failure::timedOut : Failure::unwritable;
    }
}

std::optional<QByteArray> PDFResaver::withoutFormFields(const QByteArray& bytes, QDeadlineTimer deadline) {
    const auto input = std::make_shared<PDFTimedInput>(bytes, deadline);
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processInputSource(input);
        if (!readiedForWriting(pdf, bytes.size()))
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
        if (!buffer || input->ranOutOfTime())
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace moltra
