#include "asr/DoubaoASRSession.h"

#include "app/OutsideText.h"
#include "asr/RecognitionPayloads.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <algorithm>

namespace {

QString canonicalUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A header value with a line break or another control character would end the header line early
// (or be refused by Qt halfway through the handshake); such a value is never sent.
bool fitsInHeader(const QString& value)
{
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f; });
}

// How long a closed socket may wait for the service's closing handshake before it is dropped.
constexpr std::chrono::milliseconds closeGrace{5000};

} // namespace

DoubaoASRSession::DoubaoASRSession(DiagnosticLog& log, ASRTimeouts timeouts)
    : m_log(log)
    , m_state(timeouts)
    , m_timeout(this)
{
    m_clock.start();
    m_timeout.setSingleShot(true);
    // A coarse timer may fire a little early; the state then keeps its deadline and the timer is
    // armed again for the rest.
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, [this] { apply(m_state.deadlineReached(now())); });
}

DoubaoASRSession::~DoubaoASRSession()
{
    reset();
}

void DoubaoASRSession::start(quint64 generation, const RecognitionSettings& settings)
{
    reset();
    m_settings = settings;
    m_generation = generation;
    apply(m_state.start(canonicalUuid(), now()));
    openConnection();
}

void DoubaoASRSession::openConnection()
{
    const QString endpoint = m_settings ? m_settings->endpoint : QString();
    const QUrl url(endpoint, QUrl::StrictMode);
    // QUrl folds the scheme to lower case, so the raw text decides: only "wss" exactly.
    if (!m_settings || !url.isValid() || !endpoint.startsWith(QLatin1String("wss:")) || url.host().isEmpty()) {
        fail(ASRError(ASRError::Kind::invalidEndpoint));
        return;
    }
    if (!fitsInHeader(m_settings->apiKey) || !fitsInHeader(m_settings->resourceID)) {
        fail(ASRError(ASRError::Kind::invalidHeaderValue));
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::max<qint64>(1, m_state.deadline().value_or(0) - now())));
    request.setRawHeader("X-Api-Key", m_settings->apiKey.toUtf8());
    request.setRawHeader("X-Api-Resource-Id", m_settings->resourceID.toUtf8());
    QString requestID;
    do {
        requestID = canonicalUuid();
    } while (requestID == m_state.sessionID());
    request.setRawHeader("X-Api-Request-Id", requestID.toUtf8());
    request.setRawHeader("X-Api-Sequence", "-1");

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Larger messages close the connection (1009) instead of being read into memory.
    m_socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageSize);
    m_socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageSize);
    connect(m_socket, &QWebSocket::connected, this, &DoubaoASRSession::socketConnected);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &DoubaoASRSession::binaryMessage);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &DoubaoASRSession::textMessage);
    connect(m_socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) { m_sslErrors = errors; });
    // Qt 6.4 names the signal error(); errorOccurred() came later.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &DoubaoASRSession::socketFailed);
    connect(m_socket, &QWebSocket::disconnected, this, &DoubaoASRSession::socketClosed);
    m_socket->open(request);

    sendFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::startConnection, std::nullopt,
              RecognitionFrames::serializationJson, RecognitionPayloads::connectionPayload(m_settings));
}

void DoubaoASRSession::socketConnected()
{
    apply(m_state.connected(now()));
    const QList<QByteArray> frames = std::exchange(m_outbox, {});
    for (const QByteArray& frame : frames) {
        if (!m_socket || !transmit(frame)) {
            return; // a send failed and ended the session
        }
    }
}

