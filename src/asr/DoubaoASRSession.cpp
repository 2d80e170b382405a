#include "asr/DoubaoASRSession.h"

#include "asr/RecognitionPayloads.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

namespace {

QString canonicalUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// How long a closed socket may wait for the service's closing handshake before it is dropped.
constexpr std::chrono::milliseconds closeGrace{5000};

} // namespace

DoubaoASRSession::DoubaoASRSession(DiagnosticLog& log, ASRTimeouts timeouts)
    : m_log(log)
    , m_timeouts(timeouts)
    , m_timeout(this)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (m_timeoutError) {
            fail(m_timeoutError->description());
        }
    });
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
    m_sessionID = canonicalUuid();
    m_sessionState = SessionState::starting;
    openConnection();
}

void DoubaoASRSession::openConnection()
{
    const QString endpoint = m_settings ? m_settings->endpoint : QString();
    const QUrl url(endpoint, QUrl::StrictMode);
    // QUrl folds the scheme to lower case, so the raw text decides: only "wss" exactly.
    if (!m_settings || !url.isValid() || !endpoint.startsWith(QLatin1String("wss:")) || url.host().isEmpty()) {
        fail(ASRError(ASRError::Kind::invalidEndpoint).description());
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timeouts.connection.count()));
    request.setRawHeader("X-Api-Key", m_settings->apiKey.toUtf8());
    request.setRawHeader("X-Api-Resource-Id", m_settings->resourceID.toUtf8());
    QString requestID;
    do {
        requestID = canonicalUuid();
    } while (requestID == m_sessionID);
    request.setRawHeader("X-Api-Request-Id", requestID.toUtf8());
    request.setRawHeader("X-Api-Sequence", "-1");

    m_connectionState = ConnectionState::connecting;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &DoubaoASRSession::socketConnected);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &DoubaoASRSession::binaryMessage);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &DoubaoASRSession::textMessage);
    // Qt 6.4 names the signal error(); errorOccurred() came later.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &DoubaoASRSession::socketFailed);
    connect(m_socket, &QWebSocket::disconnected, this, &DoubaoASRSession::socketClosed);
    m_socket->open(request);

    sendFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::startConnection, std::nullopt,
              RecognitionFrames::serializationJson, RecognitionPayloads::connectionPayload(m_settings));
    scheduleTimeout(m_timeouts.connection, ASRError(ASRError::Kind::connectionTimeout));
}

void DoubaoASRSession::socketConnected()
{
    const QList<QByteArray> frames = std::exchange(m_outbox, {});
    for (const QByteArray& frame : frames) {
        if (!m_socket) {
            return; // a send failed and ended the session
        }
        transmit(frame);
    }
}

void DoubaoASRSession::socketFailed()
{
    if (m_sessionState == SessionState::idle || !m_socket) {
        return;
    }
    fail(m_socket->errorString());
}

void DoubaoASRSession::socketClosed()
{
    if (m_sessionState == SessionState::idle || !m_socket) {
        return;
    }
    // The service ended the connection without a transport error.
    fail(QStringLiteral("The WebSocket connection was closed by the server (close code %1).")
             .arg(static_cast<int>(m_socket->closeCode())));
}

void DoubaoASRSession::binaryMessage(const QByteArray& message)
{
    const DecodedFrame decoded = RecognitionFrames::decode(message);
    if (const auto* error = std::get_if<ASRError>(&decoded)) {
        fail(error->description());
    } else if (const auto* compression = std::get_if<CompressionError>(&decoded)) {
        fail(compression->description());
    } else if (const auto* response = std::get_if<EventResponse>(&decoded)) {
        react(*response);
    }
}

void DoubaoASRSession::textMessage(const QString& message)
{
    m_log.system(QStringLiteral("Doubao ASR ignored text frame: %1").arg(message));
}

bool DoubaoASRSession::matchesSession(const EventResponse& response) const
{
    return response.sessionID.has_value() && *response.sessionID == m_sessionID;
}

