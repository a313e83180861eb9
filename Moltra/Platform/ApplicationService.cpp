/*
 * Makes one process the owner of an application id on the bus and lets later launches pass their
 * files to it. start() exports an object, claims the name and, when another process holds it,
 * withdraws the object and makes a blocking call to that owner. On the owner's side the event loop
 * delivers such calls to the exported object, which checks them and runs the handler. Private
 * holds the connection and the object, and gives the name up when the service is destroyed. URIs
 * from Open calls and from the command line both pass through localFiles(), so one set of rules
 * decides what counts as a local file.
 */
#include "Moltra/Platform/ApplicationService.h"

#include "Moltra/Platform/FileNames.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <cctype>

namespace moltra {
namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");
// A running instance answers at once (the window never waits on a file); one that does not within
// this long is taken for stuck, and the new launch runs on its own.
constexpr int handOverTimeoutMilliseconds = 10000;

// Serves the interface by hand rather than through an adaptor: three methods, with their
// signatures checked, and nothing generated.
class ApplicationObject : public QDBusVirtualObject {
public:
    explicit ApplicationObject(ApplicationService::Handler handler) : handler_(std::move(handler)) {}

    // Only describes the interface to callers that ask. handleMessage() does its own signature
    // checks, so a changed method must be changed in both.
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Application\">"
            "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
            "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
            "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
            "</interface>");
    }

    // True means a reply was sent here, an error reply included; false leaves it to Qt to answer
    // with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // D-Bus lets a caller leave the interface out, so an empty one is accepted and the member
        // name alone decides.
        if (!message.interface().isEmpty() && message.interface() != interfaceName)
            return false;
        const QString member = message.member();
        const QString signature = message.signature();
        if (member == QLatin1String("Activate")) {
            if (signature != QLatin1String("a{sv}"))
                return invalidArguments(message, connection);
            handler_({});
        } else if (member == QLatin1String("Open")) {
            if (signature != QLatin1String("asa{sv}"))
                return invalidArguments(message, connection);
            // If no URI passes the filter, the handler is not run, because an empty list would
            // mean Activate to it; the caller still gets a normal reply.
            const QList<QUrl> files = ApplicationService::localFiles(message.arguments().value(0).toStringList());
            if (!files.isEmpty())
                handler_(files);
        } else if (member == QLatin1String("ActivateAction")) {
            connection.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("No such action")));
            return true;
        } else {
            return false;
        }
        // Sent after the handler returns, so a slow handler uses up the time handOver() allows in
        // the calling process.
        connection.send(message.createReply());
        return true;
    }

private:
    static bool invalidArguments(const QDBusMessage& message, const QDBusConnection& connection) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Unexpected arguments")));
        return true;
    }

    ApplicationService::Handler handler_;
};

// With an empty address `ownName` stays empty, which later tells ~Private() that the shared
// session connection is not its own to close. The counter gives each private connection its own
// name, since connectToBus() returns the existing connection for a name already in use.
QDBusConnection connectionFor(const QString& busAddress, QString& ownName) {
    if (busAddress.isEmpty())
        return QDBusConnection::sessionBus();
    static QAtomicInt counter;
    ownName = QStringLiteral("moltra-application-service-%1").arg(counter.fetchAndAddRelaxed(1));
    return QDBusConnection::connectToBus(busAddress, ownName);
}

