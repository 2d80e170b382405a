#include "main/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;

// The uid of the process at the other end of a local socket; nothing when the kernel cannot say.
std::optional<uid_t> peerUid(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool peerIsThisUser(const QLocalSocket& socket)
{
    const std::optional<uid_t> uid = peerUid(socket.socketDescriptor());
    return uid && *uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            serve(peer);
        }
    });
}

void SingleInstance::serve(QLocalSocket* peer)
{
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (m_peers >= maxPeers) {
        // A flood of idle connections must not use up our descriptors.
        peer->abort();
        peer->deleteLater();
        return;
    }
    ++m_peers;
    connect(peer, &QObject::destroyed, this, [this] { --m_peers; });
    // Qt would otherwise buffer whatever a peer pours in before we look at it.
    peer->setReadBufferSize(ControlProtocol::maxRequestBytes);
    // One deadline for the whole exchange: a peer that sends nothing, or never reads its answer,
    // is cut off.
    QTimer::singleShot(m_requestDeadlineMs, peer, [peer] { peer->abort(); });

    // The folder is private to this user already; the peer's credentials are checked as well.
    if (!peerIsThisUser(*peer)) {
        peer->write(ControlProtocol::errorAnswer(QByteArrayLiteral("forbidden")));
        peer->disconnectFromServer();
        return;
    }

    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer, received, answered] {
        if (*answered) {
            peer->readAll(); // anything after the one request line is ignored
            return;
        }
        received->append(peer->read(ControlProtocol::maxRequestBytes - received->size()));
        const qsizetype end = received->indexOf('\n');
        if (end < 0 && received->size() < ControlProtocol::maxRequestBytes) {
            return; // the rest of the line is still on its way
        }
        *answered = true;
        peer->readAll();
        // The answer may come after this slot: the deadline above still cuts the peer off.
        const AnswerLine reply = [peer = QPointer<QLocalSocket>(peer)](const QByteArray& answer) {
            if (peer && peer->state() == QLocalSocket::ConnectedState) {
                peer->write(answer);
                peer->disconnectFromServer();
            }
        };
        if (end < 0) {
            reply(ControlProtocol::errorAnswer(QByteArrayLiteral("too-long")));
            return;
        }
        answerLine(received->left(end), reply);
    });
}

void SingleInstance::answerLine(const QByteArray& line, const AnswerLine& reply)
{
    const std::optional<ControlCommand> command = ControlProtocol::fromWord(line);
    if (!command) {
        reply(ControlProtocol::errorAnswer(QByteArrayLiteral("unknown-command")));
        return;
    }
    if (*command == ControlCommand::Activate) {
        Q_EMIT activationRequested();
        reply(ControlProtocol::okAnswer());
        return;
    }
    if (m_deferredHandler) {
        m_deferredHandler(*command, reply);
        return;
    }
    if (!m_handler) {
        reply(ControlProtocol::errorAnswer(QByteArrayLiteral("starting")));
        return;
    }
    reply(m_handler(*command));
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
    // Whoever listens counts as running, even when it does not answer (an older Voxmere closes
    // without a word): a second monitor must never start beside it.
    return send(m_socketPath, ControlCommand::Activate).kind != Reply::Kind::NotRunning;
}

SingleInstance::Reply SingleInstance::send(const QString& socketPath, ControlCommand command, int timeoutMs)
{
    Reply reply;
    if (socketPath.isEmpty()) {
        return reply;
    }
    QLocalSocket socket;
    socket.setReadBufferSize(ControlProtocol::maxAnswerBytes);
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(std::min(timeoutMs, connectTimeoutMs))) {
        return reply;
    }
    reply.kind = Reply::Kind::NoAnswer;
    // A listener of another user cannot be ours, whatever it answers.
    if (!peerIsThisUser(socket)) {
        return reply;
    }
    socket.write(ControlProtocol::requestLine(command));
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray received;
    while (!received.contains('\n') && received.size() < ControlProtocol::maxAnswerBytes) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            break;
        }
        received.append(socket.read(ControlProtocol::maxAnswerBytes - received.size()));
    }
    socket.abort();
    const qsizetype end = received.indexOf('\n');
    if (end < 0) {
        return reply;
    }
    if (const std::optional<ControlProtocol::Answer> answer = ControlProtocol::parseAnswer(received.left(end))) {
        reply.kind = Reply::Kind::Answered;
        reply.answer = *answer;
    }
    return reply;
}
