#pragma once

#include "Moltra/PDF/PDFObjectFile.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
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
