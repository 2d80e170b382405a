#pragma once

#include "asr/ASRError.h"
#include "asr/ASRTimeouts.h"
#include "asr/WireDialect.h"

#include <QString>
#include <optional>

// What the session has to do after one step, in this order: send the handshake's second request,
// send the audio held back, send the end of the audio, show the partial transcript, then end with
// the transcript or the failure. switchDialect asks for the whole exchange again on a new
// connection in the other dialect, audio from the start included; it carries the reason. note is
// a line for the diagnostic log about a message that was ignored.
struct SessionStep {
    bool sendStartSession = false;
    bool flushAudio = false;
    bool sendFinish = false;
    std::optional<QString> partial;
    std::optional<QString> transcript;
    std::optional<ASRError> failure;
    std::optional<QString> switchDialect;
    std::optional<QString> note;

    bool ended() const { return transcript.has_value() || failure.has_value(); }
};

// The protocol logic of one recognition session without any I/O, so it can be driven (and fuzzed)
// without a socket. Times are milliseconds on a steady clock, given by the caller. Each server
// message is acted on only in the phase where it belongs; anything else is ignored with a note.
// The deadline of each phase is fixed when the phase begins, and the one finish() sets is
// absolute: no later message, and no change of dialect, moves it.
//
// A session that may switch dialects does so once, before the service has answered anything in
// the dialect tried first: on an error frame, on the connection closing, on a message of the other
// dialect, or when no answer has come within the probe time of the upgrade.
class RecognitionSessionState {
public:
    enum class Phase {
        idle,        // no session, or it has ended
        handshaking, // opening the socket: TCP, TLS, WebSocket upgrade
        connecting,  // the request is sent, waiting for the connection to be accepted (event dialect)
        starting,    // StartSession sent, waiting for the session to be accepted (event dialect)
        streaming,   // audio flows
        finishing,   // the end of the audio is sent, waiting for the final result
    };

    explicit RecognitionSessionState(ASRTimeouts timeouts);

    // handshake: the dialect's service accepts connection and session before audio flows.
    // maySwitch: the session may move to the other dialect once.
    SessionStep start(const QString& sessionID, qint64 now, bool handshake = true, bool maySwitch = false);
    // After a switch: the same session on a new connection, in a dialect with or without handshake.
    SessionStep restart(const QString& sessionID, qint64 now, bool handshake);
    SessionStep connected(qint64 now);
    SessionStep message(const ServerMessage& message, qint64 now);
    // The connection ended by itself (closed, dropped, broken).
    SessionStep connectionLost(const ASRError& error, qint64 now);
    SessionStep finish(qint64 now);
    // The timer for deadline() has fired; fails (or switches) the session when it has really passed.
    SessionStep deadlineReached(qint64 now);
    void reset();

    Phase phase() const { return m_phase; }
    bool isActive() const { return m_phase != Phase::idle; }
    const QString& sessionID() const { return m_sessionID; }
    // A switch of dialect may still happen: audio sent so far must be kept to be sent again.
    bool canSwitch() const { return m_phase != Phase::idle && m_maySwitch && !m_answered; }
    // When the session fails (or switches) unless something moves it on; nothing when idle.
    std::optional<qint64> deadline() const;

private:
    struct Deadline {
        qint64 at;
        ASRError::Kind error;
        bool switches = false; // the probe: reaching it switches the dialect instead of failing
    };

    std::optional<Deadline> earliest() const;
    SessionStep end(SessionStep step);
    SessionStep switchDialect(const QString& reason);
    void answered();
    // Audio may flow: held-back audio goes out, and the end of it too when finish() came first.
    SessionStep startStreaming();
    static QString ignored(const QString& label, const char* why);

    const ASRTimeouts m_timeouts;
    Phase m_phase = Phase::idle;
    bool m_handshake = true;
    bool m_maySwitch = false;
    bool m_answered = false;
    QString m_sessionID;
    QString m_latestTranscript;
    std::optional<Deadline> m_phaseDeadline;
    std::optional<Deadline> m_probeDeadline;
    std::optional<Deadline> m_finishDeadline; // set by finish(), never moved afterwards
};
