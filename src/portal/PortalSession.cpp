/*
 * Holds one portal session and at most one request on it. open() stores the handle that
 * CreateSession returns, request() puts it in front of the arguments, and both go through call().
 * A non-empty m_handle marks the session as open; it is given up either by close(), which tells
 * the portal, or by onClosed(), which tells the listener.
 */
#include "portal/PortalSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

PortalSession::PortalSession(QDBusConnection bus, QString interface, Portal::Deadlines deadlines, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_interface(std::move(interface))
    , m_deadlines(deadlines)
{
}

PortalSession::~PortalSession()
{
    close();
}

void PortalSession::open(std::function<void(const Opened& opened)> done, QVariantMap options, QString token)
{
    // Ends any earlier session and pending request first; the callback of that request is never
    // run.
    close();
    options.insert(QStringLiteral("session_handle_token"), token.isEmpty() ? Portal::newToken() : token);
    call(QStringLiteral("CreateSession"), {}, options,
         [this, done = std::move(done)](const PortalRequest::Outcome& outcome) {
             Opened opened;
             if (outcome.kind == PortalRequest::Outcome::Kind::Cancelled) {
                 opened = {Opened::Kind::Refused, QStringLiteral("session refused"), {}};
             } else if (outcome.kind != PortalRequest::Outcome::Kind::Success) {
                 opened = {Opened::Kind::Failed,
                           outcome.error.isEmpty() ? QStringLiteral("session not created") : outcome.error,
                           {}};
             } else {
                 m_handle = Portal::objectPathFrom(outcome.results.value(QStringLiteral("session_handle")));
                 opened =
                     m_handle.isEmpty()
                         ? Opened{Opened::Kind::NoHandle, QStringLiteral("no usable session handle in the answer"), {}}
                         : Opened{Opened::Kind::Open, {}, outcome.results};
             }
             if (opened.kind == Opened::Kind::Open) {
                 // Watching starts before done() runs, because done() may already close the
                 // session again.
                 watch(true);
             }
             done(opened);
         });
}

// Needs an open session, since the handle is sent as the first argument.
void PortalSession::request(const QString& method, const QVariantList& arguments, const QVariantMap& options,
                            PortalRequest::Done done)
{
    call(method, QVariantList{QVariant::fromValue(QDBusObjectPath(m_handle))} + arguments, options, std::move(done));
}

void PortalSession::call(const QString& method, const QVariantList& arguments, const QVariantMap& options,
                         PortalRequest::Done done)
{
    // A new call replaces a pending one, which is cancelled without a report.
    cancelRequest();
    m_request = PortalRequest::start(
        m_bus, m_interface, method, arguments, options, m_deadlines,
        [this, done = std::move(done)](const PortalRequest::Outcome& outcome) {
            // Cleared before done(), which often sends the next request through call(); clearing
            // afterwards would lose track of that new request.
            m_request.clear();
            done(outcome);
        },
        this);
}

void PortalSession::close()
{
    cancelRequest();
    if (m_handle.isEmpty()) {
        return;
    }
    // Needs m_handle to find the subscription, so it comes before the clear.
    watch(false);
    Portal::closeSession(m_bus, m_handle);
    m_handle.clear();
}

void PortalSession::cancelRequest()
{
    if (m_request) {
        m_request->cancel();
    }
    m_request.clear();
}

void PortalSession::watch(bool watching)
{
    const QString service = QString::fromLatin1(Portal::service);
    const QString interface = QString::fromLatin1(Portal::sessionInterface);
    // Signal matching on the bus goes by slot signature.
    if (watching) {
        m_bus.connect(service, m_handle, interface, QStringLiteral("Closed"), this, SLOT(onClosed(QDBusMessage)));
    } else {
        m_bus.disconnect(service, m_handle, interface, QStringLiteral("Closed"), this, SLOT(onClosed(QDBusMessage)));
    }
}

void PortalSession::onClosed(const QDBusMessage&)
{
    // A Closed signal may still be delivered after close() has cleared the handle; it is then
    // ignored.
    if (m_handle.isEmpty()) {
        return;
    }
    watch(false);
    // Everything is reset before the signal, so a slot can call open() straight away without
    // sending Close for a session that has already ended.
    m_handle.clear();
    cancelRequest();
    Q_EMIT closedByDesktop();
}
