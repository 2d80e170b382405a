/*
 * Turns one asynchronous portal call into a single callback. start() works out the request
 * object's path, subscribes to its Response and sends the call; onReply() corrects the path if the
 * portal chose another, and onResponse() translates the answer. These and the deadline timer all
 * end in finish(), where m_finished lets only the first one report. The helpers in Portal build
 * and check the paths and tokens this relies on.
 */
#include "portal/PortalRequest.h"

#include "app/OutsideText.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace Portal {

// The portal derives the same path from the caller's bus name and the token, so any difference
// here would mean listening where no Response is sent. Object path elements may not contain ":" or
// ".", hence the two changes to the name.
QString requestPath(const QString& uniqueName, const QString& token)
{
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString newToken()
{
    // Eight hex digits padded with zeros, so 255 becomes 000000ff; together with the prefix that
    // leaves only letters, digits and the underscore.
    return QStringLiteral("voxmere_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString objectPathFrom(const QVariant& value)
{
    QString path;
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        path = value.value<QDBusObjectPath>().path();
    } else if (value.metaType() == QMetaType::fromType<QString>()) {
        path = value.toString();
    } else {
        return {};
    }
    static const QRegularExpression valid(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
    // Each slash must be followed by at least one letter, digit or underscore: "/a/b_1" passes,
    // while "/", "/a//b" and "/a/" give an empty string, as does a value of any other type.
    if (path.size() > 1024 || !valid.match(path).hasMatch()) {
        return {};
    }
    return path;
}

void registerHostApp(QDBusConnection bus, const QString& appId)
{
    if (appId.isEmpty() || !bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
                                                       QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call.setArguments({appId, QVariantMap()});
    bus.asyncCall(call);
}

void closeSession(QDBusConnection bus, const QString& sessionHandle)
{
    if (sessionHandle.isEmpty() || !bus.isConnected()) {
        return;
    }
    bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(service), sessionHandle,
                                                 QString::fromLatin1(sessionInterface), QStringLiteral("Close")));
}

} // namespace Portal

PortalRequest::PortalRequest(QDBusConnection bus, Portal::Deadlines deadlines, Done done, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_deadlines(deadlines)
    , m_done(std::move(done))
{
    m_deadline.setSingleShot(true);
    // The one timer guards both phases: first the wait for the reply, then the wait for the
    // Response.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // The portal may still have a dialog up for it: ask it to go.
        if (!m_path.isEmpty()) {
            m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(Portal::service), m_path,
                                                           QString::fromLatin1(Portal::requestInterface),
                                                           QStringLiteral("Close")));
        }
        finish({Outcome::Kind::Failed, {}, QStringLiteral("the portal did not answer in time")});
    });
}

PortalRequest* PortalRequest::start(QDBusConnection bus, const QString& interface, const QString& method,
                                    QVariantList arguments, QVariantMap options, Portal::Deadlines deadlines, Done done,
                                    QObject* parent)
{
    auto* request = new PortalRequest(bus, deadlines, std::move(done), parent);
    // The caller must have the returned pointer before the callback runs. PortalSession stores it
    // in m_request and clears that in the callback; a direct report would run the clearing first
    // and leave the finished request stored.
    if (!bus.isConnected()) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            request,
            [request] {
                request->finish({Outcome::Kind::Failed, {}, QStringLiteral("no session bus")});
            },
            Qt::QueuedConnection);
        return request;
    }
    const QString token = Portal::newToken();
    // The same token goes into the options and into the subscribed path; the two must match.
    options.insert(QStringLiteral("handle_token"), token);
    request->subscribe(Portal::requestPath(bus.baseService(), token));

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Portal::service),
                                                       QString::fromLatin1(Portal::objectPath), interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    // The watcher is a child of the request, so it goes away with it and cannot report to a
    // deleted object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(deadlines.call.count())), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, &PortalRequest::onReply);
    // Covers the call and the Response together, 185 s with the defaults. onReply() restarts it
    // with the response time alone, so the user's 3 minutes count from the reply.
    request->m_deadline.start(deadlines.call + deadlines.response);
    return request;
}

void PortalRequest::cancel()
{
    if (m_finished) {
        return;
    }
    // Set first, so a reply or Response that arrives before the deferred deletion is ignored.
    // After finish() the flag is already set, which makes cancel() harmless from inside the
    // callback.
    m_finished = true;
    m_deadline.stop();
    unsubscribe();
    if (!m_path.isEmpty()) {
        m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(Portal::service), m_path,
                                                       QString::fromLatin1(Portal::requestInterface),
                                                       QStringLiteral("Close")));
    }
    deleteLater();
}

void PortalRequest::subscribe(const QString& path)
{
    m_path = path;
    // The bus's signal matching takes a slot signature; a QDBusMessage slot lets us check the
    // argument types ourselves instead of having mismatched signals dropped silently.
    m_bus.connect(QString::fromLatin1(Portal::service), m_path, QString::fromLatin1(Portal::requestInterface),
                  QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
}

void PortalRequest::unsubscribe()
{
    if (!m_path.isEmpty()) {
        m_bus.disconnect(QString::fromLatin1(Portal::service), m_path, QString::fromLatin1(Portal::requestInterface),
                         QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
    }
}

void PortalRequest::onReply(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    // The Response can overtake the reply to the call; the request is then over and the deadline
    // must not be started again.
    if (m_finished) {
        return;
    }
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        finish({Outcome::Kind::Failed,
                {},
                OutsideText::serviceWords(error.name() + QStringLiteral(": ") + error.message())});
        return;
    }
    const QString handle = reply.value().path();
    // unsubscribe() works on the current m_path, so it has to run before subscribe() overwrites
    // it. An empty handle keeps the predicted path.
    if (handle != m_path && !handle.isEmpty()) {
        // Portals before version 0.9 ignore handle_token and pick their own path.
        unsubscribe();
        subscribe(handle);
    }
    m_deadline.start(m_deadlines.response);
}

void PortalRequest::onResponse(const QDBusMessage& message)
{
    if (m_finished) {
        return;
    }
    const QVariantList arguments = message.arguments();
    // Exactly a uint code and a map of variants; checking this first lets the conversions below
    // rely on both arguments.
    if (message.signature() != QLatin1String("ua{sv}") || arguments.size() != 2) {
        finish({Outcome::Kind::Failed,
                {},
                QStringLiteral("malformed Response (%1)").arg(OutsideText::serviceWords(message.signature()))});
        return;
    }
    const uint code = arguments.at(0).toUInt();
    // A map inside a message usually arrives as a QDBusArgument still to be unpacked, which
    // qdbus_cast does.
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.at(1));
    switch (code) {
    case 0:
        finish({Outcome::Kind::Success, results, {}});
        break;
    case 1:
        finish({Outcome::Kind::Cancelled, results, {}});
        break;
    // Code 2 and every other value become Other, which callers may treat differently from the
    // user's refusal in code 1.
    default:
        finish({Outcome::Kind::Other, results, {}});
        break;
    }
}

void PortalRequest::finish(Outcome outcome)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_deadline.stop();
    unsubscribe();
    // Deletion waits for the event loop, so m_done and the outcome stay valid while the callback
    // runs, even if it starts another request.
    deleteLater();
    // Last: the callback may start the next request or cancel everything.
    if (m_done) {
        m_done(outcome);
    }
}
