/*
 * Writes all objects out as one complete PDF file: header, object bodies in ascending number
 * order, a cross-reference table and the trailer. The offset of each object is noted as it is
 * appended and used afterwards for the table, so the bodies have to come first and nothing may be
 * inserted before them later.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include <vector>

namespace moltra {

namespace {

// Appends `value` (not negative) as at least `width` decimal digits, zero-padded on the left.
void appendPadded(QByteArray& out, qint64 value, int width) {
    // Filled from the end, as digits come out lowest first. The 20 digits of the largest quint64
    // fit, as do the widths used below.
    char digits[24];
    int count = 0;
    quint64 rest = quint64(value);
    do {
        digits[sizeof digits - 1 - count++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count < width)
        digits[sizeof digits - 1 - count++] = '0';
    out.append(digits + sizeof digits - count, count);
}

} // namespace

QByteArray PDFObjectFile::serialize() const {
    // One more than the highest object number, and at least 1 for the fixed entry 0.
    const qint64 size = objects.isEmpty() ? 1 : std::max<qint64>(objects.lastKey() + 1, 1);
    qint64 bodyBytes = 0;
    for (const Object& object : objects)
        bodyBytes += object.body.size();

    QByteArray out;
    out.reserve(qsizetype(version.size() * 3 + bodyBytes + objects.size() * 40 + size * 20 + 256));
    out.append(version.toUtf8());
    out.append("\n%\xE2\xE3\xCF\xD3\n");

    std::vector<qint64> offsets;
    offsets.reserve(size_t(objects.size()));
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        offsets.push_back(out.size());
        out.append(QByteArray::number(it.key())).append(' ').append(QByteArray::number(it->generation));
        out.append(" obj\n").append(it->body).append("\nendobj\n");
    }

    const qint64 table = out.size();
    // Every entry is exactly 20 bytes, line end included, because readers find an entry by
    // multiplying its number.
    out.append("xref\n0 ").append(QByteArray::number(size)).append("\n0000000000 65535 f\r\n");
    auto object = objects.constBegin();
    size_t index = 0;
    for (qint64 number = 1; number < size; ++number) {
        // The index moves together with the iterator, so offsets[index] is the offset of that
        // object.
        while (object != objects.constEnd() && object.key() < number) {
            ++object;
            ++index;
        }
        if (object == objects.constEnd() || object.key() != number) {
            // A number without an object gets a free entry, which keeps the later entries in their
            // places.
            out.append("0000000000 00001 f\r\n");
            continue;
        }
        appendPadded(out, offsets[index], 10);
        out.append(' ');
        appendPadded(out, object->generation, 5);
        out.append(" n\r\n");
    }

    out.append("trailer\n<< /Size ").append(QByteArray::number(size)).append(" /Root ").append(rootReference.toUtf8());
    if (infoReference)
        out.append(" /Info ").append(infoReference->toUtf8());
    if (identifier)
        out.append(" /ID ").append(identifier->toUtf8());
    out.append(" >>\nstartxref\n").append(QByteArray::number(table)).append("\n%%EOF\n");
    return out;
}

} // namespace moltra
