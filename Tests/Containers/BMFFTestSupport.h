#pragma once

#include "Moltra/Model/DataHelpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <initializer_list>

// Byte builders for box-structure tests: every case is made in the test, readable as a tree.
namespace bmff {

inline QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

inline QByteArray u16(quint32 v) {
    QByteArray out;
    moltra::appendUInt16BE(out, quint16(v));
    return out;
}

inline QByteArray u32(quint32 v) {
    QByteArray out;
    moltra::appendUInt32BE(out, v);
    return out;
}

inline QByteArray u64(quint64 v) {
    QByteArray out;
    moltra::appendBigEndian(out, v, 8);
    return out;
}

// A box with a 32-bit size: size, type, body.
inline QByteArray box(const char* type, const QByteArray& body = {}) {
    return u32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

inline QByteArray fullBox(const char* type, int version, const QByteArray& body = {}) {
    return box(type, bytes({version, 0, 0, 0}) + body);
}

// A version-2 item information entry.
inline QByteArray infe(quint32 id, const char* itemType, const QByteArray& tail = QByteArray(1, '\0')) {
    return fullBox("infe", 2, u16(id) + u16(0) + QByteArray(itemType, 4) + tail);
}

inline QByteArray iinf(std::initializer_list<QByteArray> entries, int version = 0) {
    QByteArray body = bytes({version, 0, 0, 0}) + (version == 0 ? u16(quint32(entries.size())) : u32(quint32(entries.size())));
    for (const auto& entry : entries)
        body += entry;
    return box("iinf", body);
}

inline QByteArray join(std::initializer_list<QByteArray> parts) {
    QByteArray out;
    for (const auto& part : parts)
        out += part;
    return out;
}

inline QString corpusDir() { return QStringLiteral(MOLTRA_CORPUS_DIR); }

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace bmff
