#include "control/ControlBusService.h"

#include "control/ControlCommands.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

void ControlBusService::runCommand(ControlCommand command)
{
    if (!calledFromDBus()) {
        m_commands.run(command);
        return;
    }
    // The caller's uid comes from the bus; the reply waits for it, the GUI thread does not.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    ask << call.service();
    QDBusConnection bus = connection();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, int(m_callerCheckTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, bus, call, command](QDBusPendingCallWatcher*) mutable {
                watcher->deleteLater();
                const QDBusMessage uid = watcher->reply();
                const bool allowed = uid.type() == QDBusMessage::ReplyMessage && uid.arguments().size() == 1 &&
                                     uid.arguments().at(0).metaType() == QMetaType::fromType<uint>() &&
                                     uid.arguments().at(0).toUInt() == m_allowedUid;
                if (!allowed) {
                    // Also when the bus did not say in time: a caller that cannot be told apart is refused.
                    bus.send(call.createErrorReply(QDBusError::AccessDenied,
                                                   QStringLiteral("Voxmere accepts commands only from its own user.")));
                    return;
                }
                m_commands.runWhenDone(
                    command, [bus, call](const QByteArray& refusal) mutable { bus.send(replyTo(call, refusal)); });
            });
}

QDBusMessage ControlBusService::replyTo(const QDBusMessage& call, const QByteArray& refusal)
{
    if (refusal.isEmpty()) {
        return call.createReply();
    }
    if (refusal == "unavailable") {
        return call.createErrorReply(QStringLiteral("local.tarvek.Voxmere1.Error.Unavailable"),
                                     QStringLiteral("This command is not available in this build."));
    }
    // The same word the socket answers with, so a caller can tell the reasons apart.
    return call.createErrorReply(QStringLiteral("local.tarvek.Voxmere1.Error.Refused"), QString::fromLatin1(refusal));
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
