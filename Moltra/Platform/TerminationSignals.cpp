/*
 * Turns a termination signal into an ordinary quit through a pipe: the handler writes one byte,
 * and a notifier on the read end wakes the event loop, which drains the pipe and calls quit().
 * Handler and loop share the pipe's descriptors and the flag.
 */
#include "Moltra/Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace moltra {
namespace {

int wakeFds[2] = {-1, -1};
volatile std::sig_atomic_t asked = 0;

constexpr int endingSignals[] = {SIGTERM, SIGINT};

void onEndingSignal(int signal) {
    if (asked) {
        // Asked again while the loop has not ended: end as the signal would.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        // The signal is blocked while its own handler runs, so the raised one takes effect on
        // return.
        return;
    }
    asked = 1;
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

void TerminationSignals::quitOnTermination() {
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    // Installed last, so that the pipe and notifier exist before a handler runs.
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endingSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace moltra
