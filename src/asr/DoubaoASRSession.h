#pragma once

#include "app/DiagnosticLog.h"
#include "app/RecognitionClient.h"
#include "asr/ASRError.h"
#include "asr/ASRTimeouts.h"
#include "asr/RecognitionSessionState.h"
#include "asr/WireDialect.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class RecognitionSocket;

// One streaming recognition session's I/O: the socket, the frames of its dialect, the deadline
// timer. The protocol decisions are RecognitionSessionState's. Lives on the recognition thread:
// every member is touched only there, so no locks are needed. Outcomes leave through signals
// tagged with the generation the session was started with.
class DoubaoASRSession : public QObject {
    Q_OBJECT

public:
    // The largest WebSocket message taken from the service; a larger one ends the session.
    // Result documents are a few kilobytes.
    static constexpr qint64 maxIncomingMessageSize = 1024 * 1024;
    // How many text frames, and how many ignored messages, one session writes to the logs.
    static constexpr int maxLoggedPerSession = 3;

    DoubaoASRSession(DiagnosticLog& log, ASRTimeouts timeouts);
    ~DoubaoASRSession() override;

    // first: the dialect to speak first; maySwitch: try the other one once when the service
    // shows it does not speak the first. fallbackResources: tried in turn, each once, when the
    // account has not been granted the settings' resource.
    void start(quint64 generation, const RecognitionSettings& settings, RecognitionDialect first, bool maySwitch,
               const QStringList& fallbackResources = {});
    void sendPCM(const QByteArray& chunk);
    void finish();
    void cancel();

Q_SIGNALS:
    // success: text is the transcript, dialect and resourceID what completed the session. Failure:
    // text is the user-facing description, serviceLogID the service's id of the failed connection.
    void completed(quint64 generation, bool success, const QString& text, RecognitionDialect dialect,
                   const QString& serviceLogID, const QString& resourceID);
    void partialTranscript(quint64 generation, const QString& text);

private:
    void openConnection();
    void socketConnected();
    void socketEnded(const ASRError& error);
    void binaryMessage(const QByteArray& message);
    void textMessage(const QString& message);
    void apply(const SessionStep& step);
    void switchDialect(const QString& reason);
    void tryNextResource();
    void armDeadline();
    bool flushAudio();
    bool sendFrame(const EncodedFrame& encoded);
    bool transmit(const QByteArray& frame);
    void closeSocket();
    void succeed(const QString& text);
    void fail(const ASRError& error);
    void fail(const QString& description);
    void reset();
    qint64 now() const { return m_clock.elapsed(); }

    DiagnosticLog& m_log;
    RecognitionSessionState m_state;
    QElapsedTimer m_clock;
    RecognitionSocket* m_socket = nullptr;
    std::unique_ptr<WireDialect> m_dialect;
    // The dictation's audio not yet sent, and, while the dialect may still change, the audio
    // already sent too (the first m_audioSent chunks), to be sent again on the new connection.
    QList<QByteArray> m_audio;
    qsizetype m_audioSent = 0;
    // Frames written before the WebSocket handshake completed; sent in order once it has.
    QList<QByteArray> m_outbox;
    std::optional<quint64> m_generation; // set while a caller waits for an outcome
    std::optional<RecognitionSettings> m_settings;
    QString m_serviceLogID; // of the current connection
    int m_textFramesLogged = 0;
    int m_notesLogged = 0;
    QTimer m_timeout;
    std::chrono::milliseconds m_refusalBodyWait;
    QStringList m_fallbackResources;
    QStringList m_refusedResources; // this dictation's, for the message when none is granted
};
