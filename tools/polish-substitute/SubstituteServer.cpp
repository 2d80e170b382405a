/*
 * Answers HTTPS requests on the loopback address with scripted replies, one request per
 * connection. Bytes gather on the socket until a full head and body are there; the request is then
 * checked, recorded and answered, and the connection is closed. A request with violations gets a
 * 400 that lists them and uses up no scripted reply, while accepted requests move a counter shared
 * by all connections through the script. Every response leaves through sendReply(), which also
 * stops further reading.
 */
#include "SubstituteServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// Anything bigger is not a polish request; refuse instead of buffering without end.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
constexpr qsizetype maxBodyBytes = 8 * 1024 * 1024;

// Name of the dynamic property that keeps the bytes received so far. Stored on the socket, they
// disappear with it and need no table of connections.
const char* buffered = "polishBuffer";

// A script may set any status, so one that is not listed still gets a word after the number in the
// status line.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Three outcomes: not complete means wait for more bytes, complete but not valid means refuse, and
// both set means the request and the lengths can be used. contentLength stays 0 when the header is
// absent.
struct ParsedHead {
    bool complete = false;
    bool valid = false;
    qsizetype headerLength = 0;
    qsizetype contentLength = 0;
    ChatRequest request;
};

// Starts from the beginning of the data on each call and keeps no state. `valid` is set only at
// the very end, so each early return after the blank line was found means a malformed head.
ParsedHead parseHead(const QByteArray& data)
{
    ParsedHead head;
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) {
        return head;
    }
    head.complete = true;
    head.headerLength = end + 4;
    // Every line of the head, the last one included, ends in CR LF.
    QList<QByteArray> lines = data.left(end + 2).split('\n');
    // The text ends in a line feed, so split() leaves an empty piece at the end: "GET /
    // HTTP/1.1\r\nA: b\r\n" gives two lines and "". Without this the empty piece would fail the CR
    // test below.
    lines.removeLast();
    // trimmed() takes off the CR. Exactly three parts are wanted, so a doubled space, which yields
    // an empty fourth part, makes the head malformed.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3) {
        return head;
    }
    head.request.method = requestLine.at(0);
    head.request.target = requestLine.at(1);
    head.request.version = requestLine.at(2);
    bool lengthValid = true;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (!line.endsWith('\r')) {
            return head; // a bare line feed inside the head: header injection or a broken client
        }
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Below 0 there is no colon, and at 0 there is no name before it.
        if (colon <= 0) {
            return head;
        }
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        head.request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            head.contentLength = value.toLongLong(&lengthValid);
        }
    }
    // A length that is no number has cleared lengthValid; a negative one parses well and has to be
    // excluded separately.
    head.valid = lengthValid && head.contentLength >= 0;
    return head;
}

} // namespace

SubstituteServer::SubstituteServer(const QSslConfiguration& tls, Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_server.setSslConfiguration(tls);
    // Recorded when the TLS handshake starts, so a client that breaks the handshake off still
    // leaves a "connection" entry, without a "request" after it.
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket*) {
        record(QJsonObject{{QStringLiteral("event"), QStringLiteral("connection")}});
    });
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &SubstituteServer::accept);
}

// Returns the port really in use, which matters when 0 was passed to let the system choose, or 0
// when listening failed.
quint16 SubstituteServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port) ? m_server.serverPort() : 0;
}

void SubstituteServer::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (m_server.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
        if (socket == nullptr) {
            continue;
        }
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket]() { readRequest(socket); });
        // Data may have arrived before readyRead was connected. If the client sends nothing more,
        // no signal would follow and the request would go unanswered.
        if (socket->bytesAvailable() > 0) {
            readRequest(socket);
        }
    }
}

// Runs for every batch of bytes and parses everything gathered so far. It returns without an
// answer while the head or the body is incomplete, and the next readyRead continues from the
// stored buffer.
void SubstituteServer::readRequest(QSslSocket* socket)
{
    QByteArray data = socket->property(buffered).toByteArray() + socket->readAll();
    socket->setProperty(buffered, data);
    const ParsedHead head = parseHead(data);
    if (!head.complete) {
        // The limit applies while the end of the head has not been seen, so that a client that
        // never sends the blank line is cut off.
        if (data.size() > maxHeaderBytes) {
            reportViolations({QStringLiteral("request head larger than 64 KiB")});
            send(socket, 413, "text/plain", "request head too large\n");
        }
        return;
    }
    if (!head.valid) {
        reportViolations({QStringLiteral("malformed request head")});
        send(socket, 400, "text/plain", "malformed request head\n");
        return;
    }
    // Judged by the announced length, before the body has been waited for.
    if (head.contentLength > maxBodyBytes) {
        reportViolations({QStringLiteral("request body larger than 8 MiB")});
        send(socket, 413, "text/plain", "request body too large\n");
        return;
    }
    if (data.size() < head.headerLength + head.contentLength) {
        return;
    }
    ChatRequest request = head.request;
    // Takes exactly the announced number of bytes; what follows them is ignored.
    request.body = data.mid(head.headerLength, head.contentLength);
    answer(socket, request);
}

