/*
 * Sends links to the desktop, or to the live Recorder that the plain global activeRecorder points
 * to.
 */
#include "Moltra/Platform/ExternalLinks.h"

#include "Moltra/Platform/ExternalLinksTesting.h"

#include <QDesktopServices>

namespace moltra {
namespace ExternalLinksTesting {

namespace {
Recorder* activeRecorder = nullptr;
} // namespace

// The friend through which open() reaches a recorder's private members; record() dereferences
// activeRecorder, so open() tests it first.
struct Access {
    static bool record(const QUrl& url) {
        activeRecorder->urls_.append(url);
        return activeRecorder->answer_;
    }
};

Recorder::Recorder(bool answer) : answer_(answer) {
    Q_ASSERT(!activeRecorder);
    activeRecorder = this;
}

Recorder::~Recorder() { activeRecorder = nullptr; }

} // namespace ExternalLinksTesting

bool ExternalLinks::open(const QUrl& url) {
    if (ExternalLinksTesting::activeRecorder)
        return ExternalLinksTesting::Access::record(url);
    return QDesktopServices::openUrl(url);
}

} // namespace moltra
