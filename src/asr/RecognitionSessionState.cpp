/*
 * Drives one recognition session as a state machine that does no I/O: the caller reports what
 * happened and when, and each call returns a SessionStep saying what to send, show or end with.
 * With a handshake the phases run from handshaking through connecting, starting and streaming to
 * finishing; without one, connected() leads straight to streaming. Separate deadlines cover the
 * current phase, the dialect probe and the final result, and deadline() gives the earliest. A step
 * with a failure or a transcript leaves the object idle, and later events are ignored until
 * start() or restart().
 */
#include "asr/RecognitionSessionState.h"

#include "asr/RecognitionPayloads.h"

RecognitionSessionState::RecognitionSessionState(ASRTimeouts timeouts)
    : m_timeouts(timeouts)
{
}

void RecognitionSessionState::reset()
{
    m_phase = Phase::idle;
    m_handshake = true;
    m_maySwitch = false;
    m_answered = false;
    m_sessionID.clear();
    m_latestTranscript.clear();
    m_phaseDeadline.reset();
    m_probeDeadline.reset();
    m_finishDeadline.reset();
}

// The step is a value of its own, filled before the reset, so a transcript taken from
// m_latestTranscript survives the clearing of that member.
SessionStep RecognitionSessionState::end(SessionStep step)
{
    reset();
    return step;
}

QString RecognitionSessionState::ignored(const QString& label, const char* why)
{
    return QStringLiteral("Doubao ASR ignored %1: %2").arg(label, QLatin1String(why));
}

SessionStep RecognitionSessionState::start(const QString& sessionID, qint64 now, bool handshake, bool maySwitch)
{
    reset();
    // Set between the two calls: reset() would clear it, and restart() leaves it alone so that a
    // switch already used up stays used up.
    m_maySwitch = maySwitch;
    return restart(sessionID, now, handshake);
}

// m_finishDeadline is left standing, so a finish() made before a dialect switch keeps its original
// time limit and startStreaming() still sends the finish on the new connection.
SessionStep RecognitionSessionState::restart(const QString& sessionID, qint64 now, bool handshake)
{
    // Only what finish() fixed carries over to the new connection.
    m_sessionID = sessionID;
    m_handshake = handshake;
    m_answered = false;
    m_latestTranscript.clear();
    m_probeDeadline.reset();
    m_phase = Phase::handshaking;
    m_phaseDeadline = Deadline{now + m_timeouts.handshake.count(), ASRError::Kind::transportTimeout};
    return {};
}

SessionStep RecognitionSessionState::connected(qint64 now)
{
    // A repeated or late report must not move a session that is already under way back to an
    // earlier phase.
    if (m_phase != Phase::handshaking) {
        return {};
    }
    // The first answer is due within the connection timeout, and within the probe time while the
    // other dialect may still be tried.
    m_phaseDeadline = Deadline{now + m_timeouts.connection.count(), ASRError::Kind::connectionTimeout};
    if (m_maySwitch) {
        // The last field marks this deadline as one that switches dialect when it expires instead
        // of failing the session.
        m_probeDeadline = Deadline{now + m_timeouts.dialectProbe.count(), ASRError::Kind::connectionTimeout, true};
    }
    if (m_handshake) {
        m_phase = Phase::connecting;
        return {};
    }
    // The connection deadline set above keeps running into the streaming phase here, until
    // answered() lifts it.
    return startStreaming();
}

SessionStep RecognitionSessionState::startStreaming()
{
    SessionStep step;
    step.flushAudio = true;
    // m_finishDeadline doubles as the record that finish() was called early. If that happened
    // while starting, SessionStarted produces one step that asks for both the audio flush and the
    // finish.
    if (m_finishDeadline) {
        m_phase = Phase::finishing;
        step.sendFinish = true;
    } else {
        m_phase = Phase::streaming;
    }
    return step;
}

SessionStep RecognitionSessionState::finish(qint64 now)
{
    SessionStep step;
    // A second finish() must not extend the limit set by the first.
    if (m_phase == Phase::idle || m_finishDeadline) {
        return step;
    }
    // The time counts from this call even if the connection is still being set up, so it bounds
    // the rest of the handshake as well.
    m_finishDeadline = Deadline{now + m_timeouts.recognition.count(), ASRError::Kind::recognitionTimeout};
    if (m_phase == Phase::streaming) {
        m_phase = Phase::finishing;
        step.sendFinish = true;
    }
    return step;
}

void RecognitionSessionState::answered()
{
    m_answered = true;
    m_probeDeadline.reset();
    // With a handshake the phase deadline guards ConnectionStarted and then SessionStarted, so
    // some other answer must not lift it.
    if (!m_handshake && (m_phase == Phase::streaming || m_phase == Phase::finishing)) {
        m_phaseDeadline.reset(); // the first answer was all this phase waited for
    }
}

// Asks the caller for a connection in the other dialect and gives the reason. The phase and the
// remaining deadlines stand until restart() runs.
SessionStep RecognitionSessionState::switchDialect(const QString& reason)
{
    // Once per session; restart() follows with the other dialect's connection.
    m_maySwitch = false;
    m_probeDeadline.reset();
    SessionStep step;
    step.switchDialect = reason;
    return step;
}

