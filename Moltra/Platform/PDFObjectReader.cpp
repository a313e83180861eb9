#include "Moltra/Platform/PDFObjectReader.h"

#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/PDFTimedInput.h"
#include "Moltra/Platform/Unicode.h"

#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace moltra {

namespace {

// The library reports damage by throwing from almost any call; none of it may reach a caller.
template <typename T, typename F>
T guarded(T fallback, F&& body) {
    try {
        return body();
    } catch (const std::exception&) {
        return fallback;
    }
}

// Gathers decoded bytes and stops the library's decoding past the cap: 11.3 has no limit of its
// own on inflation, and a 1 GiB bomb would otherwise be held whole.
class CappedCollector : public Pipeline {
public:
    explicit CappedCollector(qint64 cap) : Pipeline("moltra capped collector", nullptr), cap_(cap) {}

    void write(unsigned char const* data, size_t length) override {
        if (length > size_t(cap_ - collected_.size())) {
            overflowed_ = true;
            throw std::length_error("stream data over the cap");
        }
        collected_.append(reinterpret_cast<const char*>(data), qsizetype(length));
    }
    void finish() override {}

    // The library catches what write() throws, so the caller asks here too.
    bool overflowed() const { return overflowed_; }
    QByteArray take() { return std::move(collected_); }

private:
    qint64 cap_;
    bool overflowed_ = false;
    QByteArray collected_;
};

// Suppressed warnings are still kept in a list that nothing here reads. Answers whether there were any.
bool dropWarnings(QPDF& pdf) {
    return guarded(0, [&] { return int(pdf.getWarnings().size()); }) > 0;
}

QString fromUTF8(const std::string& text) {
    return Unicode::decodeUTF8Repairing(QByteArrayView(text.data(), qsizetype(text.size())));
}

std::string pdfKey(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    std::string name(size_t(utf8.size()) + 1, '/');
    std::copy(utf8.begin(), utf8.end(), name.begin() + 1);
    return name;
}

// The dictionary of a dictionary or of a stream; null for anything else.
QPDFObjectHandle dictionaryOf(QPDFObjectHandle object) {
    if (object.isStream())
        return object.getDict();
    if (object.isDictionary())
        return object;
    return QPDFObjectHandle::newNull();
}

// A name or an array of names as plain texts; nothing when an element is not a name.
std::optional<std::vector<std::string>> names(QPDFObjectHandle object) {
    std::vector<std::string> result;
    if (object.isNull())
        return result;
    if (object.isName()) {
        result.push_back(object.getName());
        return result;
    }
    if (!object.isArray())
        return std::nullopt;
    for (int i = 0; i < object.getArrayNItems(); ++i) {
        QPDFObjectHandle item = object.getArrayItem(i);
        if (!item.isName())
            return std::nullopt;
        result.push_back(item.getName());
    }
    return result;
}

bool isFlate(const std::string& filter) { return filter == "/FlateDecode" || filter == "/Fl"; }

// A predictor turns the inflated bytes into something else; only plain inflation is undone by hand.
bool hasPredictor(QPDFObjectHandle parameters) {
    if (!parameters.isDictionary())
        return false;
    QPDFObjectHandle predictor = parameters.getKey("/Predictor");
    return predictor.isInteger() && predictor.getIntValue() > 1;
}

// The interactive form as poppler builds it: every field reached from /Fields down /Kids, once per
// path (a field already on its own path is skipped, as poppler skips it), and for each one the
// field and every field on its /Parent chain read again. Counted in entries read, so that wide
// /Kids arrays, long chains and kids shared by many parents all cost what they cost the library.
class FormFieldWalk {
public:
    // False past the depth or the reading budget.
    bool run(QPDFObjectHandle fields) {
        if (!fields.isArray())
            return true;
        path_.push_back({fields, 0, fields.getArrayNItems(), QPDFObjGen()});
        while (!path_.empty()) {
            Level& level = path_.back();
            if (level.next >= level.count) {
                path_.pop_back();
                continue;
            }
            const int index = level.next++;
            // Damage the library throws on spoils only that field; poppler cannot read it either.
            try {
                if (!visit(level.kids.getArrayItem(index)))
                    return false;
            } catch (const std::exception&) {
            }
        }
        return true;
    }

private:
    struct Level {
        QPDFObjectHandle kids;
        int next;
        int count;
        QPDFObjGen field; // whose /Kids these are; none for /Fields
    };

