#pragma once

#include "portal/PortalRequest.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class QDBusMessage;

// One session of a portal interface (GlobalShortcuts, RemoteDesktop): CreateSession, the requests
// made about it, the desktop closing it, and closing it ourselves. One request at a time; every
// exchange is asynchronous with the deadlines given.
class PortalSession final : public QObject {
    Q_OBJECT

public:
    // How asking for a session ended.
    struct Opened {
        enum class Kind { Open, Refused, Failed, NoHandle };
        Kind kind = Kind::Failed;
        // Why not, as words for the log: "session refused", the portal's error ("session not
        // created" when it gave none), "no usable session handle in the answer".
        QString why;
        // Everything CreateSession's answer carried besides the handle (KDE's bound shortcuts, say).
        QVariantMap results;
    };

    PortalSession(QDBusConnection bus, QString interface, Portal::Deadlines deadlines, QObject* parent = nullptr);
    // Closes the session.
    ~PortalSession() override;

    // Asks for a session in place of anything before; done runs once with the outcome. An open
    // session is watched for the desktop closing it. options go with CreateSession; token names the
    // session (a fresh one when empty), which some desktops keep permissions and bindings under.
    void open(std::function<void(const Opened& opened)> done, QVariantMap options = {}, QString token = {});
    // Calls method about the open session: the session handle, then arguments, then options. done
    // runs once, unless close() comes first.
    void request(const QString& method, const QVariantList& arguments, const QVariantMap& options,
                 PortalRequest::Done done);
    // Ends a request under way without its outcome and asks the portal to close the session.
    void close();
    bool isOpen() const { return !m_handle.isEmpty(); }
    QString handle() const { return m_handle; }

Q_SIGNALS:
    // The desktop closed the session; the request under way went with it, without its outcome.
    void closedByDesktop();

private Q_SLOTS:
    void onClosed(const QDBusMessage& message);

private:
    void call(const QString& method, const QVariantList& arguments, const QVariantMap& options,
              PortalRequest::Done done);
    void cancelRequest();
    void watch(bool watching);

    QDBusConnection m_bus;
    const QString m_interface;
    const Portal::Deadlines m_deadlines;
    QString m_handle;
    QPointer<PortalRequest> m_request;
};