void DoubaoASRSession::socketFailed(QAbstractSocket::SocketError error)
{
    if (!m_state.isActive() || !m_socket) {
        return;
    }
    const QString detail = m_socket->errorString();
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        fail(ASRError(ASRError::Kind::hostNotFound, detail));
        return;
    case QAbstractSocket::ConnectionRefusedError:
        // Qt reports a refused WebSocket upgrade with the same error as a refused TCP connection;
        // only the upgrade comes after the service has shown its certificate.
        fail(ASRError(m_socket->sslConfiguration().peerCertificate().isNull() ? ASRError::Kind::connectionRefused
                                                                              : ASRError::Kind::upgradeRefused,
                      detail));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
        if (!m_sslErrors.isEmpty()) {
            fail(ASRError(ASRError::Kind::certificateUntrusted, m_sslErrors.constFirst().errorString()));
        } else {
            fail(ASRError(ASRError::Kind::tlsFailed, detail));
        }
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(ASRError(ASRError::Kind::transportTimeout, detail));
        return;
    case QAbstractSocket::RemoteHostClosedError:
        // The connection went without a close frame (a close frame ends in disconnected() instead):
        // 1006, as the WebSocket protocol names an abnormal closure.
        if (m_state.phase() != RecognitionSessionState::Phase::handshaking) {
            fail(ASRError::connectionClosed(static_cast<int>(QWebSocketProtocol::CloseCodeAbnormalDisconnection),
                                            QString()));
            return;
        }
        break;
    default:
        break;
    }
    fail(ASRError(ASRError::Kind::transportFailed, detail));
}

void DoubaoASRSession::socketClosed()
{
    if (!m_state.isActive() || !m_socket) {
        return;
    }
    const QWebSocketProtocol::CloseCode code = m_socket->closeCode();
    // Qt closes with 1009 itself when a message or frame goes over the limits set above.
    if (code == QWebSocketProtocol::CloseCodeTooMuchData) {
        fail(ASRError(ASRError::Kind::tooLarge));
        return;
    }
    if (m_socket->error() != QAbstractSocket::UnknownSocketError) {
        socketFailed(m_socket->error());
        return;
    }
    if (m_state.phase() == RecognitionSessionState::Phase::handshaking) {
        // Qt 6.4 reports a failed connection attempt (host not found, connection refused) as a
        // disconnection first and the error that names it right after; give the error its turn.
        if (!m_closeDeferred) {
            m_closeDeferred = true;
            QTimer::singleShot(0, this, [this, socket = m_socket] {
                if (m_socket == socket) {
                    socketClosed();
                }
            });
            return;
        }
        // Never connected, so there is no close code to speak of.
        fail(ASRError(ASRError::Kind::transportFailed, m_socket->errorString()));
        return;
    }
    fail(ASRError::connectionClosed(static_cast<int>(code), m_socket->closeReason()));
}

void DoubaoASRSession::binaryMessage(const QByteArray& message)
{
    if (!m_state.isActive()) {
        return;
    }
    if (message.size() > maxIncomingMessageSize) {
        fail(ASRError(ASRError::Kind::tooLarge)); // the socket's own limit should have stopped it
        return;
    }
    const DecodedFrame decoded = RecognitionFrames::decode(message);
    if (const auto* error = std::get_if<ASRError>(&decoded)) {
        fail(*error);
    } else if (const auto* compression = std::get_if<CompressionError>(&decoded)) {
        if (compression->kind() == CompressionError::Kind::outputTooLarge) {
            fail(ASRError(ASRError::Kind::tooLarge));
        } else {
            fail(compression->description());
        }
    } else if (const auto* response = std::get_if<EventResponse>(&decoded)) {
        apply(m_state.event(*response, now()));
    }
}

void DoubaoASRSession::textMessage(const QString& message)
{
    // A service that streams text frames must not flood the system log.
    if (!m_state.isActive() || m_textFramesLogged >= maxLoggedPerSession) {
        return;
    }
    ++m_textFramesLogged;
    m_log.system(QStringLiteral("Doubao ASR ignored text frame: ") + OutsideText::serviceWords(message));
}