    bool visit(QPDFObjectHandle field) {
        if (!field.isDictionary())
            return true;
        const QPDFObjGen id = field.getObjGen();
        if (field.isIndirect()
            && std::any_of(path_.begin(), path_.end(), [&](const Level& level) { return level.field == id; }))
            return true;
        // /Fields is the first level, so a field listed there is at depth 1.
        if (qsizetype(path_.size()) > limits::maxPDFFormFieldDepth || !charge(field))
            return false;
        std::vector<QPDFObjGen> chain{id};
        QPDFObjectHandle parent = field.getKey("/Parent");
        // The field is the first level of its own chain.
        for (int level = 2; parent.isDictionary(); ++level) {
            const QPDFObjGen parentId = parent.getObjGen();
            if (parent.isIndirect() && std::find(chain.begin(), chain.end(), parentId) != chain.end())
                break;
            if (level > limits::maxPDFFormFieldDepth || !charge(parent))
                return false;
            chain.push_back(parentId);
            parent = parent.getKey("/Parent");
        }
        QPDFObjectHandle kids = field.getKey("/Kids");
        if (kids.isArray() && kids.getArrayNItems() > 0)
            path_.push_back({kids, 0, kids.getArrayNItems(), id});
        return true;
    }

    // A field's entries and its kids: what the library parses each time it reads the field.
    bool charge(QPDFObjectHandle field) {
        qint64 size = 0;
        const auto known = field.isIndirect() ? sizes_.find(field.getObjGen()) : sizes_.end();
        if (known != sizes_.end()) {
            size = known->second;
        } else {
            QPDFObjectHandle kids = field.getKey("/Kids");
            size = 1 + qint64(field.getKeys().size()) + (kids.isArray() ? kids.getArrayNItems() : 0);
            if (field.isIndirect())
                sizes_.emplace(field.getObjGen(), size);
        }
        reads_ += size;
        return reads_ <= limits::maxPDFFormFieldReads;
    }

    std::vector<Level> path_;
    std::map<QPDFObjGen, qint64> sizes_;
    qint64 reads_ = 0;
};

} // namespace

struct PDFObjectReader::Private {
    std::shared_ptr<PDFTimedInput> input; // holds the file's bytes, shared
    QPDF pdf;
    State state = State::unreadable;
    bool encrypted = false;
    bool warnedOpening = false; // the library repaired something, or met something odd, reading the file
    bool pagesRead = false;
    std::vector<QPDFObjectHandle> pages;
};

struct PDFObjectReader::Object::Private {
    std::shared_ptr<PDFObjectReader::Private> file;
    QPDFObjectHandle handle;
};

PDFObjectReader::PDFObjectReader(const QByteArray& bytes, QDeadlineTimer deadline) : d(std::make_shared<Private>()) {
    d->input = std::make_shared<PDFTimedInput>(bytes, deadline);
    d->pdf.setSuppressWarnings(true);
    try {
        d->pdf.processInputSource(d->input);
        d->state = State::readable;
        d->encrypted = d->pdf.isEncrypted();
    } catch (const QPDFExc& error) {
        d->state = error.getErrorCode() == qpdf_e_password ? State::needsPassword : State::unreadable;
    } catch (const std::exception&) {
        d->state = State::unreadable;
    }
    d->warnedOpening = dropWarnings(d->pdf);
}

PDFObjectReader::~PDFObjectReader() = default;
PDFObjectReader::PDFObjectReader(PDFObjectReader&&) noexcept = default;
PDFObjectReader& PDFObjectReader::operator=(PDFObjectReader&&) noexcept = default;

PDFObjectReader::State PDFObjectReader::state() const { return d->state; }

bool PDFObjectReader::ranOutOfTime() const { return d->input->ranOutOfTime(); }

