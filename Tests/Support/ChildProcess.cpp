/*
 * Re-executes the test binary to run one named body in a fresh process. Both processes fill the
 * same table during start-up; the parent passes a flag, the name and the arguments, and
 * runChildIfAsked finds the body by that name in the child. The user and thread-limit helpers
 * change the calling process for good, so they belong in such a child.
 */
#include "Support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QProcess>

#include <unistd.h>

namespace moltra::test_support {
namespace {

constexpr char childFlag[] = "--moltra-child";

// A function-local static, so registration from another file's initialiser works whatever the
// initialisation order.
QHash<QString, ChildBody>& bodies() {
    static QHash<QString, ChildBody> registered;
    return registered;
}

} // namespace

bool registerChild(const QString& name, ChildBody body) {
    bodies().insert(name, std::move(body));
    return true;
}

std::optional<int> runChildIfAsked(int argc, char** argv) {
    if (argc < 3 || qstrcmp(argv[1], childFlag) != 0)
        return std::nullopt;
    const ChildBody body = bodies().value(QString::fromLocal8Bit(argv[2]));
    // An unregistered name yields an empty function.
    if (!body)
        return 127;
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return body(arguments);
}

std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& arguments,
                                     const QStringList& environment) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Applied last, so a caller's ASAN_OPTIONS wins. Only the first "=" splits: "A=b=c" sets A to
    // "b=c".
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process->setProcessEnvironment(variables);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(),
                   QStringList{QString::fromLatin1(childFlag), name} + arguments);
    if (!process->waitForStarted())
        return nullptr;
    return process;
}

ChildRun runChild(const QString& name, const QStringList& arguments, int timeoutMilliseconds,
                  const QStringList& environment) {
    ChildRun run;
    const std::unique_ptr<QProcess> started = startChild(name, arguments, environment);
    if (!started)
        return run;
    QProcess& process = *started;
    run.finished = process.waitForFinished(timeoutMilliseconds);
    if (!run.finished) {
        process.kill();
        // Reaps the killed child before its remaining output is read.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = process.readAllStandardOutput();
    return run;
}

// Process 1234567 gets user 2000234567.
uid_t childUser() { return uid_t(2'000'000'000 + ::getpid() % 1'000'000); }

int limitThreadsAsOwnUser(rlim_t threads) {
    const uid_t user = childUser();
    // Groups go first: once root is given up, they could no longer be changed.
    if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
        return 2;
    const rlimit limit{threads, threads};
    return ::setrlimit(RLIMIT_NPROC, &limit) == 0 ? 0 : 3;
}

rlim_t currentThreadCount() {
    return rlim_t(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace moltra::test_support