void DoubaoASRSession::apply(const SessionStep& step)
{
    if (step.note && m_notesLogged < maxLoggedPerSession) {
        ++m_notesLogged;
        m_log.write(*step.note);
    }
    if (step.sendStartSession &&
        !sendFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::startSession, m_state.sessionID(),
                   RecognitionFrames::serializationJson, RecognitionPayloads::sessionPayload(m_settings))) {
        return;
    }
    if (step.flushAudio) {
        const QList<QByteArray> pending = std::exchange(m_pendingAudio, {});
        for (const QByteArray& chunk : pending) {
            if (!sendFrame(RecognitionFrames::messageTypeAudio, RecognitionEvent::taskRequest, m_state.sessionID(),
                           RecognitionFrames::serializationNone, chunk)) {
                return;
            }
        }
    }
    if (step.sendFinishSession &&
        !sendFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::finishSession, m_state.sessionID(),
                   RecognitionFrames::serializationJson, RecognitionPayloads::connectionPayload(m_settings))) {
        return;
    }
    if (step.partial && m_generation) {
        Q_EMIT partialTranscript(*m_generation, *step.partial);
    }
    if (step.transcript) {
        succeed(*step.transcript);
    } else if (step.failure) {
        fail(*step.failure);
    } else {
        armDeadline();
    }
}

void DoubaoASRSession::armDeadline()
{
    // The timer always aims at the state's deadline; it never grants more time than that.
    const std::optional<qint64> deadline = m_state.deadline();
    if (!deadline) {
        m_timeout.stop();
        return;
    }
    m_timeout.start(static_cast<int>(std::max<qint64>(0, *deadline - now())));
}

bool DoubaoASRSession::sendFrame(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                                 quint8 serialization, const QByteArray& payload)
{
    if (!m_socket) {
        fail(ASRError(ASRError::Kind::notConnected));
        return false;
    }
    const EncodedFrame encoded = RecognitionFrames::encodeFrame(messageType, event, sessionID, serialization, payload);
    if (const auto* error = std::get_if<CompressionError>(&encoded)) {
        fail(error->description());
        return false;
    }
    const QByteArray& frame = std::get<QByteArray>(encoded);
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        return transmit(frame);
    }
    m_outbox.append(frame);
    return true;
}

bool DoubaoASRSession::transmit(const QByteArray& frame)
{
    // A message the socket did not take whole is a failed send.
    if (m_socket->sendBinaryMessage(frame) != frame.size()) {
        fail(ASRError(ASRError::Kind::transportFailed, m_socket->errorString()));
        return false;
    }
    return true;
}

void DoubaoASRSession::sendPCM(const QByteArray& chunk)
{
    switch (m_state.phase()) {
    case RecognitionSessionState::Phase::handshaking:
    case RecognitionSessionState::Phase::connecting:
    case RecognitionSessionState::Phase::starting:
        m_pendingAudio.append(chunk);
        break;
    case RecognitionSessionState::Phase::streaming:
        sendFrame(RecognitionFrames::messageTypeAudio, RecognitionEvent::taskRequest, m_state.sessionID(),
                  RecognitionFrames::serializationNone, chunk);
        break;
    case RecognitionSessionState::Phase::idle:
    case RecognitionSessionState::Phase::finishing:
        break;
    }
}

void DoubaoASRSession::finish()
{
    apply(m_state.finish(now()));
}

void DoubaoASRSession::cancel()
{
    reset();
}

void DoubaoASRSession::succeed(const QString& text)
{
    const std::optional<quint64> generation = m_generation;
    reset();
    if (generation) {
        Q_EMIT completed(*generation, true, text);
    }
}

void DoubaoASRSession::fail(const ASRError& error)
{
    fail(error.description());
}

void DoubaoASRSession::fail(const QString& description)
{
    const std::optional<quint64> generation = m_generation;
    reset();
    if (generation) {
        Q_EMIT completed(*generation, false, description);
    }
}

void DoubaoASRSession::reset()
{
    m_timeout.stop();
    if (m_socket) {
        QWebSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        // Keep the socket until the service answers the closing handshake, so the close frame
        // (1001, going away) actually leaves; the grace timer drops a peer that never answers.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(closeGrace, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    m_state.reset();
    m_outbox.clear();
    m_pendingAudio.clear();
    m_settings.reset();
    m_generation.reset();
    m_sslErrors.clear();
    m_textFramesLogged = 0;
    m_notesLogged = 0;
    m_closeDeferred = false;
}
