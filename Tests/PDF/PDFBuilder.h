#pragma once

#include <QByteArray>
#include <QMap>
#include <optional>

namespace moltra::test_support {

// Writes small PDFs for tests: objects in the order they are added, then a classic
// cross-reference table and a trailer. The knobs for broken files are the raw bytes, a table
// written by the test, and the trailer text.
class PDFBuilder {
public:
    explicit PDFBuilder(QByteArray header = "%PDF-1.7\n") : out_(std::move(header)) {}

    // "N G obj\n", the body, "\nendobj\n"; the table lists it at this offset.
    PDFBuilder& object(qint64 number, const QByteArray& body, qint64 generation = 0) {
        offsets_.insert(number, {out_.size(), generation});
        out_ += QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj\n" + body + "\nendobj\n";
        return *this;
    }
    // A stream object whose /Length is its data's length, with `entries` before it.
    PDFBuilder& stream(qint64 number, const QByteArray& entries, const QByteArray& data) {
        return object(number, "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
                                  + "\nendstream");
    }
    // Bytes as they are; `listAs` lists them in the table as that object, at their first byte.
    PDFBuilder& raw(const QByteArray& bytes, std::optional<qint64> listAs = {}) {
        if (listAs)
            offsets_.insert(*listAs, {out_.size(), 0});
        out_ += bytes;
        return *this;
    }

    qint64 offsetOf(qint64 number) const { return offsets_.value(number).offset; }
    qint64 position() const { return out_.size(); }

    // "xref\n0 N\n" and one 20-byte entry per number below N, free where nothing was added.
    QByteArray table() const {
        const qint64 size = offsets_.isEmpty() ? 1 : offsets_.lastKey() + 1;
        QByteArray out = "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f\r\n";
        for (qint64 number = 1; number < size; ++number) {
            if (!offsets_.contains(number)) {
                out += "0000000000 00001 f\r\n";
                continue;
            }
            const Entry entry = offsets_.value(number);
            out += QByteArray::number(entry.offset).rightJustified(10, '0') + ' '
                   + QByteArray::number(entry.generation).rightJustified(5, '0') + " n\r\n";
        }
        return out;
    }

    // The whole file: what was added, the table (or `table`), "trailer\n" and the trailer,
    // "\nstartxref\n", the table's offset, "\n%%EOF\n".
    QByteArray build(const QByteArray& trailer = "<< /Size 9 /Root 1 0 R >>",
                     const std::optional<QByteArray>& table = {}) const {
        return out_ + table.value_or(this->table()) + "trailer\n" + trailer + "\nstartxref\n"
               + QByteArray::number(out_.size()) + "\n%%EOF\n";
    }

private:
    struct Entry {
        qint64 offset = 0;
        qint64 generation = 0;
    };
    QByteArray out_;
    QMap<qint64, Entry> offsets_;
};

// A one-page document that viewers open: catalog 1, pages 2, page 3 with content stream 4 and
// an information dictionary 5.
inline QByteArray onePagePDF(const QByteArray& content = "BT /F1 24 Tf 20 100 Td (Hello) Tj ET") {
    return PDFBuilder()
        .object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                   " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>")
        .stream(4, "", content)
        .object(5, "<< /Author (Jane Example) /Producer (Builder) >>")
        .build("<< /Size 6 /Root 1 0 R /Info 5 0 R >>");
}

} // namespace moltra::test_support
