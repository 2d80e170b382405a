#pragma once

#include "control/ControlProtocol.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <chrono>
#include <sys/types.h>

class ControlCommands;

// The control commands on the session bus: name local.tarvek.Voxmere, object
// /local/tarvek/Voxmere, interface local.tarvek.Voxmere1. The session bus belongs to one user
// already; each call's sender is still checked and a caller of another uid is refused.
class ControlBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.tarvek.Voxmere1")
    Q_PROPERTY(QString State READ state NOTIFY StateChanged)

public:
    static constexpr const char* serviceName = "local.tarvek.Voxmere";
    static constexpr const char* objectPath = "/local/tarvek/Voxmere";
    static constexpr const char* interfaceName = "local.tarvek.Voxmere1";

    // The commands outlive the service.
    explicit ControlBusService(ControlCommands& commands, QObject* parent = nullptr);
    ~ControlBusService() override;

    // Exports the object and takes the name; an empty answer on success, else why not.
    QString registerOn(const QDBusConnection& connection);
    void unregister();

    // The uid a caller must have; this user unless a test says otherwise.
    void setAllowedUid(uid_t uid) { m_allowedUid = uid; }
    // How long the bus gets to name a caller's uid; a caller it does not name in time is refused.
    void setCallerCheckTimeout(std::chrono::milliseconds timeout) { m_callerCheckTimeout = timeout; }
    static constexpr std::chrono::milliseconds defaultCallerCheckTimeout{2000};

    QString state() const;

public Q_SLOTS:
    void Toggle();
    void Press();
    void Release();
    void Cancel();
    void PasteLast();

Q_SIGNALS:
    void StateChanged(const QString& state);

private:
    // Runs the command for a caller of the allowed uid, replying once the bus has said who calls.
    void runCommand(ControlCommand command);
    static QDBusMessage replyTo(const QDBusMessage& call, const QByteArray& refusal);
    void announceState(const QString& state);

    ControlCommands& m_commands;
    QDBusConnection m_connection;
    bool m_registered = false;
    uid_t m_allowedUid;
    std::chrono::milliseconds m_callerCheckTimeout = defaultCallerCheckTimeout;
};
