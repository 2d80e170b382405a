#pragma once

#include "app/Outcome.h"

#include <QByteArray>
#include <functional>

// Microphone capture as 16 kHz mono s16le PCM.
class Recorder {
public:
    // Called on the capture thread with every chunk, and once more from inside stop() with the
    // remainder; never with an empty buffer.
    using ChunkCallback = std::function<void(const QByteArray&)>;

    virtual ~Recorder() = default;

    virtual void setOnPCMChunk(ChunkCallback callback) = 0;
    // Capture has begun, or the error's user message.
    virtual ErrorDescription start() = 0;
    // Ends capture and answers the recording's duration in seconds; 0 when nothing was recording.
    virtual double stop() = 0;
    // The whole last recording, exactly the bytes the callback received; the copy is emptied.
    virtual QByteArray takeLastRecordingPCM() = 0;
};