bool PDFObjectReader::isEncrypted() const { return d->state == State::readable && d->encrypted; }

std::optional<PDFObjectReader::Object> PDFObjectReader::info() const {
    if (d->state != State::readable)
        return std::nullopt;
    return guarded(std::optional<Object>(), [&]() -> std::optional<Object> {
        QPDFObjectHandle info = d->pdf.getTrailer().getKey("/Info");
        if (!info.isDictionary())
            return std::nullopt;
        return Object(std::make_shared<const Object::Private>(Object::Private{d, info}));
    });
}

std::optional<PDFObjectReader::Object> PDFObjectReader::catalog() const {
    if (d->state != State::readable)
        return std::nullopt;
    return guarded(std::optional<Object>(), [&]() -> std::optional<Object> {
        QPDFObjectHandle root = d->pdf.getTrailer().getKey("/Root");
        if (!root.isDictionary())
            return std::nullopt;
        return Object(std::make_shared<const Object::Private>(Object::Private{d, root}));
    });
}

QList<PDFObjectReader::Object> PDFObjectReader::pages() const {
    if (d->state != State::readable)
        return {};
    if (!d->pagesRead) {
        d->pagesRead = true;
        d->pages = guarded(std::vector<QPDFObjectHandle>(), [&] { return d->pdf.getAllPages(); });
    }
    QList<Object> result;
    result.reserve(qsizetype(d->pages.size()));
    for (const QPDFObjectHandle& page : d->pages)
        result.append(Object(std::make_shared<const Object::Private>(Object::Private{d, page})));
    return result;
}

bool PDFObjectReader::formFieldsWithinLimits() const {
    if (d->state != State::readable)
        return !ranOutOfTime();
    const bool within = guarded(true, [&] {
        QPDFObjectHandle root = d->pdf.getTrailer().getKey("/Root");
        QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
        return !form.isDictionary() || FormFieldWalk().run(form.getKey("/Fields"));
    });
    dropWarnings(d->pdf);
    return within && !ranOutOfTime();
}

namespace {

// A field's entry, its own or inherited from its /Parent chain.
QPDFObjectHandle inherited(QPDFObjectHandle field, const char* key) {
    for (int level = 0; field.isDictionary() && level < limits::maxPDFFormFieldDepth; ++level) {
        QPDFObjectHandle value = field.getKey(key);
        if (!value.isNull())
            return value;
        field = field.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

qint64 characters(QPDFObjectHandle text) {
    if (!text.isString())
        return 0;
    return qint64(QString::fromStdString(text.getUTF8Value()).size());
}

} // namespace

qint64 PDFObjectReader::generatedAppearanceCharacters(qint64 limit) const {
    if (d->state != State::readable)
        return ranOutOfTime() ? limit + 1 : 0;
    const qint64 counted = guarded(qint64(0), [&] {
        QPDFObjectHandle root = d->pdf.getTrailer().getKey("/Root");
        QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
        if (!form.isDictionary())
            return qint64(0);
        QPDFObjectHandle needAppearances = form.getKey("/NeedAppearances");
        const bool allNeeded = needAppearances.isBool() && needAppearances.getBoolValue();
        qint64 total = 0;
        qint64 read = 0;
        for (QPDFObjectHandle page : d->pdf.getAllPages()) {
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (!annotations.isArray())
                continue;
            for (int i = 0; i < annotations.getArrayNItems() && read < limits::maxPDFAnnotationsRead; ++i, ++read) {
                QPDFObjectHandle widget = annotations.getArrayItem(i);
                if (!widget.isDictionary() || !widget.getKey("/Subtype").isNameAndEquals("/Widget"))
                    continue;
                QPDFObjectHandle appearance = widget.getKey("/AP");
                if (!allNeeded && appearance.isDictionary() && !appearance.getKey("/N").isNull())
                    continue;
                QPDFObjectHandle type = inherited(widget, "/FT");
                if (!type.isNameAndEquals("/Tx") && !type.isNameAndEquals("/Ch"))
                    continue;
                total += characters(inherited(widget, "/V"));
                QPDFObjectHandle options = inherited(widget, "/Opt");
                for (int o = 0; options.isArray() && o < options.getArrayNItems() && total <= limit; ++o) {
                    QPDFObjectHandle option = options.getArrayItem(o);
                    total += option.isArray() && option.getArrayNItems() > 1 ? characters(option.getArrayItem(1))
                                                                             : characters(option);
                }
                if (total > limit)
                    return total;
            }
        }
        return total;
    });
    dropWarnings(d->pdf);
    return ranOutOfTime() ? std::max(counted, limit + 1) : counted;
}

namespace {

// Keys that cannot change how a page draws, and that a clean may remove or the page tree owns.
bool leftOutOfDrawing(const std::string& key) {
    static const std::set<std::string> keys = {
        "/Metadata",     "/PieceInfo", "/LastModified", "/StructParent", "/StructParents", "/Thumb", "/T", "/NM", "/M",
        "/CreationDate", "/P",         "/Kids"};
    return keys.count(key) > 0;
}

// Feeds stream data into a digest as the library pipes it.
class HashingPipeline : public Pipeline {
public:
    explicit HashingPipeline(QCryptographicHash& hash) : Pipeline("moltra hashing", nullptr), hash_(hash) {}
    void write(unsigned char const* data, size_t length) override {
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(length)));
    }
    void finish() override {}

private:
    QCryptographicHash& hash_;
};

// The canonical form of values, hashed: every value tagged, every variable part preceded by its
// length, dictionary keys in order, an indirect object standing for the digest of its own value.
// An object reached again while it is still being read (a loop) stands for how far up the walk it
// is; a digest that depends on such a loop to an object above it is not remembered.
class DrawingDigest {
public:
    // What every page shares, and what only pages whose annotations are laid out with the form's
    // defaults do.
    struct Document {
        QByteArray everyPage;
        QByteArray formDefaults;
    };

