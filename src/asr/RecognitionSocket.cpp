#include "asr/RecognitionSocket.h"

#include "asr/UpgradeRefusal.h"

#include <QRandomGenerator>
#include <QSslSocket>

namespace {

// What is read from the connection at a time; the socket buffers no more than a few of these.
constexpr qint64 readChunk = 64 * 1024;

QByteArray randomKey()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64();
}

} // namespace

RecognitionSocket::RecognitionSocket(qint64 maxMessageSize, QObject* parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
    , m_reader(maxMessageSize)
    , m_grace(this)
    , m_refusalWait(this)
{
    m_socket->setReadBufferSize(4 * readChunk);
    connect(m_socket, &QSslSocket::encrypted, this, &RecognitionSocket::encrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &RecognitionSocket::readyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &RecognitionSocket::socketError);
    connect(m_socket, &QAbstractSocket::disconnected, this, &RecognitionSocket::socketDisconnected);
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, [this] {
        m_socket->abort();
        deleteLater();
    });
    m_refusalWait.setSingleShot(true);
    connect(&m_refusalWait, &QTimer::timeout, this, [this] { readRefusalBody(true); });
}

RecognitionSocket::~RecognitionSocket() = default;

void RecognitionSocket::open(const QUrl& url, const WebSocketWire::Headers& headers)
{
    m_url = url;
    m_headers = headers;
    m_key = randomKey();
    m_socket->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
}

void RecognitionSocket::encrypted()
{
    if (m_state != State::connecting) {
        return;
    }
    m_state = State::upgrading;
    m_socket->write(WebSocketWire::upgradeRequest(m_url, m_key, m_headers));
}

void RecognitionSocket::readyRead()
{
    if (m_state == State::upgrading) {
        readResponseHead();
    }
    if (m_state == State::refused) {
        readRefusalBody(false);
    }
    if (m_state == State::open || m_state == State::disposing) {
        readFrames();
    }
}

void RecognitionSocket::readResponseHead()
{
    while (m_state == State::upgrading && m_socket->bytesAvailable() > 0) {
        m_head += m_socket->read(std::max<qint64>(1, WebSocketWire::maxResponseHeadSize + 4 - m_head.size()));
        const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_head.size() > WebSocketWire::maxResponseHeadSize) {
                end(ASRError(ASRError::Kind::upgradeRefused, QStringLiteral("the answer's head is too long")));
            }
            continue;
        }
        const QByteArray frames = m_head.mid(headEnd + 4);
        m_head.truncate(headEnd + 4);
        const std::optional<WebSocketWire::UpgradeResponse> response = WebSocketWire::parseUpgradeResponse(m_head);
        if (!response) {
            end(ASRError(ASRError::Kind::upgradeRefused, QStringLiteral("the answer is not HTTP")));
            return;
        }
        m_response = *response;
        if (m_response.status != 101) {
            // The body says why; it is read within its own short wait.
            m_state = State::refused;
            m_refusalBody = frames;
            m_refusalWait.start(m_refusalBodyWait);
            readRefusalBody(false);
            return;
        }
        if (const QString refused = WebSocketWire::refusal(m_response, m_key); !refused.isEmpty()) {
            end(ASRError(ASRError::Kind::upgradeRefused, refused));
            return;
        }
        m_state = State::open;
        Q_EMIT opened();
        if (!frames.isEmpty() && m_state == State::open) {
            handleFrameBytes(frames); // frames that came in the same read as the head
        }
    }
}

void RecognitionSocket::readRefusalBody(bool ended)
{
    if (m_state != State::refused) {
        return;
    }
    while (m_socket->bytesAvailable() > 0 && m_refusalBody.size() <= UpgradeRefusal::maxBodySize + 64) {
        m_refusalBody += m_socket->read(UpgradeRefusal::maxBodySize + 64 - m_refusalBody.size() + 1);
    }
    std::optional<QByteArray> body = UpgradeRefusal::completeBody(m_response, m_refusalBody);
    if (!body && (ended || m_refusalBody.size() > UpgradeRefusal::maxBodySize + 64)) {
        body = UpgradeRefusal::bodyAtEnd(m_response, m_refusalBody);
    }
    if (!body) {
        return;
    }
    m_refusalWait.stop();
    m_refusalBody.clear();
    end(UpgradeRefusal::error(m_response, *body));
}

void RecognitionSocket::readFrames()
{
    while (m_socket->bytesAvailable() > 0 && (m_state == State::open || m_state == State::disposing)) {
        handleFrameBytes(m_socket->read(readChunk));
    }
}

