#include "audio/AudioRecorder.h"

#include "audio/RecorderError.h"

AudioRecorder::AudioRecorder(CaptureEndpoint endpoint)
    : m_engine(std::move(endpoint))
{
}

AudioRecorder::~AudioRecorder()
{
    // Ends the capture thread before the buffers and the converter it uses go away; a recording
    // still running is dropped without calling anyone.
    m_engine.discard();
}

void AudioRecorder::setOnPCMChunk(ChunkCallback callback)
{
    m_onPCMChunk = std::move(callback);
}

ErrorDescription AudioRecorder::start()
{
    if (m_engine.isRunning()) {
        return std::nullopt;
    }
    const std::optional<PulseCapture::Format> format = m_engine.open();
    if (!format) {
        return describe(RecorderError::noInputDevice);
    }
    m_converter = MonoResampler::create(format->rate, format->channels);
    if (!m_converter) {
        m_engine.stop();
        return describe(RecorderError::cannotCreateConverter);
    }
    m_buffers.reset();
    m_receiver = m_onPCMChunk;
    if (ErrorDescription failure =
            m_engine.start([this](const float* interleaved, std::size_t frames) { consume(interleaved, frames); })) {
        m_converter.reset();
        m_receiver = nullptr;
        return failure;
    }
    m_startedAt = std::chrono::steady_clock::now();
    return std::nullopt;
}

double AudioRecorder::stop()
{
    // A monotonic clock: a wall-clock change during a recording must not bend its duration.
    const double duration =
        m_startedAt ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_startedAt).count() : 0.0;
    if (!m_startedAt) {
        // Nothing is recording: the last recording stays available until it is taken.
        m_engine.stop();
        return 0.0;
    }
    // Hands over what the server still holds, then ends the capture thread's part.
    m_engine.stop();
    if (m_converter) {
        deliver(m_buffers.enqueue(m_converter->flush()));
        m_converter.reset();
    }
    m_startedAt.reset();
    const QByteArray remainder = m_buffers.finish();
    if (!remainder.isEmpty() && m_receiver) {
        m_receiver(remainder);
    }
    m_receiver = nullptr;
    return duration;
}

QByteArray AudioRecorder::takeLastRecordingPCM()
{
    return m_buffers.takeLastRecording();
}

void AudioRecorder::consume(const float* interleaved, std::size_t frames)
{
    // Only the capture thread (or stop() after it has ended) reaches the converter.
    deliver(m_buffers.enqueue(m_converter->convert(interleaved, frames)));
}

void AudioRecorder::deliver(const QList<QByteArray>& chunks) const
{
    if (!m_receiver) {
        return;
    }
    for (const QByteArray& chunk : chunks) {
        m_receiver(chunk);
    }
}
