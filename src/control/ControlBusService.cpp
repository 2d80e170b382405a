#include "control/ControlBusService.h"

#include "control/ControlCommands.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#include <unistd.h>

ControlBusService::ControlBusService(ControlCommands& commands, QObject* parent)
    : QObject(parent)
    , m_commands(commands)
    , m_connection(QStringLiteral("voxmere-control-unconnected"))
    , m_allowedUid(::getuid())
{
    connect(&m_commands, &ControlCommands::stateChanged, this, &ControlBusService::announceState);
}

ControlBusService::~ControlBusService()
{
    unregister();
}

QString ControlBusService::registerOn(const QDBusConnection& connection)
{
    unregister();
    if (!connection.isConnected()) {
        return QStringLiteral("no session bus: ") + connection.lastError().message();
    }
    m_connection = connection;
    if (!m_connection.registerObject(QString::fromLatin1(objectPath), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                         QDBusConnection::ExportAllProperties)) {
        return QStringLiteral("object path taken: ") + m_connection.lastError().message();
    }
    m_registered = true;
    if (!m_connection.registerService(QString::fromLatin1(serviceName))) {
        const QString why = m_connection.lastError().message();
        unregister();
        return QStringLiteral("bus name taken: ") + why;
    }
    return {};
}

void ControlBusService::unregister()
{
    if (!m_registered) {
        return;
    }
    m_registered = false;
    m_connection.unregisterService(QString::fromLatin1(serviceName));
    m_connection.unregisterObject(QString::fromLatin1(objectPath));
}

QString ControlBusService::state() const
{
    return m_commands.state();
}

bool ControlBusService::callerAllowed()
{
    if (!calledFromDBus()) {
        return true;
    }
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == m_allowedUid) {
        return true;
    }
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Voxmere accepts commands only from its own user."));
    return false;
}

void ControlBusService::runCommand(ControlCommand command)
{
    if (!callerAllowed()) {
        return;
    }
    const QByteArray refusal = m_commands.run(command);
    if (refusal.isEmpty() || !calledFromDBus()) {
        return;
    }
    if (refusal == "unavailable") {
        sendErrorReply(QStringLiteral("local.tarvek.Voxmere1.Error.Unavailable"),
                       QStringLiteral("This command is not available in this build."));
        return;
    }
    // The same word the socket answers with, so a caller can tell the reasons apart.
    sendErrorReply(QStringLiteral("local.tarvek.Voxmere1.Error.Refused"), QString::fromLatin1(refusal));
}

void ControlBusService::Toggle()
{
    runCommand(ControlCommand::Toggle);
}

void ControlBusService::Press()
{
    runCommand(ControlCommand::Press);
}

void ControlBusService::Release()
{
    runCommand(ControlCommand::Release);
}

void ControlBusService::Cancel()
{
    runCommand(ControlCommand::Cancel);
}

void ControlBusService::PasteLast()
{
    runCommand(ControlCommand::PasteLast);
}

void ControlBusService::announceState(const QString& state)
{
    Q_EMIT StateChanged(state);
    if (!m_registered) {
        return;
    }
    // Qt does not announce exported property changes itself; clients watching the standard
    // signal (busctl, sd-bus, GLib bindings) expect it.
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(interfaceName) << QVariantMap{{QStringLiteral("State"), state}} << QStringList();
    m_connection.send(signal);
}