    // The page's digest (with what it takes of `document` first), and its annotations' alone;
    // nothing past a bound.
    std::optional<PDFObjectReader::PageDrawing> page(QPDFObjectHandle page, const Document& document) {
        failed_ = false;
        QCryptographicHash pageHash(QCryptographicHash::Sha256);
        QCryptographicHash annotationsHash(QCryptographicHash::Sha256);
        QPDFObjectHandle annotations = page.getKey("/Annots");
        const bool laysOutWithForm = laidOutWithFormDefaults(annotations);
        for (QCryptographicHash* hash : {&pageHash, &annotationsHash}) {
            hash->addData(document.everyPage);
            if (laysOutWithForm)
                hash->addData(document.formDefaults);
        }
        // The entries the page has or inherits from the page tree, in key order.
        std::map<std::string, QPDFObjectHandle> entries;
        for (const std::string& key : page.getKeys())
            if (key != "/Parent" && !leftOutOfDrawing(key))
                entries.emplace(key, page.getKey(key));
        QPDFObjectHandle node = page.getKey("/Parent");
        for (int level = 0; node.isDictionary() && level < limits::maxPDFDrawingDigestDepth; ++level) {
            for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"})
                if (!entries.count(key) && node.hasKey(key))
                    entries.emplace(key, node.getKey(key));
            node = node.getKey("/Parent");
        }
        enter(page);
        tag(pageHash, 'P', qint64(entries.size()));
        for (const auto& [key, value] : entries) {
            text(pageHash, key);
            this->value(value, pageHash, 1);
        }
        this->value(annotations, annotationsHash, 1);
        leave(page);
        if (failed_)
            return std::nullopt;
        return PDFObjectReader::PageDrawing{pageHash.result(), annotationsHash.result()};
    }

