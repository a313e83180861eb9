#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"

namespace moltra {

namespace {

// One discovery walk. An object named from many places (a /Contents array naming one object a
// hundred thousand times, an appearance dictionary naming one large array in every entry) is
// resolved and searched once: the walk cache keeps what each object's value reads as, and the
// streams a referenced value names are added to the set once, since adding them again changes
// nothing.
class ContentStreamFinder {
public:
    ContentStreamFinder(const PDFObjectFile& file, PDFObjectFile::WalkCache& cache) : file_(file), cache_(cache) {}

    // Every reference in the text whose object is a stream, left to right.
    QList<qint64> streamsIn(QStringView text) {
        QList<qint64> found;
        for (qint64 number : PDFObjectFile::referencedObjects(text))
            if (file_.isStream(number, cache_))
                found.append(number);
        return found;
    }

    QList<qint64> contentsObjects(QStringView value) {
        if (const auto number = referenced(value)) {
            if (file_.isStream(*number, cache_))
                return {*number};
            const auto resolved = file_.resolve(value, cache_);
            if (!resolved || *resolved == value)
                return {};
            return streamsIn(*resolved);
        }
        return streamsIn(value);
    }

    QSet<qint64> find() {
        for (auto object = file_.objects.constBegin(); object != file_.objects.constEnd(); ++object) {
            const auto dictionary = pdf_syntax::leadingDictionary(object->body);
            if (!dictionary)
                continue;
            const auto entries = pdf_syntax::streamEntries(*dictionary);
            if (!entries)
                continue;
            visit(object.key(), *entries);
        }
        QSet<qint64> streams;
        for (qint64 number : std::as_const(found_))
            if (file_.isStream(number, cache_))
                streams.insert(number);
        return streams;
    }

private:
    // The object number of a reference to an existing object, as contentsObjects reads one.
    static std::optional<qint64> referenced(QStringView value) { return pdf_syntax::referenceNumber(value); }

    // The streams a /Contents-like value names, added to the set; a reference to an object whose
    // streams were added before adds nothing new and is not read again.
    void addContents(QStringView value) {
        const auto number = referenced(value);
        if (number && file_.objects.contains(*number) && !file_.isStream(*number, cache_)) {
            if (expandedContents_.contains(*number))
                return;
            expandedContents_.insert(*number);
        }
        for (qint64 stream : contentsObjects(value))
            found_.insert(stream);
    }

    void visit(qint64 number, const QHash<QString, QString>& entries) {
        std::optional<QString> subtype;
        if (const auto value = entries.constFind(QStringLiteral("Subtype")); value != entries.constEnd())
            subtype = file_.resolvedName(*value, cache_);

        if (const auto contents = entries.constFind(QStringLiteral("Contents")); contents != entries.constEnd()) {
            // A text string (annotation contents) names no stream; "<<" opens a dictionary.
            const QString& value = *contents;
            const bool textString = value.startsWith(u'(') || (value.startsWith(u'<') && !value.startsWith(u"<<"));
            if (!textString)
                addContents(value);
        }
        if ((subtype == u"Form" || entries.contains(QStringLiteral("PatternType"))) && file_.isStream(number, cache_))
            found_.insert(number);
        if (subtype == u"Type3") {
            if (const auto charProcs = entries.constFind(QStringLiteral("CharProcs"));
                charProcs != entries.constEnd()) {
                const auto target = referenced(*charProcs);
                if (!target || !expandedCharProcs_.contains(*target)) {
                    if (target)
                        expandedCharProcs_.insert(*target);
                    for (qint64 stream : streamsIn(file_.resolve(*charProcs, cache_).value_or(*charProcs)))
                        found_.insert(stream);
                }
            }
        }
        if (const auto appearance = entries.constFind(QStringLiteral("AP")); appearance != entries.constEnd()) {
            const auto target = referenced(*appearance);
            if (target && file_.objects.contains(*target)) {
                if (expandedAppearances_.contains(*target))
                    return;
                expandedAppearances_.insert(*target);
            }
            const QByteArray states = file_.resolve(*appearance, cache_).value_or(*appearance).toUtf8();
            const pdf_syntax::Measure measured = pdf_syntax::measureValue(states, 0, 0);
            if (!measured.ok)
                return;
            pdf_syntax::walkDictionary(
                states, 0, measured.position, [&](QByteArrayView, qint64, qint64 valueStart, qint64 valueEnd) {
                    addContents(
                        pdf_syntax::normalizedText(QByteArrayView(states).sliced(valueStart, valueEnd - valueStart)));
                    return true;
                });
        }
    }

    const PDFObjectFile& file_;
    PDFObjectFile::WalkCache& cache_;
    QSet<qint64> found_;
    // Referenced objects whose streams are in `found_` already, by the role that named them.
    QSet<qint64> expandedContents_;
    QSet<qint64> expandedCharProcs_;
    QSet<qint64> expandedAppearances_;
};

} // namespace

QSet<qint64> PDFObjectFile::contentStreamObjects() const {
    WalkCache cache;
    return contentStreamObjects(cache);
}

QSet<qint64> PDFObjectFile::contentStreamObjects(WalkCache& cache) const {
    return ContentStreamFinder(*this, cache).find();
}

QList<qint64> PDFObjectFile::contentsObjects(QStringView valueText) const {
    WalkCache cache;
    return ContentStreamFinder(*this, cache).contentsObjects(valueText);
}

bool PDFObjectFile::isStream(qint64 number) const {
    const auto object = objects.constFind(number);
    return object != objects.constEnd() && object->body.contains("stream");
}

bool PDFObjectFile::isStream(qint64 number, WalkCache& cache) const {
    const auto known = cache.streams.constFind(number);
    if (known != cache.streams.constEnd())
        return *known;
    const bool answer = isStream(number);
    cache.streams.insert(number, answer);
    return answer;
}

} // namespace moltra