// Needs a letter first and only scheme characters before the first colon: "file:/a" passes, while
// "dir/a:b" fails at the slash and "1:2" at the digit.
bool hasScheme(const QByteArray& argument) {
    const qsizetype colon = argument.indexOf(':');
    if (colon < 1 || !std::isalpha(static_cast<unsigned char>(argument[0])))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        // Unsigned, because std::isalnum() is undefined for the negative values that bytes above
        // 127 may have as char.
        const unsigned char c = argument[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

class ApplicationService::Private {
public:
    Private(QString id, const QString& busAddress)
        : applicationID(std::move(id)), connection(connectionFor(busAddress, ownConnectionName)) {}

    // Undoes start() in reverse: the name goes before the object, so nobody finds the name owned
    // with no object behind it. The object is unregistered while it still exists.
    ~Private() {
        if (registered) {
            connection.unregisterService(applicationID);
            connection.unregisterObject(ApplicationService::objectPath(applicationID));
        }
        if (!ownConnectionName.isEmpty())
            QDBusConnection::disconnectFromBus(ownConnectionName);
    }

    // Blocks until the owner replies or the timeout ends. An error reply and a timeout both give
    // false, which start() turns into `alone`.
    bool handOver(const QList<QUrl>& files) const {
        const QString path = ApplicationService::objectPath(applicationID);
        QDBusMessage call = QDBusMessage::createMethodCall(
            applicationID, path, interfaceName, files.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
        if (!files.isEmpty()) {
            QStringList uris;
            for (const QUrl& file : files)
                uris.append(QString::fromLatin1(file.toEncoded()));
            call << uris;
        }
        // Completes the signature handleMessage() expects: "a{sv}" for Activate, "asa{sv}" for
        // Open.
        call << QVariantMap();
        const QDBusMessage reply = connection.call(call, QDBus::Block, handOverTimeoutMilliseconds);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QString applicationID;
    // Must stay declared before `connection`: members are initialised in this order, and
    // connectionFor() writes this string while `connection` is being initialised.
    QString ownConnectionName;
    QDBusConnection connection;
    // The connection does not own the registered object, so it must be unregistered before this
    // pointer is reset.
    std::unique_ptr<ApplicationObject> object;
    bool registered = false;
};

ApplicationService::ApplicationService(QString applicationID, QString busAddress)
    : d_(std::make_unique<Private>(std::move(applicationID), busAddress)) {}

ApplicationService::~ApplicationService() = default;

ApplicationService::Start ApplicationService::start(const QList<QUrl>& files, Handler handler) {
    QDBusConnectionInterface* bus = d_->connection.isConnected() ? d_->connection.interface() : nullptr;
    if (!bus)
        return Start::alone;
    // The object is there before the name, so whoever sees us own the name finds it.
    const QString path = objectPath(d_->applicationID);
    d_->object = std::make_unique<ApplicationObject>(std::move(handler));
    if (!d_->connection.registerVirtualObject(path, d_->object.get())) {
        d_->object.reset();
        return Start::alone;
    }
    // Without queueing, a taken name is refused at once instead of being granted later, when this
    // process may have handed over; without replacement, no later launch can take the name from
    // this one.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = bus->registerService(
        d_->applicationID, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
        d_->registered = true;
        return Start::serving;
    }
    d_->connection.unregisterObject(path);
    d_->object.reset();
    // An invalid reply means the claim itself failed, so there is no known owner to hand files to.
    if (!claim.isValid())
        return Start::alone;
    return d_->handOver(files) ? Start::handedOver : Start::alone;
}

QString ApplicationService::objectPath(const QString& applicationID) {
    QString path = QStringLiteral("/") + applicationID;
    path.replace(u'.', u'/');
    // Object path elements may hold only letters, digits and underscores, so "org.a-b.C" becomes
    // "/org/a_b/C".
    path.replace(u'-', u'_');
    return path;
}

QList<QUrl> ApplicationService::localFiles(const QStringList& uris) {
    QList<QUrl> files;
    for (const QString& uri : uris) {
        QUrl url(uri, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("file") || url.path().isEmpty())
            continue;
        // Cleared before the host test below, so both spellings of a local file give the same URL
        // and any other host is dropped.
        if (url.host() == QLatin1String("localhost"))
            url.setHost(QString());
        // A raw "#" or "?" cuts the path short: "a#1.png" would parse as path "a" and name a
        // different file. Such characters must arrive percent-encoded.
        if (!url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.path().startsWith(u'/'))
            continue;
        files.append(url);
    }
    return files;
}

QList<QUrl> ApplicationService::filesFromArguments(const QList<QByteArray>& arguments,
                                                   const QString& workingDirectory) {
    QStringList uris;
    for (const QByteArray& argument : arguments) {
        // A file whose name starts with "-" can still be given as "./-x", which reaches the
        // relative branch.
        if (argument.isEmpty() || argument.startsWith('-'))
            continue;
        if (argument.startsWith('/')) {
            uris.append(QString::fromLatin1(FileNames::fileURL(FileNames::fromNativePath(argument)).toEncoded()));
        } else if (hasScheme(argument)) {
            // The tolerant parse encodes what the strict one in localFiles() would refuse, such as
            // a literal space, which becomes "%20".
            uris.append(QString::fromLatin1(QUrl::fromEncoded(argument).toEncoded()));
        } else {
            QString directory = workingDirectory;
            if (!directory.endsWith(u'/'))
                directory.append(u'/');
            const QString path = directory + FileNames::fromNativePath(argument);
            uris.append(QString::fromLatin1(FileNames::fileURL(path).toEncoded()));
        }
    }
    return localFiles(uris);
}

} // namespace moltra