    // The catalog's optional content, which can show or hide anything on any page; and its form
    // defaults (not its fields, which each widget reaches through its own /Parent chain). Nothing
    // past a bound.
    std::optional<Document> document(QPDFObjectHandle catalog) {
        failed_ = false;
        QCryptographicHash everyPage(QCryptographicHash::Sha256);
        value(catalog.getKey("/OCProperties"), everyPage, 1);
        QCryptographicHash formDefaults(QCryptographicHash::Sha256);
        QPDFObjectHandle form = catalog.getKey("/AcroForm");
        if (form.isDictionary()) {
            tag(formDefaults, 'F', 0);
            for (const std::string& key : form.getKeys()) {
                if (key == "/Fields")
                    continue;
                text(formDefaults, key);
                value(form.getKey(key), formDefaults, 1);
            }
        }
        if (failed_)
            return std::nullopt;
        return Document{everyPage.result(), formDefaults.result()};
    }

private:
    static constexpr int none = std::numeric_limits<int>::max();

    static void tag(QCryptographicHash& hash, char tag, qint64 number) {
        hash.addData(QByteArrayView(&tag, 1));
        const QByteArray digits = QByteArray::number(number) + ';';
        hash.addData(digits);
    }
    // Also charged to the budget by length: a value reached again through a loop is read again.
    void text(QCryptographicHash& hash, const std::string& bytes) {
        budget_ -= qint64(bytes.size()) / limits::pdfDrawingDigestBytesPerValue;
        tag(hash, 'x', qint64(bytes.size()));
        hash.addData(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }

    // Whether the reader consults the form's defaults to draw these annotations: it lays out form
    // fields (widgets) with them, and typed notes (FreeText) that have no normal appearance of
    // their own; every other annotation is drawn from its appearance, or without the form. Each
    // annotation costs a value of the budget.
    bool laidOutWithFormDefaults(QPDFObjectHandle annotations) {
        if (!annotations.isArray())
            return false;
        for (int i = 0, count = annotations.getArrayNItems(); i < count; ++i) {
            if (--budget_ < 0) {
                failed_ = true;
                return true;
            }
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            if (!annotation.isDictionary())
                continue;
            QPDFObjectHandle subtype = annotation.getKey("/Subtype");
            if (subtype.isNameAndEquals("/Widget"))
                return true;
            QPDFObjectHandle appearances = annotation.getKey("/AP");
            if (subtype.isNameAndEquals("/FreeText")
                && !(appearances.isDictionary() && appearances.getKey("/N").isStream()))
                return true;
        }
        return false;
    }

    void enter(QPDFObjectHandle object) {
        if (object.isIndirect())
            walking_.emplace(object.getObjGen(), depth_++);
    }
    void leave(QPDFObjectHandle object) {
        if (object.isIndirect() && walking_.erase(object.getObjGen()))
            --depth_;
    }

    // Adds the value; answers the walk position of the furthest-up object a loop in it went back
    // to, or `none`.
    int value(QPDFObjectHandle object, QCryptographicHash& hash, int depth) {
        if (failed_ || --budget_ < 0 || depth > limits::maxPDFDrawingDigestDepth) {
            failed_ = true;
            return none;
        }
        if (!object.isIndirect())
            return direct(object, hash, depth);
        const QPDFObjGen id = object.getObjGen();
        if (const auto known = remembered_.find(id); known != remembered_.end()) {
            hash.addData("R");
            hash.addData(known->second);
            return none;
        }
        if (const auto open = walking_.find(id); open != walking_.end()) {
            tag(hash, 'C', depth_ - open->second);
            return open->second;
        }
        const int position = depth_;
        enter(object);
        QCryptographicHash own(QCryptographicHash::Sha256);
        const int loop = direct(object, own, depth);
        leave(object);
        const QByteArray digest = own.result();
        if (loop >= position && !failed_)
            remembered_.emplace(id, digest);
        hash.addData("R");
        hash.addData(digest);
        return loop >= position ? none : loop;
    }

    int direct(QPDFObjectHandle object, QCryptographicHash& hash, int depth) {
        int loop = none;
        switch (object.getTypeCode()) {
        case ::ot_boolean:
            tag(hash, 'b', object.getBoolValue() ? 1 : 0);
            break;
        case ::ot_integer:
            tag(hash, 'i', qint64(object.getIntValue()));
            break;
        case ::ot_real:
            tag(hash, 'f', 0);
            text(hash, object.getRealValue());
            break;
        case ::ot_name:
            tag(hash, 'n', 0);
            text(hash, object.getName());
            break;
        case ::ot_string:
            tag(hash, 's', 0);
            text(hash, object.getStringValue());
            break;
        case ::ot_array: {
            const int count = object.getArrayNItems();
            tag(hash, 'a', count);
            for (int i = 0; i < count && !failed_; ++i)
                loop = std::min(loop, value(object.getArrayItem(i), hash, depth + 1));
            break;
        }
        case ::ot_dictionary:
        case ::ot_stream: {
            const bool stream = object.isStream();
            QPDFObjectHandle dictionary = stream ? object.getDict() : object;
            std::vector<std::string> keys;
            for (const std::string& key : dictionary.getKeys())
                if (!leftOutOfDrawing(key) && !(stream && key == "/Length"))
                    keys.push_back(key);
            tag(hash, stream ? 'S' : 'd', qint64(keys.size()));
            for (const std::string& key : keys) {
                if (failed_)
                    break;
                text(hash, key);
                loop = std::min(loop, value(dictionary.getKey(key), hash, depth + 1));
            }
            if (stream && !failed_) {
                // The data as stored: equal stored bytes under equal filters decode alike. Read once
                // a stream, as its dictionary is not remembered where a loop returns above it.
                const auto known = streamData_.find(object.getObjGen());
                if (known != streamData_.end()) {
                    hash.addData(known->second);
                } else {
                    QCryptographicHash digest(QCryptographicHash::Sha256);
                    HashingPipeline pipeline(digest);
                    bool filtered = false;
                    // Data that could not be read is not remembered: every page that uses it fails.
                    if (object.pipeStreamData(&pipeline, &filtered, 0, qpdf_dl_none, true, false))
                        hash.addData(streamData_.emplace(object.getObjGen(), digest.result()).first->second);
                    else
                        failed_ = true;
                }
            }
            break;
        }
        default:
            tag(hash, 'z', object.getTypeCode());
            break;
        }
        return loop;
    }

    std::map<QPDFObjGen, QByteArray> remembered_;
    std::map<QPDFObjGen, QByteArray> streamData_;
    std::map<QPDFObjGen, int> walking_;
    int depth_ = 0;
    qint64 budget_ = limits::maxPDFDrawingDigestValues;
    bool failed_ = false;
};

} // namespace

QList<std::optional<PDFObjectReader::PageDrawing>> PDFObjectReader::pageDrawings(int count) const {
    using Drawings = QList<std::optional<PageDrawing>>;
    if (d->state != State::readable || d->warnedOpening)
        return {};
    Drawings drawings = guarded(Drawings(), [&] {
        Drawings result;
        QPDFObjectHandle root = d->pdf.getTrailer().getKey("/Root");
        if (!root.isDictionary())
            return result;
        DrawingDigest digest;
        const std::optional<DrawingDigest::Document> document = digest.document(root);
        if (!document)
            return result;
        const std::vector<QPDFObjectHandle> pages = d->pdf.getAllPages();
        for (int i = 0; i < count && i < int(pages.size()); ++i) {
            try {
                result.append(digest.page(pages[size_t(i)], *document));
            } catch (const std::exception&) {
                result.append(std::nullopt);
            }
        }
        return result;
    });
    if (dropWarnings(d->pdf) || ranOutOfTime())
        return {};
    return drawings;
}

PDFObjectReader::Object::Object(std::shared_ptr<const Private> data) : d(std::move(data)) {}
PDFObjectReader::Object::~Object() = default;
PDFObjectReader::Object::Object(const Object&) = default;
PDFObjectReader::Object& PDFObjectReader::Object::operator=(const Object&) = default;
PDFObjectReader::Object::Object(Object&&) noexcept = default;
PDFObjectReader::Object& PDFObjectReader::Object::operator=(Object&&) noexcept = default;

PDFObjectReader::Object::Type PDFObjectReader::Object::type() const {
    return guarded(Type::null, [&] {
        QPDFObjectHandle handle = d->handle;
        switch (handle.getTypeCode()) {
        case ::ot_boolean:
            return Type::boolean;
        case ::ot_integer:
            return Type::integer;
        case ::ot_real:
            return Type::real;
        case ::ot_name:
            return Type::name;
        case ::ot_string:
            return Type::string;
        case ::ot_array:
            return Type::array;
        case ::ot_dictionary:
            return Type::dictionary;
        case ::ot_stream:
            return Type::stream;
        default:
            return Type::null;
        }
    });
}

std::optional<bool> PDFObjectReader::Object::boolean() const {
    return guarded(std::optional<bool>(), [&]() -> std::optional<bool> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isBool())
            return std::nullopt;
        return handle.getBoolValue();
    });
}

