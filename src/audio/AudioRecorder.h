#pragma once

#include "app/Recorder.h"
#include "audio/MonoResampler.h"
#include "audio/PcmChunkBuffer.h"
#include "audio/PulseCapture.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Records the chosen microphone (else the default one) as 16 kHz mono s16le. Live chunks of 6400
// bytes reach the chunk callback on the sound-server thread; stop() hands over the shorter remainder on
// the caller's thread, so everything the callback received is exactly the recording
// takeLastRecordingPCM() answers. A chosen microphone that is missing, or unplugged while
// recording, is replaced by the default one; if none is left, the recording keeps what it has and
// ends at stop() as usual.
// start(), stop() and takeLastRecordingPCM() belong to the thread that made the recorder (the GUI
// thread); start()'s answer is posted there, never given inside start().
class AudioRecorder final : public Recorder {
public:
    explicit AudioRecorder(SoundServerConnection& connection, CaptureEndpoint endpoint = {});
    ~AudioRecorder() override;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // A sentence for the user about the microphone: the chosen one was missing or went away and
    // the default one took over, or capture ended early. Called on the GUI thread just before
    // start()'s answer, or on the sound-server thread while recording.
    using NoticeCallback = std::function<void(const QString& text)>;

    // Takes effect at the next start(); one recording talks to one receiver from start to stop.
    void setOnPCMChunk(ChunkCallback callback) override;
    // Asked at every start() for the sound server's name of the source to record from; an empty
    // answer (or none set) means the default source.
    void setSourceChoice(std::function<QString()> choice);
    // Set before the first start().
    void setOnNotice(NoticeCallback notice);
    void start(StartedCallback started) override;
    double stop() override;
    QByteArray takeLastRecordingPCM() override;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // On the GUI thread: the capture's outcome for the start numbered serial.
    void answerStart(quint64 serial, const PulseCapture::Outcome& outcome);
    bool capturing() const;
    void consume(const float* interleaved, std::size_t frames);
    void deliver(const QList<QByteArray>& chunks) const;
    void notice(const QString& text) const;

    ChunkCallback m_onPCMChunk;
    // The receiver of the recording in progress; set before capture begins, read by the
    // sound-server thread until stop() has ended capture.
    ChunkCallback m_receiver;
    std::function<QString()> m_sourceChoice;
    NoticeCallback m_onNotice;
    // Lives on the recorder's thread and receives start()'s answer there; answers still posted
    // when the recorder goes are dropped with it.
    QObject m_owner;
    PulseCapture m_engine;
    PcmChunkBuffer m_buffers;
    std::unique_ptr<MonoResampler> m_converter;
    // The answer still due for the start under way, and that start's number: an answer for an
    // earlier start, or for one that stop() ended, is dropped.
    StartedCallback m_started;
    quint64 m_startSerial = 0;
    // When capture began: set on the sound-server thread as the stream opens, so that a stop()
    // between that moment and the answer still ends a recording.
    mutable std::mutex m_timeLock;
    std::optional<SteadyTime> m_startedAt;
};
