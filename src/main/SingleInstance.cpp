#include "main/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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
    // Qt invents a runtime folder when the variable is missing; we would rather choose our own.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString folder = runtime.isEmpty() ? QString() : QString::fromLocal8Bit(runtime);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        folder = privateFolder(QDir::tempPath());
    }
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/voxmere.sock");
}

QString SingleInstance::privateFolder(const QString& base)
{
    const QString path = base + QStringLiteral("/voxmere-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info {};
    // lstat: a link planted at the path is not our folder, wherever it points.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0777) != 0700) {
        return {};
    }
    return path;
}

SingleInstance::Role SingleInstance::fail(const QString& why)
{
    m_failure = QStringLiteral("声笺输入法未启动：") + why;
    return Role::Failed;
}

SingleInstance::Role SingleInstance::claim()
{
    if (m_socketPath.isEmpty()) {
        return fail(
            QStringLiteral("找不到只属于当前用户的运行目录（XDG_RUNTIME_DIR 未设置，临时目录中的同名目录不安全）。"));
    }
    if (notifyRunningInstance()) {
        return Role::Secondary;
    }
    // Two starts at the same moment: the lock makes "nobody listens, so I listen" one step.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(m_lockTimeoutMs)) {
        return fail(QStringLiteral("无法获得实例锁 ") + m_socketPath +
                    QStringLiteral(".lock，可能已有一个声笺输入法在运行。"));
    }
    if (notifyRunningInstance()) {
        return Role::Secondary;
    }
    // Nobody answered: a socket left over from a crash is removed before listening.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath)) {
        return fail(QStringLiteral("无法在 ") + m_socketPath + QStringLiteral(" 上监听：") + m_server.errorString());
    }
    return Role::Primary;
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