std::optional<qint64> PDFObjectReader::Object::integer() const {
    return guarded(std::optional<qint64>(), [&]() -> std::optional<qint64> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isInteger())
            return std::nullopt;
        return qint64(handle.getIntValue());
    });
}

std::optional<double> PDFObjectReader::Object::real() const {
    return guarded(std::optional<double>(), [&]() -> std::optional<double> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isReal())
            return std::nullopt;
        // The library's own conversion goes through atof, which follows the process locale: a
        // German locale would read "0.5" as 0.
        QByteArray written = QByteArray::fromStdString(handle.getRealValue());
        if (written.startsWith('+'))
            written.remove(0, 1);
        bool ok = false;
        const double value = written.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    });
}

std::optional<QString> PDFObjectReader::Object::name() const {
    return guarded(std::optional<QString>(), [&]() -> std::optional<QString> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isName())
            return std::nullopt;
        return fromUTF8(handle.getName()).mid(1);
    });
}

std::optional<QByteArray> PDFObjectReader::Object::stringBytes() const {
    return guarded(std::optional<QByteArray>(), [&]() -> std::optional<QByteArray> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isString())
            return std::nullopt;
        return QByteArray::fromStdString(handle.getStringValue());
    });
}

std::optional<QString> PDFObjectReader::Object::text() const {
    return guarded(std::optional<QString>(), [&]() -> std::optional<QString> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isString())
            return std::nullopt;
        return fromUTF8(handle.getUTF8Value());
    });
}

