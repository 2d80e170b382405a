#pragma once

#include "app/Recorder.h"
#include "audio/MonoResampler.h"
#include "audio/PcmChunkBuffer.h"
#include "audio/PulseCapture.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Records the chosen microphone (else the default one) as 16 kHz mono s16le. Live chunks of 6400
// bytes reach the chunk callback on the sound-server thread; stop() hands over the shorter remainder on
// the caller's thread, so everything the callback received is exactly the recording
// takeLastRecordingPCM() answers. A chosen microphone that is missing, or unplugged while
// recording, is replaced by the default one; if none is left, the recording keeps what it has and
// ends at stop() as usual.
// start(), stop() and takeLastRecordingPCM() belong to the GUI thread.
class AudioRecorder final : public Recorder {
public:
    explicit AudioRecorder(SoundServerConnection& connection, CaptureEndpoint endpoint = {});
    ~AudioRecorder() override;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // A sentence for the user about the microphone: the chosen one was missing or went away and
    // the default one took over, or capture ended early. Called on the GUI thread from start(),
    // or on the sound-server thread while recording.
    using NoticeCallback = std::function<void(const QString& text)>;

    // Takes effect at the next start(); one recording talks to one receiver from start to stop.
    void setOnPCMChunk(ChunkCallback callback) override;
    // Asked at every start() for the sound server's name of the source to record from; an empty
    // answer (or none set) means the default source.
    void setSourceChoice(std::function<QString()> choice);
    // Set before the first start().
    void setOnNotice(NoticeCallback notice);
    ErrorDescription start() override;
    double stop() override;
    QByteArray takeLastRecordingPCM() override;

private:
    void consume(const float* interleaved, std::size_t frames);
    void deliver(const QList<QByteArray>& chunks) const;
    void notice(const QString& text) const;

    ChunkCallback m_onPCMChunk;
    // The receiver of the recording in progress; set before capture begins, read by the
    // sound-server thread until stop() has ended capture.
    ChunkCallback m_receiver;
    std::function<QString()> m_sourceChoice;
    NoticeCallback m_onNotice;
    PulseCapture m_engine;
    PcmChunkBuffer m_buffers;
    std::unique_ptr<MonoResampler> m_converter;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
};
