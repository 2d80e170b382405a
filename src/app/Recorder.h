#pragma once

#include "app/Outcome.h"

#include <QByteArray>
#include <functional>

// Microphone capture as 16 kHz mono s16le PCM. Used from the GUI thread; only the chunk callback
// runs elsewhere.
class Recorder {
public:
    // Called on the capture thread with every chunk, and once more from inside stop() with the
    // remainder; never with an empty buffer.
    using ChunkCallback = std::function<void(const QByteArray&)>;
    // The answer to start(): nothing once capture runs, else the error's user message.
    using StartedCallback = std::function<void(const ErrorDescription& error)>;

    virtual ~Recorder() = default;

    virtual void setOnPCMChunk(ChunkCallback callback) = 0;
    // Asks for capture to begin and returns without waiting for the sound server. The answer
    // comes once on the GUI thread: later as an event, or before start() returns when it is known
    // at once. A stop() before the answer ends the start, and then no answer comes at all.
    virtual void start(StartedCallback started) = 0;
    // Ends capture, or a start still under way, and answers the recording's duration in seconds;
    // 0 when nothing was recording.
    virtual double stop() = 0;
    // The whole last recording, exactly the bytes the callback received; the copy is emptied.
    virtual QByteArray takeLastRecordingPCM() = 0;
};
