#pragma once

#include "app/RecordingEndCause.h"

#include <QString>
#include <chrono>
#include <optional>

// When a recording ends without the user's key, and what the card says before it does. Every
// recording ends at the limit (a held key whose release never came included); a tapped (latched)
// recording also ends after the chosen silence once speech was heard. Pure: the caller says how
// long the recording has run and what the voice-activity detector heard.
class RecordingEndRule {
public:
    using Duration = std::chrono::milliseconds;

    static constexpr int defaultLimitMinutes = 10;
    static constexpr int maximumLimitMinutes = 30;
    static constexpr int minimumLimitMinutes = 1;
    static constexpr int minimumSilenceSeconds = 2;
    static constexpr int maximumSilenceSeconds = 10;

    struct Timing {
        Duration limit = std::chrono::minutes(defaultLimitMinutes);
        // The card warns this long before the limit.
        Duration limitWarning = std::chrono::seconds(30);
        // Silence that ends a tapped recording; nothing: it never ends on silence.
        std::optional<Duration> silence;
        // The card counts the last this-many seconds of the silence down.
        Duration silenceCountdown = std::chrono::seconds(3);
    };

    struct Heard {
        bool speech = false;       // speech came since the recording began
        double silenceSeconds = 0; // since that speech ended; 0 while it goes on (or before it)
    };

    struct Verdict {
        std::optional<RecordingEndCause> end;
        // What the card's detail line says instead of its usual hint; empty: the usual hint.
        QString note;
        bool operator==(const Verdict&) const = default;
    };

    static Verdict judge(const Timing& timing, double elapsedSeconds, bool latched, const Heard& heard);

    // The setting's values: minutes clamped to 1–30; seconds 0 (off) or clamped to 2–10.
    static int clampLimitMinutes(int minutes);
    static int clampSilenceSeconds(int seconds);
};
