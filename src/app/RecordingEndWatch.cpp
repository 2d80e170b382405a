#include "app/RecordingEndWatch.h"

#include "app/Clock.h"

#include <algorithm>

RecordingEndWatch::RecordingEndWatch(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_tick.setInterval(defaultTick);
    connect(&m_tick, &QTimer::timeout, this, &RecordingEndWatch::evaluate);
}

void RecordingEndWatch::begin(const RecordingEndRule::Timing& timing, const QDateTime& startedAt)
{
    m_timing = timing;
    m_startedAt = startedAt;
    m_latched = false;
    m_note.clear();
    m_detector.reset();
    m_watching = true;
    m_tick.start();
}

void RecordingEndWatch::setLatched(bool latched)
{
    m_latched = latched;
    evaluate();
}

void RecordingEndWatch::feed(const QByteArray& pcm)
{
    if (!m_watching) {
        return;
    }
    m_detector.feed(pcm);
    evaluate();
}

void RecordingEndWatch::stop()
{
    m_watching = false;
    m_tick.stop();
    m_note.clear();
}

void RecordingEndWatch::evaluate()
{
    if (!m_watching) {
        return;
    }
    // The clock may be set back while recording; the audio captured counts too, so neither a clock
    // that stands still nor one turned back keeps a recording past its limit.
    const double elapsed = std::max(double(m_startedAt.msecsTo(m_clock.now())) / 1000.0, m_detector.audioSeconds());
    const RecordingEndRule::Verdict verdict =
        RecordingEndRule::judge(m_timing, elapsed, m_latched, {m_detector.speechHeard(), m_detector.silenceSeconds()});
    if (verdict.end) {
        stop();
        Q_EMIT ended(*verdict.end);
        return;
    }
    if (verdict.note != m_note) {
        m_note = verdict.note;
        Q_EMIT noteChanged(m_note);
    }
}