void DoubaoASRSession::react(const EventResponse& response)
{
    const std::optional<RecognitionEvent> event = RecognitionFrames::eventFromRaw(response.event);
    if (!event) {
        return;
    }
    switch (*event) {
    case RecognitionEvent::connectionStarted:
        m_connectionState = ConnectionState::ready;
        m_timeout.stop();
        sendFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::startSession, m_sessionID,
                  RecognitionFrames::serializationJson, RecognitionPayloads::sessionPayload(m_settings));
        scheduleTimeout(m_timeouts.session, ASRError(ASRError::Kind::connectionTimeout));
        break;
    case RecognitionEvent::connectionFailed:
        fail(ASRError::server(response.payload.value_or(QStringLiteral("连接失败"))).description());
        break;
    case RecognitionEvent::sessionStarted: {
        if (!matchesSession(response)) {
            return;
        }
        m_sessionState = SessionState::streaming;
        m_timeout.stop();
        const QList<QByteArray> pending = std::exchange(m_pendingAudio, {});
        for (const QByteArray& chunk : pending) {
            sendFrame(RecognitionFrames::messageTypeAudio, RecognitionEvent::taskRequest, m_sessionID,
                      RecognitionFrames::serializationNone, chunk);
            if (m_sessionState != SessionState::streaming) {
                return; // a send failed and ended the session
            }
        }
        if (m_finishRequested) {
            sendFinishSession();
        }
        break;
    }
    case RecognitionEvent::interimResult:
    case RecognitionEvent::recognitionResult: {
        if (!matchesSession(response) || !response.payload) {
            return;
        }
        const QString text = RecognitionPayloads::extractTranscript(*response.payload);
        if (!text.isEmpty() && m_generation) {
            m_latestTranscript = text;
            Q_EMIT partialTranscript(*m_generation, text);
        }
        break;
    }
    case RecognitionEvent::sessionFinished: {
        if (!matchesSession(response)) {
            return;
        }
        QString text = response.payload ? RecognitionPayloads::extractTranscript(*response.payload) : QString();
        if (text.isEmpty()) {
            text = m_latestTranscript;
        }
        succeed(text);
        break;
    }
    case RecognitionEvent::startConnection:
    case RecognitionEvent::startSession:
    case RecognitionEvent::finishSession:
    case RecognitionEvent::taskRequest:
    case RecognitionEvent::recognitionEnded:
        break;
    }
}

void DoubaoASRSession::sendFrame(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                                 quint8 serialization, const QByteArray& payload)
{
    if (!m_socket) {
        fail(ASRError(ASRError::Kind::notConnected).description());
        return;
    }
    const EncodedFrame encoded = RecognitionFrames::encodeFrame(messageType, event, sessionID, serialization, payload);
    if (const auto* error = std::get_if<CompressionError>(&encoded)) {
        fail(error->description());
        return;
    }
    const QByteArray& frame = std::get<QByteArray>(encoded);
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        transmit(frame);
    } else {
        m_outbox.append(frame);
    }
}

void DoubaoASRSession::transmit(const QByteArray& frame)
{
    // A message the socket did not take whole is a failed send.
    if (m_socket->sendBinaryMessage(frame) != frame.size()) {
        fail(m_socket->errorString());
    }
}

void DoubaoASRSession::sendPCM(const QByteArray& chunk)
{
    switch (m_sessionState) {
    case SessionState::starting:
        m_pendingAudio.append(chunk);
        break;
    case SessionState::streaming:
        sendFrame(RecognitionFrames::messageTypeAudio, RecognitionEvent::taskRequest, m_sessionID,
                  RecognitionFrames::serializationNone, chunk);
        break;
    case SessionState::idle:
    case SessionState::finishing:
        break;
    }
}

void DoubaoASRSession::finish()
{
    m_finishRequested = true;
    if (m_sessionState == SessionState::streaming) {
        sendFinishSession();
    }
}

void DoubaoASRSession::cancel()
{
    reset();
}

void DoubaoASRSession::sendFinishSession()
{
    if (m_sessionState != SessionState::streaming) {
        return;
    }
    m_sessionState = SessionState::finishing;
    sendFrame(RecognitionFrames::messageTypeRequest, RecognitionEvent::finishSession, m_sessionID,
              RecognitionFrames::serializationJson, RecognitionPayloads::connectionPayload(m_settings));
    if (m_sessionState == SessionState::finishing) {
        scheduleTimeout(m_timeouts.recognition, ASRError(ASRError::Kind::recognitionTimeout));
    }
}

void DoubaoASRSession::scheduleTimeout(std::chrono::milliseconds after, ASRError error)
{
    // A timeout belongs to a live session; after a failure there is nothing left to guard.
    if (m_sessionState == SessionState::idle) {
        return;
    }
    m_timeout.stop();
    m_timeoutError = std::move(error);
    m_timeout.start(after);
}

void DoubaoASRSession::succeed(const QString& text)
{
    const std::optional<quint64> generation = m_generation;
    reset();
    if (generation) {
        Q_EMIT completed(*generation, true, text);
    }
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
    m_timeoutError.reset();
    if (m_socket) {
        QWebSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        // Keep the socket until the service answers the closing handshake, so the close frame
        // (1001, going away) actually leaves; the grace timer drops a peer that never answers.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(closeGrace, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    m_outbox.clear();
    m_connectionState = ConnectionState::disconnected;
    m_sessionState = SessionState::idle;
    m_sessionID.clear();
    m_pendingAudio.clear();
    m_finishRequested = false;
    m_latestTranscript.clear();
    m_settings.reset();
    m_generation.reset();
}
