#include "SubstituteServer.h"

#include "Exchange.h"
#include "WireFormat.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QWebSocket>

namespace {

constexpr qsizetype maxRequestHead = 16384;

// An id in the form the service's X-Tt-Logid takes: a UTC time stamp and 20 hexadecimal digits.
QString newLogID()
{
    QString id = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int i = 0; i < 20; ++i) {
        id += QString::number(QRandomGenerator::global()->bounded(16), 16).toUpper();
    }
    return id;
}

// One client's TLS connection. The service names every connection in its upgrade answer
// (X-Tt-Logid); QWebSocketServer writes that answer itself, so the line is added to the answer's
// head on its way out, whoever writes it.
class LoggedSslSocket : public QSslSocket {
public:
    LoggedSslSocket(QString logID, QObject* parent)
        : QSslSocket(parent)
        , m_logID(std::move(logID))
    {
    }
    const QString& logID() const { return m_logID; }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (m_headWritten) {
            return QSslSocket::writeData(data, length);
        }
        m_head.append(data, length);
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            return length; // the rest of the head is still to come
        }
        m_head.insert(end + 2, "X-Tt-Logid: " + m_logID.toLatin1() + "\r\n");
        m_headWritten = true;
        const QByteArray out = std::exchange(m_head, {});
        return QSslSocket::writeData(out.constData(), out.size()) == out.size() ? length : -1;
    }

private:
    QString m_logID;
    QByteArray m_head;
    bool m_headWritten = false;
};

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
    auto* socket = new LoggedSslSocket(newLogID(), this);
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
    if (const auto* logged = dynamic_cast<const LoggedSslSocket*>(socket)) {
        m_report.line(QStringLiteral("LOGID ") + logged->logID());
    }

    if (m_script.refuseStatus != 0) {
        m_report.line(QStringLiteral("REFUSED %1").arg(m_script.refuseStatus));
        socket->write(QStringLiteral("HTTP/1.1 %1 Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                          .arg(m_script.refuseStatus)
                          .toLatin1());
        socket->disconnectFromHost();
        return;
    }
    const QByteArray resource = headers.value("x-api-resource-id");
    if (m_script.refuseUpgrade != 0 || m_script.refusedResources.contains(QString::fromUtf8(resource))) {
        refuseAsTheServiceDoes(socket, m_script.refuseUpgrade != 0 ? m_script.refuseUpgrade : 403, resource);
        return;
    }
    m_upgrades.insert(socket->peerPort(),
                      Upgrade{QString::fromUtf8(headers.value("x-api-request-id")), QString::fromUtf8(path)});
    socket->setParent(nullptr); // the WebSocket server takes it over
    m_webSockets.handleConnection(socket);
}

void SubstituteServer::refuseAsTheServiceDoes(QSslSocket* socket, int status, const QByteArray& resource)
{
    // The service answers an upgrade it will not take with a short JSON body naming why.
    QByteArray reason = "Refused";
    QByteArray body;
    switch (status) {
    case 401:
        reason = "Unauthorized";
        body = R"({"error":"invalid X-Api-Key"})";
        break;
    case 403:
        reason = "Forbidden";
        body = R"({"error":"[resource_id=)" + resource + R"(] requested resource not granted"})";
        break;
    case 429:
        reason = "Too Many Requests";
        body = R"({"header":{"code":45000292,"message":"quota exceeded for types: concurrency"}})";
        break;
    case 503:
        reason = "Service Unavailable";
        body = R"({"code":55000000,"message":"service unavailable"})";
        break;
    default:
        body = R"({"error":"refused"})";
        break;
    }
    bool slow = false;
    if (m_script.refusalBody == QLatin1String("garbage")) {
        body = QByteArrayLiteral("\x1b[31m<html>\x00\xff not json");
    } else if (m_script.refusalBody == QLatin1String("huge")) {
        body = R"({"error":")" + QByteArray(256 * 1024, 'x') + R"("})";
    } else if (m_script.refusalBody == QLatin1String("slow")) {
        slow = true;
    } else if (!m_script.refusalBody.isEmpty()) {
        body = m_script.refusalBody.toUtf8();
    }
    m_report.line(QStringLiteral("REFUSED %1").arg(status));
    // The socket adds the X-Tt-Logid line to the head.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n");
    if (slow) {
        return; // the body never comes; the client must not wait for it
    }
    socket->write(body);
    socket->disconnectFromHost();
}

void SubstituteServer::checkHeaders(const QHash<QByteArray, QByteArray>& headers, const QByteArray& path)
{
    // Either kind of credentials, never both; they are checked but never printed.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto expect = [this, &environment](const QByteArray& value, const char* header, const char* variable) {
        const QString expected = environment.value(QString::fromLatin1(variable));
        if (!expected.isEmpty() && value != expected.toUtf8()) {
            m_report.violation(QStringLiteral("%1 is not the expected value").arg(QLatin1String(header)));
        }
    };
    const QByteArray key = headers.value("x-api-key");
    const QByteArray appID = headers.value("x-api-app-key");
    const QByteArray accessToken = headers.value("x-api-access-key");
    QString auth = QStringLiteral("none");
    if (!key.isEmpty() && (!appID.isEmpty() || !accessToken.isEmpty())) {
        m_report.violation(QStringLiteral("both kinds of credentials: X-Api-Key and X-Api-App-Key/X-Api-Access-Key"));
    } else if (!key.isEmpty()) {
        auth = QStringLiteral("api-key");
        expect(key, "X-Api-Key", "ASR_SUBSTITUTE_KEY");
    } else if (!appID.isEmpty() && !accessToken.isEmpty()) {
        auth = QStringLiteral("app-key");
        expect(appID, "X-Api-App-Key", "ASR_SUBSTITUTE_APP_ID");
        expect(accessToken, "X-Api-Access-Key", "ASR_SUBSTITUTE_ACCESS_TOKEN");
    } else {
        m_report.violation(QStringLiteral(
            "X-Api-Key is missing or empty, and X-Api-App-Key with X-Api-Access-Key is not there either"));
    }
    const QByteArray resource = headers.value("x-api-resource-id");
    if (resource.isEmpty()) {
        m_report.violation(QStringLiteral("X-Api-Resource-Id is missing or empty"));
    }
    // The service takes a request id in either case, and no X-Api-Sequence or X-Api-Connect-Id;
    // what it does not take is refused here.
    const QString requestID = QString::fromUtf8(headers.value("x-api-request-id"));
    if (!WireFormat::isUuid(requestID)) {
        m_report.violation(QStringLiteral("X-Api-Request-Id \"%1\" is not a UUID").arg(requestID));
    } else if (!WireFormat::isCanonicalUuid(requestID)) {
        m_report.line(QStringLiteral("REQUEST-ID lower-case"));
    }
    if (headers.contains("x-api-sequence") && headers.value("x-api-sequence") != "-1") {
        m_report.violation(QStringLiteral("X-Api-Sequence is not -1"));
    }
    m_report.line(QStringLiteral("CONNECTION path=%1 resource=%2 auth=%3")
                      .arg(QString::fromUtf8(path), QString::fromUtf8(resource), auth));
}

void SubstituteServer::webSocketArrived()
{
    while (QWebSocket* socket = m_webSockets.nextPendingConnection()) {
        const Upgrade upgrade = m_upgrades.take(socket->peerPort());
        new Exchange(socket, m_script, m_report, upgrade.requestID, upgrade.path, this);
    }
}
