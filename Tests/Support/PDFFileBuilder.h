#pragma once

// PDF files written by hand in a test: numbered object bodies, laid out in number order with one
// classic cross-reference table, and incremental updates appended the way editors save.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace moltra::test_support {

class PDFFileBuilder {
public:
    // A body as written between "N 0 obj" and "endobj"; replaces an earlier one of that number.
    PDFFileBuilder& object(int number, const QByteArray& body) {
        objects_[number] = body;
        return *this;
    }

    // A stream object: `entries` are extra dictionary entries such as "/Filter /FlateDecode".
    PDFFileBuilder& stream(int number, const QByteArray& data, const QByteArray& entries = {}) {
        return object(number, streamBody(data, entries));
    }

    // A catalog (1), a page tree (2) and one 1000 x 1000 point page per text (3, 4, ...), each
    // text's lines drawn one under the other in Helvetica; contents and font follow the pages.
    static PDFFileBuilder withPages(const QStringList& pageTexts) {
        PDFFileBuilder builder;
        const int pages = int(pageTexts.size());
        const int font = 3 + 2 * pages;
        QByteArray kids;
        for (int i = 0; i < pages; ++i)
            kids += QByteArray::number(3 + i) + " 0 R ";
        builder.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.object(2, "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages) + " >>");
        for (int i = 0; i < pages; ++i) {
            const int content = 3 + pages + i;
            builder.object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents "
                                      + QByteArray::number(content) + " 0 R /Resources << /Font << /F1 "
                                      + QByteArray::number(font) + " 0 R >> >> >>");
            builder.stream(content, textContent(pageTexts[i]));
        }
        builder.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        return builder;
    }

    // Form fields `first`, `first + 1`, ... `first + depth - 1`, each the only kid of the one before
    // it (and naming it as /Parent), the last a text field's widget on the page `page`.
    PDFFileBuilder& fieldChain(int first, int depth, int page = 3) {
        for (int i = 0; i < depth; ++i) {
            QByteArray body = "<< /T (f" + QByteArray::number(i) + ")";
            if (i > 0)
                body += " /Parent " + QByteArray::number(first + i - 1) + " 0 R";
            if (i + 1 < depth)
                body += " /Kids [" + QByteArray::number(first + i + 1) + " 0 R]";
            else
                body += " /FT /Tx /Subtype /Widget /Rect [10 10 90 30] /P " + QByteArray::number(page) + " 0 R";
            object(first + i, body + " >>");
        }
        return *this;
    }

    // Content drawing each line of `text` (split at "\n") in 8-point type, 12 points under the one
    // before: 80 lines a page, 180 characters a line.
    static QByteArray textContent(const QString& text) {
        QByteArray content = "BT /F1 8 Tf 10 985 Td 12 TL";
        for (const QString& line : text.split(u'\n'))
            content += " (" + escaped(line.toLatin1()) + ") '";
        return content + " ET";
    }

    // The whole file. `trailerEntries` are added to the trailer dictionary as written.
    QByteArray build(int root = 1, std::optional<int> info = std::nullopt,
                     const QByteArray& trailerEntries = {}) const {
        QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        return out + section(out.size(), objects_, root, info, trailerEntries, std::nullopt);
    }

    // `base` with an incremental update holding `objects`: a table of just those objects and a
    // trailer pointing back at the previous table with /Prev.
    static QByteArray appendUpdate(const QByteArray& base, const QMap<int, QByteArray>& objects, int root = 1,
                                   std::optional<int> info = std::nullopt, const QByteArray& trailerEntries = {}) {
        const qsizetype keyword = base.lastIndexOf("startxref");
        const qint64 previous = base.mid(keyword + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
        const qsizetype sizeKey = base.lastIndexOf("/Size");
        const int baseSize = base.mid(sizeKey + 5, 12).trimmed().split(' ').value(0).toInt();
        QByteArray out = base;
        if (!out.endsWith('\n'))
            out += '\n';
        return out + section(out.size(), objects, root, info, trailerEntries, Previous{previous, baseSize});
    }

    static QByteArray streamBody(const QByteArray& data, const QByteArray& entries = {}) {
        QByteArray dictionary = "<< /Length " + QByteArray::number(data.size());
        if (!entries.isEmpty())
            dictionary += " " + entries;
        return dictionary + " >>\nstream\n" + data + "\nendstream";
    }

    // A literal string's content with its delimiters and backslashes escaped.
    static QByteArray escaped(QByteArray text) {
        text.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        return text;
    }

private:
    struct Previous {
        qint64 table; // offset of the table the update follows
        int size;     // its /Size
    };

    static QByteArray section(qsizetype start, const QMap<int, QByteArray>& objects, int root, std::optional<int> info,
                              const QByteArray& trailerEntries, std::optional<Previous> previous) {
        QByteArray out;
        QMap<int, qsizetype> offsets;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            offsets[it.key()] = start + out.size();
            out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
        }
        const qsizetype table = start + out.size();
        const int size = std::max(objects.isEmpty() ? 1 : objects.lastKey() + 1, previous ? previous->size : 0);
        if (previous) {
            // One subsection per object: an update lists only what it changes.
            out += "xref\n";
            for (auto it = offsets.begin(); it != offsets.end(); ++it)
                out += QByteArray::number(it.key()) + " 1\n" + entry(it.value());
        } else {
            out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f\r\n";
            for (int number = 1; number < size; ++number)
                out += offsets.contains(number) ? entry(offsets[number]) : QByteArray("0000000000 00001 f\r\n");
        }
        out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root " + QByteArray::number(root) + " 0 R";
        if (info)
            out += " /Info " + QByteArray::number(*info) + " 0 R";
        if (previous)
            out += " /Prev " + QByteArray::number(previous->table);
        if (!trailerEntries.isEmpty())
            out += " " + trailerEntries;
        out += " >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
        return out;
    }

    static QByteArray entry(qsizetype offset) {
        return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    }

    QMap<int, QByteArray> objects_;
};

} // namespace moltra::test_support
