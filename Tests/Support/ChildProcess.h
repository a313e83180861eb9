#pragma once

// Test bodies that need a process of their own (a process limit, another user): a test starts its
// own executable again, which runs only the named body, after the application object exists,
// and exits with what it returns.
//
//   const bool registered = registerChild("name", [](const QStringList& arguments) { ...; return 0; });
//   const ChildRun run = runChild("name", {argument}, 60000);

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace moltra::test_support {

using ChildBody = std::function<int(const QStringList& arguments)>;

// For a namespace-scope initializer; answers true.
bool registerChild(const QString& name, ChildBody body);

// In the test main: the exit code of the body this process was started for, or nothing when it
// was started to run tests.
std::optional<int> runChildIfAsked(int argc, char** argv);

struct ChildRun {
    bool finished = false; // false: killed when the time was up
    int exitCode = -1;     // of a normal exit; -1 after a crash
    QByteArray output;     // standard output
};

// Runs the body `name` in a new process of this executable, without leak checking (it needs a
// thread of its own), and kills it after `timeoutMilliseconds`. `environment` ("NAME=value") is
// added to this process's.
ChildRun runChild(const QString& name, const QStringList& arguments, int timeoutMilliseconds,
                  const QStringList& environment = {});

// Starts the body `name` as runChild does, for a test that acts on the process while it runs (sends
// it a signal, say); null when it could not start. The process is killed when the result goes.
std::unique_ptr<QProcess> startChild(const QString& name, const QStringList& arguments,
                                     const QStringList& environment = {});

// A user of this child's own (needs root), so that a limit on the user's processes counts only
// this process's threads.
uid_t childUser();

// In a child: becomes `childUser()` and allows the process `threads` threads in all (see
// `currentThreadCount`). Answers 2 when the user cannot be changed, 3 when the limit cannot be
// set, 0 when done: a child returns a non-zero answer as its exit code.
int limitThreadsAsOwnUser(rlim_t threads);

// Threads this process runs now.
rlim_t currentThreadCount();

} // namespace moltra::test_support
