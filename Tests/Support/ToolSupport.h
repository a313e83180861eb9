#pragma once

// Independent command-line readers (exiftool, ImageMagick, ffmpeg) run from end-to-end tests.

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace moltra::test_support {

// The tool's standard output; "did not finish" when it runs past five minutes.
inline QByteArray toolOutput(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(300000))
        return "did not finish";
    return process.readAllStandardOutput();
}

// ImageMagick's `identify -format '%i %#\n'` output: per file, the pixel signature of each frame in order.
inline QHash<QString, QStringList> frameSignatures(const QByteArray& identifyOutput) {
    QHash<QString, QStringList> signatures;
    for (const QByteArray& line : identifyOutput.split('\n')) {
        const qsizetype blank = line.lastIndexOf(' ');
        if (blank > 0)
            signatures[QString::fromUtf8(line.first(blank))].append(QString::fromLatin1(line.mid(blank + 1)));
    }
    return signatures;
}

} // namespace moltra::test_support
