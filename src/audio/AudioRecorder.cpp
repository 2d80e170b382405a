#include "audio/AudioRecorder.h"

#include "audio/RecorderError.h"

AudioRecorder::AudioRecorder(SoundServerConnection& connection, CaptureEndpoint endpoint)
    : m_engine(connection, std::move(endpoint))
{
}

AudioRecorder::~AudioRecorder()
{
    // Ends the capture before the buffers and the converter it uses go away; a recording still
    // running is dropped without calling anyone.
    m_engine.discard();
}

void AudioRecorder::setOnPCMChunk(ChunkCallback callback)
{
    m_onPCMChunk = std::move(callback);
}

void AudioRecorder::setSourceChoice(std::function<QString()> choice)
{
    m_sourceChoice = std::move(choice);
}

void AudioRecorder::setOnNotice(NoticeCallback notice)
{
    m_onNotice = std::move(notice);
}

ErrorDescription AudioRecorder::start()
{
    // A capture that ended early still counts as recording until stop(): nothing starts over it.
    if (m_startedAt || m_engine.isRunning()) {
        return std::nullopt;
    }
    PulseCapture::Request request;
    request.chosenSource = m_sourceChoice ? m_sourceChoice() : QString();
    // Runs while start() waits, before any audio: a start that finds no source keeps the last
    // recording for its take.
    request.onFormat = [this](const PulseCapture::Format& format) {
        m_converter = MonoResampler::create(format.rate, format.channels);
        if (!m_converter) {
            return false;
        }
        m_buffers.reset();
        m_receiver = m_onPCMChunk;
        return true;
    };
    request.onData = [this](const float* interleaved, std::size_t frames) { consume(interleaved, frames); };
    request.onLoss = [this](PulseCapture::SourceLoss loss, const QString& label) {
        notice(loss == PulseCapture::SourceLoss::ChoiceReplaced ? RecorderNotices::choiceReplaced(label)
                                                                : RecorderNotices::captureEnded());
    };
    // The recorder's contract answers at once, so the caller waits here for the capture's outcome;
    // an asynchronous contract would take PulseCapture::start()'s event instead.
    const PulseCapture::Outcome outcome = m_engine.startAndWait(std::move(request));
    if (outcome.kind != PulseCapture::Outcome::Kind::Recording) {
        m_converter.reset();
        m_receiver = nullptr;
    }
    switch (outcome.kind) {
    case PulseCapture::Outcome::Kind::Recording:
        break;
    case PulseCapture::Outcome::Kind::NoSource:
        return describe(RecorderError::noInputDevice);
    case PulseCapture::Outcome::Kind::FormatRefused:
        return describe(RecorderError::cannotCreateConverter);
    case PulseCapture::Outcome::Kind::StreamFailed:
        return outcome.error;
    }
    m_startedAt = std::chrono::steady_clock::now();
    if (outcome.choiceMissing) {
        notice(RecorderNotices::choiceReplaced(outcome.choiceLabel));
    }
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
    // Only the sound-server thread (or stop() after capture has ended) reaches the converter.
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

void AudioRecorder::notice(const QString& text) const
{
    if (m_onNotice) {
        m_onNotice(text);
    }
}
