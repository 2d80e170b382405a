#include "main/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

constexpr int connectTimeoutMs = 1000;
const QByteArray activateMessage = QByteArrayLiteral("activate\n");

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (client->readAll().contains(activateMessage.trimmed())) {
                    Q_EMIT activationRequested();
                }
                client->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::defaultSocketPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath();
    }
    return runtime + QStringLiteral("/voxmere.sock");
}

SingleInstance::Role SingleInstance::claim()
{
    if (notifyRunningInstance()) {
        return Role::Secondary;
    }
    // Two starts at the same moment: the lock makes "nobody listens, so I listen" one step.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(5000)) {
        return Role::Failed;
    }
    if (notifyRunningInstance()) {
        return Role::Secondary;
    }
    // Nobody answered: a socket left over from a crash is removed before listening.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(m_socketPath) ? Role::Primary : Role::Failed;
}

bool SingleInstance::notifyRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        return false;
    }
    socket.write(activateMessage);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.waitForDisconnected(connectTimeoutMs);
    return true;
}
