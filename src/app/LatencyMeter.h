#pragma once

#include "app/DictationLatency.h"

#include <QDateTime>
#include <QString>
#include <optional>

class Clock;

// The moments of one dictation, read from the injectable clock, and the step timings they give.
// A step is measured only when both of its ends were seen, in order.
class LatencyMeter {
public:
    explicit LatencyMeter(const Clock& clock)
        : m_clock(clock)
    {
    }

    // A new dictation: everything noted before is forgotten.
    void pressed();
    // Only the first one after the press counts.
    void firstAudio();
    void released();
    void finalTranscript();
    void polishStarted();
    void polishFinished();
    void textReady();
    void inserted();

    DictationLatency latency() const;
    // "latency pressToFirstAudioMs=… releaseToFinalMs=… polishMs=… pasteMs=…", "-" for a step not measured.
    static QString logLine(const DictationLatency& latency);

private:
    struct Step {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
        std::optional<qint64> milliseconds() const;
    };
    void begin(Step& step);
    void end(Step& step);

    const Clock& m_clock;
    Step m_pressToFirstAudio;
    Step m_releaseToFinal;
    Step m_polish;
    Step m_paste;
};
