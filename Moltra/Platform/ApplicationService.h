#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

namespace moltra {

// One running Moltra per user session. The first process owns the application id on the session
// bus and serves the desktop's org.freedesktop.Application interface there (what a launcher or a
// file manager's "Open With" calls); a later launch hands its files to that process and ends.
// Without a session bus every process runs on its own.
//
// Callers take nothing from a call but local files: Open's file: URLs (no host, or "localhost")
// reach the handler, every other URL is dropped, and ActivateAction knows no action. GUI thread
// only; calls are served by the event loop.
class ApplicationService {
public:
    // Files from Open (never empty), or none from Activate: the window comes to the front either way.
    using Handler = std::function<void(const QList<QUrl>& files)>;

    enum class Start {
        serving,    // this process owns the id and serves calls
        handedOver, // another process owns it and took the files (or was activated): end this one
        alone,      // no bus, or the owner did not answer: run on its own, serving nothing
    };

    // `busAddress` names a bus to use instead of the session bus (tests run a private one).
    explicit ApplicationService(QString applicationID, QString busAddress = {});
    ~ApplicationService();
    ApplicationService(const ApplicationService&) = delete;
    ApplicationService& operator=(const ApplicationService&) = delete;

    // Claims the id, serving calls through `handler` from then on; when another process owns it,
    // calls its Open with `files` (its Activate without files) and answers handedOver.
    Start start(const QList<QUrl>& files, Handler handler);

    // The object path the desktop derives from an id: "org.moltra.Moltra" serves at
    // "/org/moltra/Moltra" ("-" becomes "_").
    static QString objectPath(const QString& applicationID);
    // The local files among URIs a caller sent: file: URLs without a host (or "localhost").
    static QList<QUrl> localFiles(const QStringList& uris);
    // The files named on a command line (without the program and without what Qt took): absolute
    // paths, paths relative to `workingDirectory`, and file: URLs, in order, each as a file URL
    // that keeps bytes that are not UTF-8. Everything else (other URLs, options) is ignored.
    static QList<QUrl> filesFromArguments(const QList<QByteArray>& arguments, const QString& workingDirectory);

private:
    class Private;
    std::unique_ptr<Private> d_;
};

} // namespace moltra
