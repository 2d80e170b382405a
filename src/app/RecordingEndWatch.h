#pragma once

#include "app/RecordingEndRule.h"
#include "app/VoiceActivityDetector.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class Clock;

// Watches one recording for the ends the user does not make: the limit and, for a tapped
// recording, the silence after speech (RecordingEndRule). Its captured audio goes through the
// voice-activity detector here, on the GUI thread; nothing of it leaves the machine. The rule is
// asked again with every piece of audio and on a steady tick, so the limit is kept even when the
// microphone delivers nothing at all.
class RecordingEndWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTick{200};

    explicit RecordingEndWatch(const Clock& clock, QObject* parent = nullptr);

    void setTick(std::chrono::milliseconds tick) { m_tick.setInterval(tick); }

    // A recording began at startedAt.
    void begin(const RecordingEndRule::Timing& timing, const QDateTime& startedAt);
    void setLatched(bool latched);
    void feed(const QByteArray& pcm);
    // The recording ended some other way: nothing more is said or ended.
    void stop();
    bool isWatching() const { return m_watching; }
    const VoiceActivityDetector& detector() const { return m_detector; }

Q_SIGNALS:
    // The card's detail line; empty: its usual hint.
    void noteChanged(const QString& note);
    // Emitted once; the watch has stopped already.
    void ended(RecordingEndCause cause);

private:
    void evaluate();

    const Clock& m_clock;
    QTimer m_tick;
    VoiceActivityDetector m_detector;
    RecordingEndRule::Timing m_timing;
    QDateTime m_startedAt;
    bool m_latched = false;
    bool m_watching = false;
    QString m_note;
};
