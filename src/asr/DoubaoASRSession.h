#pragma once

#include "app/DiagnosticLog.h"
#include "app/RecognitionClient.h"
#include "asr/ASRError.h"
#include "asr/ASRTimeouts.h"
#include "asr/RecognitionFrames.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QWebSocket;

// The state of one streaming recognition session. Lives on the recognition thread: every member
// is touched only there, so no locks are needed. Outcomes leave through signals tagged with the
// generation the session was started with.
class DoubaoASRSession : public QObject {
    Q_OBJECT

public:
    DoubaoASRSession(DiagnosticLog& log, ASRTimeouts timeouts);
    ~DoubaoASRSession() override;

    void start(quint64 generation, const RecognitionSettings& settings);
    void sendPCM(const QByteArray& chunk);
    void finish();
    void cancel();

Q_SIGNALS:
    void completed(quint64 generation, bool success, const QString& text);
    void partialTranscript(quint64 generation, const QString& text);

private:
    enum class ConnectionState { disconnected, connecting, ready };
    enum class SessionState { idle, starting, streaming, finishing };

    void openConnection();
    void socketConnected();
    void socketFailed();
    void socketClosed();
    void binaryMessage(const QByteArray& message);
    void textMessage(const QString& message);
    void react(const EventResponse& response);
    void sendFrame(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                   quint8 serialization, const QByteArray& payload);
    void transmit(const QByteArray& frame);
    void sendFinishSession();
    void scheduleTimeout(std::chrono::milliseconds after, ASRError error);
    void succeed(const QString& text);
    void fail(const QString& description);
    void reset();
    bool matchesSession(const EventResponse& response) const;

    DiagnosticLog& m_log;
    const ASRTimeouts m_timeouts;
    QWebSocket* m_socket = nullptr;
    ConnectionState m_connectionState = ConnectionState::disconnected;
    SessionState m_sessionState = SessionState::idle;
    QString m_sessionID;
    QList<QByteArray> m_pendingAudio;
    // Frames written before the WebSocket handshake completed; sent in order once it has.
    QList<QByteArray> m_outbox;
    bool m_finishRequested = false;
    QString m_latestTranscript;
    std::optional<quint64> m_generation; // set while a caller waits for an outcome
    std::optional<RecognitionSettings> m_settings;
    QTimer m_timeout;
    std::optional<ASRError> m_timeoutError;
};