QList<std::pair<QString, PDFObjectReader::Object>> PDFObjectReader::Object::entries() const {
    using Entries = QList<std::pair<QString, Object>>;
    return guarded(Entries(), [&] {
        Entries result;
        QPDFObjectHandle dictionary = dictionaryOf(d->handle);
        if (!dictionary.isDictionary())
            return result;
        for (auto& [key, value] : dictionary.ditems()) {
            if (value.isNull())
                continue;
            result.append({fromUTF8(key).mid(1), Object(std::make_shared<const Private>(Private{d->file, value}))});
        }
        return result;
    });
}

std::optional<PDFObjectReader::Object> PDFObjectReader::Object::value(const QString& key) const {
    return guarded(std::optional<Object>(), [&]() -> std::optional<Object> {
        QPDFObjectHandle dictionary = dictionaryOf(d->handle);
        if (!dictionary.isDictionary())
            return std::nullopt;
        QPDFObjectHandle value = dictionary.getKey(pdfKey(key));
        if (value.isNull())
            return std::nullopt;
        return Object(std::make_shared<const Private>(Private{d->file, value}));
    });
}

std::optional<PDFObjectReader::Object> PDFObjectReader::Object::dictionary(const QString& key) const {
    std::optional<Object> found = value(key);
    if (found && found->type() == Type::dictionary)
        return found;
    return std::nullopt;
}

std::optional<PDFObjectReader::Object> PDFObjectReader::Object::stream(const QString& key) const {
    std::optional<Object> found = value(key);
    if (found && found->type() == Type::stream)
        return found;
    return std::nullopt;
}

std::optional<PDFObjectReader::Object> PDFObjectReader::Object::array(const QString& key) const {
    std::optional<Object> found = value(key);
    if (found && found->type() == Type::array)
        return found;
    return std::nullopt;
}

