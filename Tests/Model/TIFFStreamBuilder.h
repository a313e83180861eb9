/*
 * Builds TIFF streams for the tests, runs them through the parser and prints structures when an
 * expectation fails. StreamBuilder appends in call order and patches nothing afterwards, so a test
 * works out its offsets by hand: header() takes 8 bytes and directory() 2 + 12 * n + 4. The bytes
 * then go to parseOutcome(), which turns two exception types into values, or to parsed(), which
 * reports them as test failures. The printers sit in namespace moltra beside the types they print
 * because GoogleTest finds PrintTo by argument-dependent lookup.
 */
#pragma once

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/TIFFStructure.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <ostream>
#include <variant>

namespace moltra {

// Readable failure messages for structures.
inline void PrintTo(const TIFFStructure::Entry& e, std::ostream* os) {
    *os << "{" << e.tag << " type " << rawValue(e.type) << " count " << e.count << " value "
        << e.value.toHex(' ').left(96).constData() << "}";
}
inline void PrintTo(const TIFFStructure::Directory& d, std::ostream* os) {
    *os << "[";
    for (const TIFFStructure::Entry& e : d.entries)
        PrintTo(e, os);
    *os << "]";
}
inline void PrintTo(const TIFFStructure::Thumbnail& t, std::ostream* os) {
    // Wrapping the entries in a Directory reuses the printer above, so IFD1 reads like the other
    // directories.
    PrintTo(TIFFStructure::Directory{t.entries}, os);
    *os << " jpeg " << (t.jpegData ? t.jpegData->toHex(' ').left(48).constData() : "none");
}
inline void PrintTo(const TIFFStructure& s, std::ostream* os) {
    *os << (s.isBigEndian ? "MM" : "II") << " ifd0 ";
    PrintTo(s.ifd0, os);
    const std::pair<const char*, const std::optional<TIFFStructure::Directory>*> others[] = {
        {"exif", &s.exif}, {"gps", &s.gps}, {"interoperability", &s.interoperability}};
    for (const auto& [name, directory] : others) {
        if (*directory) {
            *os << " " << name << " ";
            PrintTo(**directory, os);
        }
    }
    if (s.thumbnail) {
        *os << " ifd1 ";
        PrintTo(*s.thumbnail, os);
    }
    if (s.makerNoteOffset)
        *os << " maker note at " << *s.makerNoteOffset;
}

} // namespace moltra

namespace moltra::testing {

// One directory entry as it stands in a stream: the value field is the raw four bytes.
struct RawEntry {
    quint16 tag;
    quint16 type;
    quint32 count;
    // May be shorter or longer than four bytes: directory() pads it with zeros on the right or
    // cuts it, so QByteArray("A\0", 2) is written as 41 00 00 00.
    QByteArray field;
};

// Lays out TIFF streams byte by byte, in either byte order, so each test shows its structure.
class StreamBuilder {
public:
    explicit StreamBuilder(bool bigEndian = false) : be_(bigEndian) {}

    bool bigEndian() const { return be_; }
    qint64 size() const { return bytes_.size(); }
    const QByteArray& bytes() const { return bytes_; }

    StreamBuilder& header(quint32 ifd0Offset = 8, quint16 magic = 42) {
        bytes_.append(be_ ? "MM" : "II", 2);
        u16(magic);
        return u32(ifd0Offset);
    }
    StreamBuilder& u16(quint16 value) {
        bytes_.append(v16(value));
        return *this;
    }
    StreamBuilder& u32(quint32 value) {
        bytes_.append(v32(value));
        return *this;
    }
    StreamBuilder& raw(const QByteArray& bytes) {
        bytes_.append(bytes);
        return *this;
    }
    // Leaves out-of-line values to the caller, who appends them afterwards with raw(). One entry
    // at offset 8 ends at 8 + 2 + 12 + 4 = 26, which is where its first outside value would go.
    StreamBuilder& directory(const QList<RawEntry>& entries, quint32 next = 0) {
        u16(quint16(entries.size()));
        for (const RawEntry& e : entries) {
            u16(e.tag).u16(e.type).u32(e.count);
            bytes_.append(e.field.leftJustified(4, '\0', true));
        }
        return u32(next);
    }

    // Values in the builder's byte order.
    QByteArray v16(quint16 value) const {
        QByteArray out;
        TIFFStructure::appendUInt16(out, value, be_);
        return out;
    }
    QByteArray v32(quint32 value) const { return TIFFStructure::encodeUInt32(value, be_); }
    // A value field holding one 16-bit value, left-aligned.
    QByteArray f16(quint16 value) const { return v16(value) + QByteArray(2, '\0'); }

private:
    bool be_;
    QByteArray bytes_;
};

using ParseOutcome = std::variant<TIFFStructure, TIFFStructure::ParseError, ByteReader::Failure>;

// An exception of another type passes through, so the calling test fails on it instead of
// comparing it.
inline ParseOutcome parseOutcome(const QByteArray& stream, TIFFStructure::Skipped* skipped = nullptr) {
    try {
        return TIFFStructure::parse(stream, skipped);
    } catch (const TIFFStructure::ParseError& error) {
        return error;
    } catch (const ByteReader::Failure& failure) {
        return failure;
    }
}

// The failure recorded here is non-fatal and the caller receives a default-constructed structure,
// so the rest of the test still runs on that.
inline TIFFStructure parsed(const QByteArray& stream) {
    const ParseOutcome outcome = parseOutcome(stream);
    if (const auto* error = std::get_if<TIFFStructure::ParseError>(&outcome))
        ADD_FAILURE() << "parse failed: " << error->what();
    if (const auto* failure = std::get_if<ByteReader::Failure>(&outcome))
        ADD_FAILURE() << "parse failed: " << failure->what();
    if (const auto* structure = std::get_if<TIFFStructure>(&outcome))
        return *structure;
    return TIFFStructure();
}

inline TIFFStructure::Entry entry(quint16 tag, TIFFStructure::FieldType type, quint32 count, const QByteArray& value) {
    return TIFFStructure::Entry{tag, type, count, value};
}

} // namespace moltra::testing
