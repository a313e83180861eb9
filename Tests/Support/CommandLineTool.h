#pragma once

// Independent command-line readers the tests compare against (qpdf, pdfinfo, pdftotext, exiftool).

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

namespace moltra::test_support {

inline bool toolInstalled(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// The tool's standard output; nothing when it is not installed, does not finish within a minute,
// or exits with a status other than 0 (or `okStatus`).
inline std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, int okStatus = 0) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && process.exitCode() != okStatus))
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace moltra::test_support