SessionStep RecognitionSessionState::message(const ServerMessage& message, qint64 now)
{
    using Kind = ServerMessage::Kind;
    SessionStep step;
    if (m_phase == Phase::idle) {
        return step;
    }
    // Done before the phase checks, so a frame that is then ignored as out of turn still counts as
    // an answer.
    if (message.inDialect) {
        answered();
    }
    const bool afterSessionStarted = m_phase == Phase::streaming || m_phase == Phase::finishing;
    switch (message.kind) {
    case Kind::nothing:
        step.note = message.note;
        return step;
    case Kind::acknowledged:
        return step;
    case Kind::foreign:
        if (canSwitch()) {
            return switchDialect(QStringLiteral("%1 framed in the other dialect").arg(message.label));
        }
        step.note = ignored(message.label, "framed in the other dialect");
        return step;
    case Kind::error:
        // While a switch is open, an error leads to another attempt and is not reported as a
        // failure.
        if (canSwitch()) {
            return switchDialect(QStringLiteral("%1 before the first answer").arg(message.label));
        }
        step.failure = message.failure.value_or(ASRError(ASRError::Kind::invalidResponse));
        return end(std::move(step));
    case Kind::refused:
        // The service gives up on the session: whatever phase, nothing more will come.
        step.failure = message.failure.value_or(ASRError::server(QStringLiteral("连接失败")));
        return end(std::move(step));
    case Kind::connectionStarted:
        // Also turns away a duplicate, which finds the phase already at starting, and any such
        // frame in a session without a handshake, which never enters connecting.
        if (m_phase != Phase::connecting) {
            step.note = ignored(message.label, "not waiting for ConnectionStarted");
            return step;
        }
        m_phase = Phase::starting;
        // Replaces the connection deadline, so the wait for SessionStarted gets its full time from
        // this message on.
        m_phaseDeadline = Deadline{now + m_timeouts.session.count(), ASRError::Kind::connectionTimeout};
        step.sendStartSession = true;
        return step;
    case Kind::sessionStarted:
        if (m_phase != Phase::starting) {
            step.note = ignored(message.label, "not waiting for SessionStarted");
            return step;
        }
        // No phase deadline runs while streaming, so a long silence does not end the session;
        // finish() brings the next limit.
        m_phaseDeadline.reset();
        return startStreaming();
    case Kind::partial: {
        if (!afterSessionStarted) {
            step.note = ignored(message.label, "no session streaming");
            return step;
        }
        if (!message.payload) {
            return step;
        }
        const std::optional<QString> text = RecognitionPayloads::readTranscript(*message.payload);
        if (!text) {
            step.failure = ASRError(ASRError::Kind::invalidResponse);
            return end(std::move(step));
        }
        // An empty partial must not erase the last text, which a final result may still need.
        if (!text->isEmpty()) {
            m_latestTranscript = *text;
            step.partial = *text;
        }
        return step;
    }
    case Kind::final: {
        if (!afterSessionStarted) {
            step.note = ignored(message.label, "no session streaming");
            return step;
        }
        // A missing payload counts as empty text, not as a broken document, so the fallback below
        // applies.
        const std::optional<QString> text =
            message.payload ? RecognitionPayloads::readTranscript(*message.payload) : std::optional<QString>(QString());
        if (!text) {
            step.failure = ASRError(ASRError::Kind::invalidResponse);
        } else {
            // After a partial "hello", an empty final result still delivers "hello"; a final
            // "Hello." replaces it.
            step.transcript = text->isEmpty() ? m_latestTranscript : *text;
        }
        return end(std::move(step));
    }
    }
    return step;
}

SessionStep RecognitionSessionState::connectionLost(const ASRError& error, qint64)
{
    SessionStep step;
    if (m_phase == Phase::idle) {
        return step;
    }
    // Only these two kinds can lead to a switch; any other error ends the session at once.
    const bool closed =
        error.kind() == ASRError::Kind::connectionClosed || error.kind() == ASRError::Kind::transportFailed;
    // Before the upgrade nothing was said in any dialect: that is the network's failure, not the dialect's.
    if (closed && m_phase != Phase::handshaking && canSwitch()) {
        return switchDialect(error.kind() == ASRError::Kind::connectionClosed
                                 ? QStringLiteral("connection closed (%1) before the first answer").arg(error.code())
                                 : QStringLiteral("connection lost before the first answer"));
    }
    step.failure = error;
    return end(std::move(step));
}

std::optional<RecognitionSessionState::Deadline> RecognitionSessionState::earliest() const
{
    std::optional<Deadline> next;
    for (const std::optional<Deadline>& candidate : {m_phaseDeadline, m_probeDeadline, m_finishDeadline}) {
        // The strict comparison lets the first in the list win a tie: if the phase and probe
        // deadlines are both at 5000, the session fails instead of switching.
        if (candidate && (!next || candidate->at < next->at)) {
            next = candidate;
        }
    }
    return next;
}

std::optional<qint64> RecognitionSessionState::deadline() const
{
    if (m_phase == Phase::idle) {
        return std::nullopt;
    }
    const std::optional<Deadline> next = earliest();
    return next ? std::optional<qint64>(next->at) : std::nullopt;
}

SessionStep RecognitionSessionState::deadlineReached(qint64 now)
{
    SessionStep step;
    const std::optional<Deadline> next = earliest();
    // A call that comes too early changes nothing, so a timer left over from an earlier deadline
    // does no harm.
    if (m_phase == Phase::idle || !next || now < next->at) {
        return step;
    }
    // No canSwitch() check is needed: this deadline is set only while m_maySwitch holds, and
    // answered() and switchDialect() both remove it.
    if (next->switches) {
        return switchDialect(QStringLiteral("no answer within %1 s of the upgrade")
                                 .arg(QString::asprintf("%.3f", double(m_timeouts.dialectProbe.count()) / 1000)));
    }
    // The deadline carries its own error kind, so the failure tells which wait ran out.
    step.failure = ASRError(next->error);
    return end(std::move(step));
}
