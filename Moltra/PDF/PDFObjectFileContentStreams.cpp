#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"

namespace moltra {

namespace {

// One discovery walk. Whether an object is a stream is remembered per number: a /Contents array
// may name one large object a hundred thousand times, and each answer searches its whole body.
class ContentStreamFinder {
public:
    explicit ContentStreamFinder(const PDFObjectFile& file) : file_(file) {}

    bool isStream(qint64 number) {
        const auto known = streams_.constFind(number);
        if (known != streams_.constEnd())
            return *known;
        const bool answer = file_.isStream(number);
        streams_.insert(number, answer);
        return answer;
    }

    // Every reference in the text whose object is a stream, left to right.
    QList<qint64> streamsIn(QStringView text) {
        QList<qint64> found;
        for (qint64 number : PDFObjectFile::referencedObjects(text))
            if (isStream(number))
                found.append(number);
        return found;
    }

    QList<qint64> contentsObjects(QStringView value) {
        const QList<QStringView> pieces = value.split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() == 3 && pieces[2] == u"R") {
            if (const auto number = PDFObjectFile::integer(pieces[0])) {
                if (isStream(*number))
                    return {*number};
                const auto resolved = file_.resolve(value);
                if (!resolved || *resolved == value)
                    return {};
                return streamsIn(*resolved);
            }
        }
        return streamsIn(value);
    }

    QSet<qint64> find() {
        QSet<qint64> found;
        for (auto object = file_.objects.constBegin(); object != file_.objects.constEnd(); ++object) {
            const auto dictionary = pdf_syntax::leadingDictionary(object->body);
            if (!dictionary)
                continue;
            const auto entries = pdf_syntax::streamEntries(*dictionary);
            if (!entries)
                continue;
            visit(object.key(), *entries, found);
        }
        QSet<qint64> streams;
        for (qint64 number : std::as_const(found))
            if (isStream(number))
                streams.insert(number);
        return streams;
    }

private:
    void visit(qint64 number, const QHash<QString, QString>& entries, QSet<qint64>& found) {
        std::optional<QString> subtype;
        if (const auto value = entries.constFind(QStringLiteral("Subtype")); value != entries.constEnd())
            if (const auto resolved = file_.resolve(QStringView(*value)))
                subtype = PDFObjectFile::nameValue(*resolved);

        if (const auto contents = entries.constFind(QStringLiteral("Contents")); contents != entries.constEnd()) {
            // A text string (annotation contents) names no stream; "<<" opens a dictionary.
            const QString& value = *contents;
            const bool textString = value.startsWith(u'(') || (value.startsWith(u'<') && !value.startsWith(u"<<"));
            if (!textString)
                for (qint64 stream : contentsObjects(value))
                    found.insert(stream);
        }
        if ((subtype == u"Form" || entries.contains(QStringLiteral("PatternType"))) && isStream(number))
            found.insert(number);
        if (subtype == u"Type3") {
            if (const auto charProcs = entries.constFind(QStringLiteral("CharProcs")); charProcs != entries.constEnd())
                for (qint64 stream : streamsIn(file_.resolve(QStringView(*charProcs)).value_or(*charProcs)))
                    found.insert(stream);
        }
        if (const auto appearance = entries.constFind(QStringLiteral("AP")); appearance != entries.constEnd()) {
            const QByteArray states = file_.resolve(QStringView(*appearance)).value_or(*appearance).toUtf8();
            const pdf_syntax::Measure measured = pdf_syntax::measureValue(states, 0, 0);
            if (!measured.ok)
                return;
            pdf_syntax::walkDictionary(
                states, 0, measured.position, [&](QByteArrayView, qint64, qint64 valueStart, qint64 valueEnd) {
                    const QString state =
                        pdf_syntax::normalizedText(QByteArrayView(states).sliced(valueStart, valueEnd - valueStart));
                    for (qint64 stream : contentsObjects(state))
                        found.insert(stream);
                    return true;
                });
        }
    }

    const PDFObjectFile& file_;
    QHash<qint64, bool> streams_;
};

} // namespace

QSet<qint64> PDFObjectFile::contentStreamObjects() const { return ContentStreamFinder(*this).find(); }

QList<qint64> PDFObjectFile::contentsObjects(QStringView valueText) const {
    return ContentStreamFinder(*this).contentsObjects(valueText);
}

bool PDFObjectFile::isStream(qint64 number) const {
    const auto object = objects.constFind(number);
    return object != objects.constEnd() && object->body.contains("stream");
}

} // namespace moltra
