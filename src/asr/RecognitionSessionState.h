#pragma once

#include "asr/ASRError.h"
#include "asr/ASRTimeouts.h"
#include "asr/RecognitionFrames.h"

#include <QString>
#include <optional>

// What the session has to do after one step, in this order: send StartSession, send the audio held
// back, send FinishSession, show the partial transcript, then end with the transcript or the
// failure. note is a line for the diagnostic log about an event that was ignored.
struct SessionStep {
    bool sendStartSession = false;
    bool flushAudio = false;
    bool sendFinishSession = false;
    std::optional<QString> partial;
    std::optional<QString> transcript;
    std::optional<ASRError> failure;
    std::optional<QString> note;

    bool ended() const { return transcript.has_value() || failure.has_value(); }
};

// The protocol logic of one recognition session without any I/O, so it can be driven (and fuzzed)
// without a socket. Times are milliseconds on a steady clock, given by the caller. Each server event
// is acted on only in the phase where it belongs; anything else is ignored with a note. The
// deadline of each phase is fixed when the phase begins, and the one finish() sets is absolute:
// no later event moves it.
class RecognitionSessionState {
public:
    enum class Phase {
        idle,        // no session, or it has ended
        handshaking, // opening the socket: TCP, TLS, WebSocket upgrade
        connecting,  // StartConnection sent, waiting for ConnectionStarted
        starting,    // StartSession sent, waiting for SessionStarted
        streaming,   // audio flows
        finishing,   // FinishSession sent, waiting for SessionFinished
    };

    explicit RecognitionSessionState(ASRTimeouts timeouts);

    SessionStep start(const QString& sessionID, qint64 now);
    SessionStep connected(qint64 now);
    SessionStep event(const EventResponse& response, qint64 now);
    SessionStep finish(qint64 now);
    // The timer for deadline() has fired; fails the session when it has really passed.
    SessionStep deadlineReached(qint64 now);
    void reset();

    Phase phase() const { return m_phase; }
    bool isActive() const { return m_phase != Phase::idle; }
    const QString& sessionID() const { return m_sessionID; }
    // When the session fails unless something moves it on; nothing when idle.
    std::optional<qint64> deadline() const;

private:
    struct Deadline {
        qint64 at;
        ASRError::Kind error;
    };

    std::optional<Deadline> earliest() const;
    SessionStep end(SessionStep step);
    static QString ignored(quint32 event, const char* why);

    const ASRTimeouts m_timeouts;
    Phase m_phase = Phase::idle;
    QString m_sessionID;
    QString m_latestTranscript;
    std::optional<Deadline> m_phaseDeadline;
    std::optional<Deadline> m_finishDeadline; // set by finish(), never moved afterwards
};