void RecognitionSocket::handleFrameBytes(const QByteArray& bytes)
{
    using Kind = WebSocketWire::FrameReader::Event::Kind;
    for (const WebSocketWire::FrameReader::Event& event : m_reader.feed(bytes)) {
        if (m_state == State::disposing) {
            // Only the answer to our close frame matters now.
            if (event.kind == Kind::close) {
                m_socket->disconnectFromHost();
                return;
            }
            continue;
        }
        if (m_state != State::open) {
            return; // a handler of an earlier message ended the connection
        }
        switch (event.kind) {
        case Kind::binary:
            Q_EMIT binaryMessage(event.payload);
            break;
        case Kind::text:
            Q_EMIT textMessage(QString::fromUtf8(event.payload));
            break;
        case Kind::ping:
            writeFrame(WebSocketWire::Opcode::pong, event.payload);
            break;
        case Kind::pong:
            break;
        case Kind::close: {
            const std::optional<WebSocketWire::ClosePayload> close = WebSocketWire::parseClosePayload(event.payload);
            if (!close) {
                end(ASRError(ASRError::Kind::invalidResponse), 1002);
                return;
            }
            // Answer the close as the protocol asks; the service then drops the connection.
            writeFrame(WebSocketWire::Opcode::close, event.payload.left(2));
            end(ASRError::connectionClosed(close->code, close->reason));
            m_socket->disconnectFromHost();
            return;
        }
        case Kind::tooLarge:
            end(ASRError(ASRError::Kind::tooLarge), 1009);
            return;
        case Kind::protocolError:
            end(ASRError(ASRError::Kind::invalidResponse), 1002);
            return;
        }
    }
}

void RecognitionSocket::socketError()
{
    if (m_state == State::ended || m_state == State::disposing) {
        return;
    }
    if (m_state == State::refused) {
        readRefusalBody(true); // the service closes after its refusal
        return;
    }
    const QString detail = m_socket->errorString();
    switch (m_socket->error()) {
    case QAbstractSocket::HostNotFoundError:
        end(ASRError(ASRError::Kind::hostNotFound, detail));
        return;
    case QAbstractSocket::ConnectionRefusedError:
        end(ASRError(ASRError::Kind::connectionRefused, detail));
        return;
    case QAbstractSocket::SslHandshakeFailedError: {
        const QList<QSslError> errors = m_socket->sslHandshakeErrors();
        if (!errors.isEmpty()) {
            end(ASRError(ASRError::Kind::certificateUntrusted, errors.constFirst().errorString()));
        } else {
            end(ASRError(ASRError::Kind::tlsFailed, detail));
        }
        return;
    }
    case QAbstractSocket::SocketTimeoutError:
        end(ASRError(ASRError::Kind::transportTimeout, detail));
        return;
    case QAbstractSocket::RemoteHostClosedError:
        if (m_state == State::open) {
            // Gone without a close frame: 1006, as the WebSocket protocol names an abnormal closure.
            end(ASRError::connectionClosed(1006, QString()));
            return;
        }
        break;
    default:
        break;
    }
    end(ASRError(ASRError::Kind::transportFailed, detail));
}

void RecognitionSocket::socketDisconnected()
{
    if (m_state == State::disposing) {
        deleteLater();
        return;
    }
    if (m_state == State::open) {
        end(ASRError::connectionClosed(1006, QString()));
        return;
    }
    if (m_state == State::refused) {
        readRefusalBody(true);
        return;
    }
    if (m_state == State::connecting || m_state == State::upgrading) {
        // A failed attempt may report the disconnection before the error that names it.
        QTimer::singleShot(0, this, [this] {
            if (m_state == State::connecting || m_state == State::upgrading) {
                end(ASRError(ASRError::Kind::transportFailed, m_socket->errorString()));
            }
        });
    }
}

void RecognitionSocket::end(const ASRError& error, std::optional<quint16> closeCode)
{
    if (m_state == State::ended || m_state == State::disposing) {
        return;
    }
    const bool wasOpen = m_state == State::open;
    m_state = State::ended;
    if (wasOpen && closeCode) {
        writeFrame(WebSocketWire::Opcode::close, WebSocketWire::closePayload(*closeCode));
    }
    Q_EMIT ended(error);
}

void RecognitionSocket::closeAndDispose(quint16 code)
{
    const State was = std::exchange(m_state, State::disposing);
    if (was == State::disposing) {
        return;
    }
    if (was == State::open) {
        writeFrame(WebSocketWire::Opcode::close, WebSocketWire::closePayload(code));
        m_grace.start(closeGrace);
        return;
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        // Whatever is still queued (our answer to the service's close) goes out first.
        m_grace.start(closeGrace);
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
        }
        return;
    }
    m_socket->abort();
    deleteLater();
}

bool RecognitionSocket::sendBinary(const QByteArray& message)
{
    if (m_state != State::open) {
        return false;
    }
    const QByteArray frame =
        WebSocketWire::clientFrame(WebSocketWire::Opcode::binary, message, QRandomGenerator::global()->generate());
    return m_socket->write(frame) == frame.size();
}

void RecognitionSocket::writeFrame(WebSocketWire::Opcode opcode, QByteArrayView payload)
{
    m_socket->write(WebSocketWire::clientFrame(opcode, payload, QRandomGenerator::global()->generate()));
}

QByteArray RecognitionSocket::responseHeader(const QByteArray& lowerName) const
{
    return m_response.header(lowerName);
}

QString RecognitionSocket::errorString() const
{
    return m_socket->errorString();
}
