#include "SubstituteServer.h"

#include "Exchange.h"
#include "WireFormat.h"

#include <QProcessEnvironment>
#include <QSslSocket>
#include <QWebSocket>

namespace {

constexpr qsizetype maxRequestHead = 16384;

} // namespace

SubstituteServer::SubstituteServer(Script script, QSslConfiguration tls, Report& report, QObject* parent)
    : QTcpServer(parent)
    , m_script(std::move(script))
    , m_tls(std::move(tls))
    , m_report(report)
    , m_webSockets(QStringLiteral("asr-substitute"), QWebSocketServer::NonSecureMode)
{
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &SubstituteServer::webSocketArrived);
}

void SubstituteServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { upgradeRequestArrived(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        m_report.line(QStringLiteral("TLS-ERROR ") + errors.value(0).errorString());
    });
    socket->startServerEncryption();
}

void SubstituteServer::upgradeRequestArrived(QSslSocket* socket)
{
    // Peek only: the WebSocket server reads the same request again.
    const QByteArray head = socket->peek(maxRequestHead);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() >= maxRequestHead) {
            m_report.violation(QStringLiteral("upgrade request head larger than %1 bytes").arg(maxRequestHead));
            socket->abort();
        }
        return;
    }
    socket->disconnect(this);

    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray path = requestLine.value(1);
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    checkHeaders(headers, path);

    if (m_script.refuseStatus != 0) {
        m_report.line(QStringLiteral("REFUSED %1").arg(m_script.refuseStatus));
        socket->write(QStringLiteral("HTTP/1.1 %1 Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                          .arg(m_script.refuseStatus)
                          .toLatin1());
        socket->disconnectFromHost();
        return;
    }
    m_requestIDs.insert(socket->peerPort(), QString::fromUtf8(headers.value("x-api-request-id")));
    socket->setParent(nullptr); // the WebSocket server takes it over
    m_webSockets.handleConnection(socket);
}

void SubstituteServer::checkHeaders(const QHash<QByteArray, QByteArray>& headers, const QByteArray& path)
{
    // The key is checked but never printed.
    const QByteArray key = headers.value("x-api-key");
    const QString expectedKey = QProcessEnvironment::systemEnvironment().value(QStringLiteral("ASR_SUBSTITUTE_KEY"));
    if (key.isEmpty()) {
        m_report.violation(QStringLiteral("X-Api-Key is missing or empty"));
    } else if (!expectedKey.isEmpty() && key != expectedKey.toUtf8()) {
        m_report.violation(QStringLiteral("X-Api-Key is not the expected key"));
    }
    const QByteArray resource = headers.value("x-api-resource-id");
    if (resource.isEmpty()) {
        m_report.violation(QStringLiteral("X-Api-Resource-Id is missing or empty"));
    }
    const QString requestID = QString::fromUtf8(headers.value("x-api-request-id"));
    if (!WireFormat::isCanonicalUuid(requestID)) {
        m_report.violation(QStringLiteral("X-Api-Request-Id \"%1\" is not an upper-case UUID").arg(requestID));
    }
    if (headers.value("x-api-sequence") != "-1") {
        m_report.violation(QStringLiteral("X-Api-Sequence is not -1"));
    }
    m_report.line(
        QStringLiteral("CONNECTION path=%1 resource=%2").arg(QString::fromUtf8(path), QString::fromUtf8(resource)));
}

void SubstituteServer::webSocketArrived()
{
    while (QWebSocket* socket = m_webSockets.nextPendingConnection()) {
        const QString requestID = m_requestIDs.take(socket->peerPort());
        new Exchange(socket, m_script, m_report, requestID, this);
    }
}