// The record is written before anything is sent, so a test that has received its answer can
// already find the request in the file.
void SubstituteServer::answer(QSslSocket* socket, const ChatRequest& request)
{
    const ChatRequestCheck check = ChatRequestCheck::check(request);
    const QList<QByteArray> authorization = request.headerValues("authorization");
    QStringList headerNames;
    for (const auto& header : request.headers) {
        headerNames << QString::fromLatin1(header.first);
    }
    QJsonObject event{
        {QStringLiteral("event"), QStringLiteral("request")},
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), QString::fromLatin1(request.target)},
        {QStringLiteral("contentType"), QString::fromLatin1(request.headerValues("content-type").value(0))},
        // Only a digest of the credential is kept, so a record file never holds a key.
        {QStringLiteral("authorizationSha256"),
         authorization.isEmpty()
             ? QString()
             : QString::fromLatin1(
                   QCryptographicHash::hash(authorization.first(), QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("headers"), QJsonArray::fromStringList(headerNames)},
        {QStringLiteral("body"), QString::fromUtf8(request.body)},
        {QStringLiteral("violations"), QJsonArray::fromStringList(check.violations)},
    };
    record(event);
    if (!check.violations.isEmpty()) {
        reportViolations(check.violations);
        const QJsonObject error{
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("code"), QStringLiteral("SubstituteViolation")},
                         {QStringLiteral("message"),
                          QStringLiteral("polish-substitute: ") + check.violations.join(QStringLiteral("; "))}}}};
        send(socket, 400, "application/json", QJsonDocument(error).toJson(QJsonDocument::Compact));
        return;
    }
    // The last reply repeats once the script runs out: with three replies, requests 0 to 4 get 0,
    // 1, 2, 2, 2. With no replies the index is -1, for which value() returns a default reply, a
    // 200 that echoes the transcript.
    const ScriptedReply reply = m_options.replies.value(qMin<qsizetype>(m_requestCount, m_options.replies.size() - 1));
    // Counted before any delay, so a second request that arrives meanwhile gets the next reply.
    ++m_requestCount;
    const QByteArray body = reply.bodyBytes(check.transcript);
    if (reply.delayMs <= 0) {
        sendReply(socket, reply, body);
        return;
    }
    // The client may hang up during the delay, and the socket is then deleted. QPointer turns null
    // in that case, where a plain pointer would dangle.
    QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(reply.delayMs, this, [this, guarded, reply, body]() {
        if (guarded) {
            sendReply(guarded, reply, body);
        }
    });
}

// For refusals made by the server itself. The other fields keep their defaults, so these go out at
// once, uncompressed and with a length.
void SubstituteServer::send(QSslSocket* socket, int status, const QByteArray& contentType, const QByteArray& body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.contentType = contentType;
    sendReply(socket, reply, body);
}

void SubstituteServer::sendReply(QSslSocket* socket, const ScriptedReply& reply, const QByteArray& plainBody)
{
    // The connection serves one request only. Without this, bytes that arrive while the reply is
    // going out would be read as more of the request and answered again.
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!plainBody.isEmpty()) {
        head += "Content-Type: " + reply.contentType + "\r\n";
    }
    // qCompress puts the uncompressed length in front of the zlib stream; HTTP's deflate is the
    // stream alone.
    const QByteArray body = reply.deflate ? qCompress(plainBody, 9).mid(4) : plainBody;
    if (reply.deflate) {
        head += "Content-Encoding: deflate\r\n";
    }
    // Counts the bytes after compression, since those are what travels. When the header is left
    // out, the close of the connection marks the end of the body.
    if (!reply.noLength) {
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (reply.trickleMs <= 0) {
        socket->write(head + body);
        // Closes only after the data still waiting has been written, so the reply is not cut
        // short.
        socket->disconnectFromHost();
        return;
    }
    // A few bytes at a time, so the connection never goes quiet; the timer dies with the socket
    // when the client gives up.
    socket->write(head);
    auto* trickle = new QTimer(socket);
    // Shared because the lambda's own captures are constant, while the position has to move on
    // from one timeout to the next.
    auto sent = std::make_shared<qsizetype>(0);
    connect(trickle, &QTimer::timeout, socket, [socket, trickle, sent, body, piece = reply.trickleBytes]() {
        // mid() stops at the end of the data, so the last piece may be shorter: 40 bytes in pieces
        // of 16 go out as 16, 16 and 8, and the position then stands at 48, which ends the timer.
        // An empty body closes the connection at the first timeout.
        socket->write(body.mid(*sent, piece));
        *sent += piece;
        if (*sent >= body.size()) {
            trickle->stop();
            socket->disconnectFromHost();
        }
    });
    trickle->start(reply.trickleMs);
}

// Appends one JSON object per line. The compact form escapes line breaks inside strings, so a
// request body cannot split its entry. An empty path turns recording off.
void SubstituteServer::record(const QJsonObject& event)
{
    if (m_options.recordPath.isEmpty()) {
        return;
    }
    QFile file(m_options.recordPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
    }
}

// Also called for heads that are malformed or too large, which never reach answer() and so have no
// "request" entry. The messages go to stderr in any case, and to the violations file, one per
// line, when a path is set.
void SubstituteServer::reportViolations(const QStringList& violations)
{
    for (const QString& violation : violations) {
        std::fprintf(stderr, "polish-substitute: VIOLATION: %s\n", violation.toUtf8().constData());
    }
    std::fflush(stderr);
    if (m_options.violationsPath.isEmpty()) {
        return;
    }
    QFile file(m_options.violationsPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        for (const QString& violation : violations) {
            file.write(violation.toUtf8() + '\n');
        }
    }
}
