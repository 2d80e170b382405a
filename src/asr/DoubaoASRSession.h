#pragma once

#include "app/DiagnosticLog.h"
#include "app/RecognitionClient.h"
#include "asr/ASRError.h"
#include "asr/ASRTimeouts.h"
#include "asr/RecognitionFrames.h"
#include "asr/RecognitionSessionState.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <optional>

class QWebSocket;

// One streaming recognition session's I/O: the socket, the frames, the deadline timer. The protocol
// decisions are RecognitionSessionState's. Lives on the recognition thread: every member is touched
// only there, so no locks are needed. Outcomes leave through signals tagged with the generation the
// session was started with.
class DoubaoASRSession : public QObject {
    Q_OBJECT

public:
    // The largest WebSocket message (and frame) taken from the service; a larger one ends the
    // session. Result documents are a few kilobytes.
    static constexpr qint64 maxIncomingMessageSize = 1024 * 1024;
    // How many text frames, and how many ignored events, one session writes to the logs.
    static constexpr int maxLoggedPerSession = 3;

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
    void openConnection();
    void socketConnected();
    void socketFailed(QAbstractSocket::SocketError error);
    void socketClosed();
    void binaryMessage(const QByteArray& message);
    void textMessage(const QString& message);
    void apply(const SessionStep& step);
    void armDeadline();
    bool sendFrame(quint8 messageType, RecognitionEvent event, const std::optional<QString>& sessionID,
                   quint8 serialization, const QByteArray& payload);
    bool transmit(const QByteArray& frame);
    void succeed(const QString& text);
    void fail(const ASRError& error);
    void fail(const QString& description);
    void reset();
    qint64 now() const { return m_clock.elapsed(); }

    DiagnosticLog& m_log;
    RecognitionSessionState m_state;
    QElapsedTimer m_clock;
    QWebSocket* m_socket = nullptr;
    QList<QByteArray> m_pendingAudio;
    // Frames written before the WebSocket handshake completed; sent in order once it has.
    QList<QByteArray> m_outbox;
    std::optional<quint64> m_generation; // set while a caller waits for an outcome
    std::optional<RecognitionSettings> m_settings;
    QList<QSslError> m_sslErrors; // the certificate problems of the current handshake
    int m_textFramesLogged = 0;
    int m_notesLogged = 0;
    bool m_closeDeferred = false;
    QTimer m_timeout;
};
