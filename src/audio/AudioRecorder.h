#pragma once

#include "app/Recorder.h"
#include "audio/MonoResampler.h"
#include "audio/PcmChunkBuffer.h"
#include "audio/PulseCapture.h"

#include <chrono>
#include <memory>
#include <optional>

// Records the default microphone as 16 kHz mono s16le. Live chunks of 6400 bytes reach the chunk
// callback on the capture thread; stop() hands over the shorter remainder on the caller's thread,
// so everything the callback received is exactly the recording takeLastRecordingPCM() answers.
// start(), stop() and takeLastRecordingPCM() belong to the GUI thread.
class AudioRecorder final : public Recorder {
public:
    explicit AudioRecorder(CaptureEndpoint endpoint = {});
    ~AudioRecorder() override;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Takes effect at the next start(); one recording talks to one receiver from start to stop.
    void setOnPCMChunk(ChunkCallback callback) override;
    ErrorDescription start() override;
    double stop() override;
    QByteArray takeLastRecordingPCM() override;

private:
    void consume(const float* interleaved, std::size_t frames);
    void deliver(const QList<QByteArray>& chunks) const;

    ChunkCallback m_onPCMChunk;
    // The receiver of the recording in progress; set before capture begins, read by the capture
    // thread until stop() has ended capture.
    ChunkCallback m_receiver;
    PulseCapture m_engine;
    PcmChunkBuffer m_buffers;
    std::unique_ptr<MonoResampler> m_converter;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
};
