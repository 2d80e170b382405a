#include "asr/RecognitionSessionState.h"

#include "asr/RecognitionPayloads.h"

RecognitionSessionState::RecognitionSessionState(ASRTimeouts timeouts)
    : m_timeouts(timeouts)
{
}

void RecognitionSessionState::reset()
{
    m_phase = Phase::idle;
    m_sessionID.clear();
    m_latestTranscript.clear();
    m_phaseDeadline.reset();
    m_finishDeadline.reset();
}

SessionStep RecognitionSessionState::end(SessionStep step)
{
    reset();
    return step;
}

QString RecognitionSessionState::ignored(quint32 event, const char* why)
{
    return QStringLiteral("Doubao ASR ignored event %1: %2").arg(event).arg(QLatin1String(why));
}

SessionStep RecognitionSessionState::start(const QString& sessionID, qint64 now)
{
    reset();
    m_sessionID = sessionID;
    m_phase = Phase::handshaking;
    m_phaseDeadline = Deadline{now + m_timeouts.handshake.count(), ASRError::Kind::transportTimeout};
    return {};
}

SessionStep RecognitionSessionState::connected(qint64 now)
{
    if (m_phase == Phase::handshaking) {
        m_phase = Phase::connecting;
        m_phaseDeadline = Deadline{now + m_timeouts.connection.count(), ASRError::Kind::connectionTimeout};
    }
    return {};
}

SessionStep RecognitionSessionState::finish(qint64 now)
{
    SessionStep step;
    if (m_phase == Phase::idle || m_finishDeadline) {
        return step;
    }
    m_finishDeadline = Deadline{now + m_timeouts.recognition.count(), ASRError::Kind::recognitionTimeout};
    if (m_phase == Phase::streaming) {
        m_phase = Phase::finishing;
        m_phaseDeadline.reset();
        step.sendFinishSession = true;
    }
    return step;
}

SessionStep RecognitionSessionState::event(const EventResponse& response, qint64 now)
{
    SessionStep step;
    if (m_phase == Phase::idle) {
        return step;
    }
    const std::optional<RecognitionEvent> event = RecognitionFrames::eventFromRaw(response.event);
    if (!event) {
        step.note = ignored(response.event, "unknown event");
        return step;
    }
    const bool ours = response.sessionID.has_value() && *response.sessionID == m_sessionID;
    const bool afterSessionStarted = m_phase == Phase::streaming || m_phase == Phase::finishing;
    switch (*event) {
    case RecognitionEvent::connectionStarted:
        if (m_phase != Phase::connecting) {
            step.note = ignored(response.event, "not waiting for ConnectionStarted");
            return step;
        }
        m_phase = Phase::starting;
        m_phaseDeadline = Deadline{now + m_timeouts.session.count(), ASRError::Kind::connectionTimeout};
        step.sendStartSession = true;
        return step;
    case RecognitionEvent::connectionFailed:
        // The service gives up on the connection: whatever phase, nothing more will come.
        step.failure = ASRError::server(response.payload.value_or(QStringLiteral("连接失败")));
        return end(std::move(step));
    case RecognitionEvent::sessionStarted:
        if (m_phase != Phase::starting || !ours) {
            step.note = ignored(response.event, ours ? "not waiting for SessionStarted" : "another session");
            return step;
        }
        m_phaseDeadline.reset();
        step.flushAudio = true;
        if (m_finishDeadline) {
            m_phase = Phase::finishing;
            step.sendFinishSession = true;
        } else {
            m_phase = Phase::streaming;
        }
        return step;
    case RecognitionEvent::interimResult:
    case RecognitionEvent::recognitionResult: {
        if (!afterSessionStarted || !ours) {
            step.note = ignored(response.event, ours ? "no session streaming" : "another session");
            return step;
        }
        if (!response.payload) {
            return step;
        }
        const std::optional<QString> text = RecognitionPayloads::readTranscript(*response.payload);
        if (!text) {
            step.failure = ASRError(ASRError::Kind::invalidResponse);
            return end(std::move(step));
        }
        if (!text->isEmpty()) {
            m_latestTranscript = *text;
            step.partial = *text;
        }
        return step;
    }
    case RecognitionEvent::sessionFinished: {
        if (!afterSessionStarted || !ours) {
            step.note = ignored(response.event, ours ? "no session streaming" : "another session");
            return step;
        }
        const std::optional<QString> text = response.payload ? RecognitionPayloads::readTranscript(*response.payload)
                                                             : std::optional<QString>(QString());
        if (!text) {
            step.failure = ASRError(ASRError::Kind::invalidResponse);
        } else {
            step.transcript = text->isEmpty() ? m_latestTranscript : *text;
        }
        return end(std::move(step));
    }
    case RecognitionEvent::startConnection:
    case RecognitionEvent::startSession:
    case RecognitionEvent::finishSession:
    case RecognitionEvent::taskRequest:
    case RecognitionEvent::recognitionEnded:
        break;
    }
    step.note = ignored(response.event, "not an answer the client acts on");
    return step;
}

std::optional<RecognitionSessionState::Deadline> RecognitionSessionState::earliest() const
{
    if (m_phaseDeadline && m_finishDeadline) {
        return m_phaseDeadline->at <= m_finishDeadline->at ? m_phaseDeadline : m_finishDeadline;
    }
    return m_phaseDeadline ? m_phaseDeadline : m_finishDeadline;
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
    if (m_phase == Phase::idle || !next || now < next->at) {
        return step;
    }
    step.failure = ASRError(next->error);
    return end(std::move(step));
}