std::optional<QString> PDFObjectReader::Object::name(const QString& key) const {
    std::optional<Object> found = value(key);
    return found ? found->name() : std::nullopt;
}

qsizetype PDFObjectReader::Object::count() const {
    return guarded(qsizetype(0), [&] {
        QPDFObjectHandle handle = d->handle;
        return handle.isArray() ? qsizetype(handle.getArrayNItems()) : qsizetype(0);
    });
}

std::optional<PDFObjectReader::Object> PDFObjectReader::Object::at(qsizetype index) const {
    return guarded(std::optional<Object>(), [&]() -> std::optional<Object> {
        QPDFObjectHandle handle = d->handle;
        if (!handle.isArray() || index < 0 || index >= handle.getArrayNItems())
            return std::nullopt;
        return Object(std::make_shared<const Private>(Private{d->file, handle.getArrayItem(int(index))}));
    });
}

std::optional<PDFObjectReader::Identity> PDFObjectReader::Object::identity() const {
    return guarded(std::optional<Identity>(), [&]() -> std::optional<Identity> {
        if (!d->handle.isIndirect())
            return std::nullopt;
        const QPDFObjGen id = d->handle.getObjGen();
        return Identity{id.getObj(), id.getGen()};
    });
}

std::optional<PDFObjectReader::StreamData> PDFObjectReader::Object::streamData(qint64 cap) const {
    auto decode = [&]() -> std::optional<StreamData> {
        QPDFObjectHandle stream = d->handle;
        if (!stream.isStream() || cap < 0)
            return std::nullopt;
        QPDFObjectHandle dictionary = stream.getDict();
        const std::optional<std::vector<std::string>> filters = names(dictionary.getKey("/Filter"));
        if (!filters)
            return std::nullopt;
        CappedCollector collector(cap);

        // The library decodes only when it can decode every filter, so data still in an image
        // encoding comes back raw: undo the Flate layers before it by hand, under the same cap.
        const std::string last = filters->empty() ? std::string() : filters->back();
        if (last == "/DCTDecode" || last == "/DCT" || last == "/JPXDecode") {
            const StreamFormat format = last == "/JPXDecode" ? StreamFormat::jpeg2000 : StreamFormat::jpeg;
            QPDFObjectHandle parameters = dictionary.getKey("/DecodeParms");
            const qsizetype layers = qsizetype(filters->size()) - 1;
            for (qsizetype i = 0; i < layers; ++i) {
                if (!isFlate((*filters)[size_t(i)]))
                    return std::nullopt;
                QPDFObjectHandle layerParameters = parameters.isArray() && i < parameters.getArrayNItems()
                                                       ? parameters.getArrayItem(int(i))
                                                       : parameters;
                if (hasPredictor(layerParameters))
                    return std::nullopt;
            }
            bool filtered = false;
            if (!stream.pipeStreamData(&collector, &filtered, 0, qpdf_dl_none, true, false) || collector.overflowed())
                return std::nullopt;
            QByteArray data = collector.take();
            for (qsizetype i = 0; i < layers; ++i) {
                Compression::InflateResult inflated = Compression::inflate(data, Compression::Format::zlib, cap);
                using Status = Compression::InflateResult::Status;
                // A Flate stream cut short still yields what it holds, as the library's own decoder does.
                if (inflated.status != Status::complete && inflated.status != Status::truncated)
                    return std::nullopt;
                data = std::move(inflated.data);
            }
            return StreamData{data, format};
        }

        // Without every filter understood the library pipes the raw bytes and says it did not filter.
        bool filtered = false;
        if (!stream.pipeStreamData(&collector, &filtered, 0, qpdf_dl_specialized, true, false) || collector.overflowed()
            || (!filtered && !filters->empty()))
            return std::nullopt;
        return StreamData{collector.take(), StreamFormat::plain};
    };
    std::optional<StreamData> result = guarded(std::optional<StreamData>(), decode);
    dropWarnings(d->file->pdf);
    return result;
}

size_t qHash(const PDFObjectReader::Identity& identity, size_t seed) {
    return qHashMulti(seed, identity.number, identity.generation);
}

} // namespace moltra
