#pragma once

#include <QtGlobal>
#include <optional>

// How long the steps of one dictation took, in milliseconds; a step that did not happen (no
// polish, copy-only, a failure before it) stays empty.
struct DictationLatency {
    std::optional<qint64> pressToFirstAudioMs; // hotkey press → first captured audio
    std::optional<qint64> releaseToFinalMs;    // hotkey release → final transcript
    std::optional<qint64> polishMs;            // polish request → its answer
    std::optional<qint64> pasteMs;             // text ready → paste keystroke posted

    bool isEmpty() const { return !pressToFirstAudioMs && !releaseToFinalMs && !polishMs && !pasteMs; }
    friend bool operator==(const DictationLatency&, const DictationLatency&) = default;
};
