#include "app/LatencyMeter.h"

#include "app/Clock.h"

namespace {

QString figure(const std::optional<qint64>& milliseconds)
{
    return milliseconds ? QString::number(*milliseconds) : QStringLiteral("-");
}

} // namespace

std::optional<qint64> LatencyMeter::Step::milliseconds() const
{
    if (!start || !end) {
        return std::nullopt;
    }
    // A clock set back in between gives no figure rather than a negative one.
    const qint64 elapsed = start->msecsTo(*end);
    return elapsed >= 0 ? std::optional<qint64>(elapsed) : std::nullopt;
}

void LatencyMeter::begin(Step& step)
{
    step = Step{m_clock.now(), std::nullopt};
}

void LatencyMeter::end(Step& step)
{
    if (step.start && !step.end) {
        step.end = m_clock.now();
    }
}

void LatencyMeter::pressed()
{
    m_pressToFirstAudio = {};
    m_releaseToFinal = {};
    m_polish = {};
    m_paste = {};
    begin(m_pressToFirstAudio);
}

void LatencyMeter::firstAudio()
{
    end(m_pressToFirstAudio);
}

void LatencyMeter::released()
{
    begin(m_releaseToFinal);
}

void LatencyMeter::finalTranscript()
{
    end(m_releaseToFinal);
}

void LatencyMeter::polishStarted()
{
    begin(m_polish);
}

void LatencyMeter::polishFinished()
{
    end(m_polish);
}

void LatencyMeter::textReady()
{
    begin(m_paste);
}

void LatencyMeter::inserted()
{
    end(m_paste);
}

DictationLatency LatencyMeter::latency() const
{
    return {m_pressToFirstAudio.milliseconds(), m_releaseToFinal.milliseconds(), m_polish.milliseconds(),
            m_paste.milliseconds()};
}

QString LatencyMeter::logLine(const DictationLatency& latency)
{
    return QStringLiteral("latency pressToFirstAudioMs=%1 releaseToFinalMs=%2 polishMs=%3 pasteMs=%4")
        .arg(figure(latency.pressToFirstAudioMs), figure(latency.releaseToFinalMs), figure(latency.polishMs),
             figure(latency.pasteMs));
}
