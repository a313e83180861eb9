#pragma once

// What every test folder shares: bytes written in the test, fixtures read from disk, errors
// captured as values, and scopes that change a process-wide setting for one test.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QString>
#include <initializer_list>
#include <optional>

namespace moltra::test_support {

inline QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    out.reserve(qsizetype(list.size()));
    for (int b : list)
        out.append(char(b));
    return out;
}

// A file's bytes, or empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A file under Tests/Fixtures/, or empty when it cannot be read.
inline QByteArray readFixture(const QString& relative) {
    return readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/") + relative);
}

// A zlib stream (header, DEFLATE data, Adler-32) of the bytes.
inline QByteArray zlibCompress(const QByteArray& plain, int level = 9) {
    QByteArray out = qCompress(plain, level);
    return out.size() > 4 ? out.sliced(4) : QByteArray(); // Qt puts the plain length first
}

// The shared real-world corpus: the folder MOLTRA_CORPUS_DIR names in the environment, else the
// build's default beside the clone. It may be absent (a clone elsewhere, or a folder given empty).
inline QString corpusDirectory() {
    const QString given = qEnvironmentVariable("MOLTRA_CORPUS_DIR");
    return given.isEmpty() ? QStringLiteral(MOLTRA_DEFAULT_CORPUS_DIR) : given;
}

// Whether the corpus is there: its manifest, which every corpus test may read, marks it.
inline bool hasCorpus() { return QFileInfo(corpusDirectory() + QStringLiteral("/MANIFEST.tsv")).isFile(); }

// Skips the test, saying why, when the corpus is absent.
#define MOLTRA_SKIP_WITHOUT_CORPUS()                                                                                   \
    do {                                                                                                               \
        if (!::moltra::test_support::hasCorpus())                                                                      \
            GTEST_SKIP() << "no corpus at " << ::moltra::test_support::corpusDirectory().toStdString()                 \
                         << " (set MOLTRA_CORPUS_DIR to its folder)";                                                  \
    } while (false)

// The error of type E that `body` throws, or nothing when it returns. Other exceptions pass.
template <typename E, typename F>
std::optional<E> thrownError(F&& body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

// Makes `locale` the default locale for the scope.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved_); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    QLocale saved_;
};

} // namespace moltra::test_support
