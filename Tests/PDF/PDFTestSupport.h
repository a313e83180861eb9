#pragma once

#include "Moltra/PDF/PDFObjectFile.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace moltra::test_support {

// An object file made by hand, root "1 0 R": for cases a parsed file cannot hold.
inline PDFObjectFile objectFile(std::initializer_list<std::pair<qint64, QByteArray>> bodies, qint64 generation = 0) {
    PDFObjectFile file;
    file.version = QStringLiteral("%PDF-1.7");
    file.rootReference = QStringLiteral("1 0 R");
    for (const auto& [number, body] : bodies)
        file.objects.insert(number, {generation, body});
    return file;
}

// A stream body: the entries, /Length of the data, the data.
inline QByteArray streamBody(const QByteArray& entries, const QByteArray& data) {
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A small JPEG that JPEGDocument parses: SOI, an APP1 segment holding `app1`, EOI.
inline QByteArray smallJPEG(const QByteArray& app1 = QByteArray("Exif\0\0", 6)) {
    const qint64 length = app1.size() + 2;
    return QByteArray("\xFF\xD8\xFF\xE1", 4) + char(length >> 8) + char(length & 0xFF) + app1
           + QByteArray("\xFF\xD9", 2);
}

// LZWDecode data holding each byte as one 9-bit code, the table cleared every 250 codes so that
// the code width never grows: valid, if larger than the bytes.
inline QByteArray lzw(const QByteArray& plain) {
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    const auto put = [&](int code) {
        buffer = (buffer << 9) | quint32(code);
        for (bits += 9; bits >= 8; bits -= 8)
            out.append(char(buffer >> (bits - 8)));
    };
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i % 250 == 0)
            put(256);
        put(quint8(plain[i]));
    }
    put(257);
    if (bits > 0)
        out.append(char(buffer << (8 - bits)));
    return out;
}

// The 1 MiB zlib stream that inflates to 1 GiB of zeros.
inline QByteArray flateBomb() { return readFixture(QStringLiteral("pdf/objectfile-bomb.zlib")); }

// What a command-line reader printed.
struct ToolRun {
    int exitCode = -1;
    QByteArray output; // standard output
    QByteArray errors; // standard error
};

inline bool hasTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Runs an independent reader to its end (two minutes at most); nothing when it cannot start.
inline std::optional<ToolRun> runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return std::nullopt;
    return ToolRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   process.readAllStandardOutput(), process.readAllStandardError()};
}

// What `qpdf --check` finds wrong with a cleaned file: nothing when it passes, or passes with only
// warnings the original draws as well (Flate data that ends without its last block is read with a
// warning, and a clean keeps such a stream as it was). Otherwise qpdf's report.
inline std::optional<QString> qpdfCheckProblem(const QString& output, const QString& original) {
    const auto check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
    if (!check)
        return QStringLiteral("qpdf did not run");
    if (check->exitCode == 0)
        return std::nullopt;
    // The message of each warning, without the file, the offset and the object that differ.
    const auto warnings = [](const QByteArray& report) {
        QSet<QString> messages;
        for (const QByteArray& line : report.split('\n'))
            if (line.startsWith("WARNING"))
                messages.insert(QString::fromUtf8(line.mid(line.lastIndexOf("): ") + 3)));
        return messages;
    };
    const auto originalCheck = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), original});
    if (check->exitCode == 3 && originalCheck && warnings(originalCheck->errors).contains(warnings(check->errors)))
        return std::nullopt;
    return QString::fromUtf8(check->output + check->errors);
}

// Every page of a PDF rendered by pdftoppm at 72 dpi, as the PPM files' bytes in page order.
inline std::optional<QList<QByteArray>> renderedPages(const QString& pdf) {
    QTemporaryDir directory;
    const auto run = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), pdf,
                                                          directory.filePath(QStringLiteral("page"))});
    if (!run || run->exitCode != 0)
        return std::nullopt;
    QList<QByteArray> pages;
    const QDir dir(directory.path());
    for (const QString& name : dir.entryList({QStringLiteral("page*.ppm")}, QDir::Files, QDir::Name))
        pages.append(readFile(dir.filePath(name)));
    return pages;
}

} // namespace moltra::test_support
