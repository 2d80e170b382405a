#include "audio/AudioRecorder.h"

#include "audio/RecorderError.h"

#include <QMetaObject>

AudioRecorder::AudioRecorder(SoundServerConnection& connection, CaptureEndpoint endpoint)
    : m_engine(connection, std::move(endpoint))
{
}

AudioRecorder::~AudioRecorder()
{
    // Ends the capture before the buffers and the converter it uses go away; a recording still
    // running is dropped without calling anyone, and a start under way is never answered.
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

bool AudioRecorder::capturing() const
{
    const std::lock_guard guard(m_timeLock);
    return m_startedAt.has_value();
}

void AudioRecorder::start(StartedCallback started)
{
    if (m_started) {
        // A second caller while the first start is under way hears the same answer.
        m_started = [first = std::move(m_started), second = std::move(started)](const ErrorDescription& error) {
            first(error);
            second(error);
        };
        return;
    }
    // A capture that ended early still counts as recording until stop(): nothing starts over it.
    if (capturing() || m_engine.isRunning()) {
        QMetaObject::invokeMethod(
            &m_owner, [started = std::move(started)] { started(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // Everything the sound-server thread will use is made ready here, before the capture can run:
    // the engine's lock hands it over.
    m_buffers.beginRecording();
    m_receiver = m_onPCMChunk;
    m_converter.reset();
    m_started = std::move(started);
    const quint64 serial = ++m_startSerial;

    PulseCapture::Request request;
    request.chosenSource = m_sourceChoice ? m_sourceChoice() : QString();
    request.onFormat = [this](const PulseCapture::Format& format) {
        m_converter = MonoResampler::create(format.rate, format.channels);
        return m_converter != nullptr;
    };
    request.onData = [this](const float* interleaved, std::size_t frames) { consume(interleaved, frames); };
    request.onLoss = [this](PulseCapture::SourceLoss loss, const QString& label) {
        notice(loss == PulseCapture::SourceLoss::ChoiceReplaced ? RecorderNotices::choiceReplaced(label)
                                                                : RecorderNotices::captureEnded());
    };
    // The outcome comes on the sound-server thread (or at once); the answer belongs to our thread.
    m_engine.start(std::move(request), [this, serial](const PulseCapture::Outcome& outcome) {
        if (outcome.kind == PulseCapture::Outcome::Kind::Recording) {
            const std::lock_guard guard(m_timeLock);
            m_startedAt = std::chrono::steady_clock::now();
        }
        QMetaObject::invokeMethod(
            &m_owner, [this, serial, outcome] { answerStart(serial, outcome); }, Qt::QueuedConnection);
    });
}

void AudioRecorder::answerStart(quint64 serial, const PulseCapture::Outcome& outcome)
{
    if (serial != m_startSerial || !m_started) {
        return; // stop() ended this start, or a newer one runs
    }
    const StartedCallback started = std::exchange(m_started, nullptr);
    ErrorDescription error;
    switch (outcome.kind) {
    case PulseCapture::Outcome::Kind::Recording:
        break;
    case PulseCapture::Outcome::Kind::NoSource:
        error = describe(RecorderError::noInputDevice);
        break;
    case PulseCapture::Outcome::Kind::FormatRefused:
        error = describe(RecorderError::cannotCreateConverter);
        break;
    case PulseCapture::Outcome::Kind::StreamFailed:
        error = outcome.error;
        break;
    }
    if (error) {
        // The engine has closed the stream: nothing on the sound-server thread uses these any more.
        m_converter.reset();
        m_receiver = nullptr;
    } else if (outcome.choiceMissing) {
        notice(RecorderNotices::choiceReplaced(outcome.choiceLabel));
    }
    started(error);
}

double AudioRecorder::stop()
{
    // A start still under way ends here, unanswered.
    const bool starting = m_started != nullptr;
    m_started = nullptr;
    // Hands over what the server still holds, then ends the capture thread's part.
    m_engine.stop();
    std::optional<SteadyTime> startedAt;
    {
        const std::lock_guard guard(m_timeLock);
        startedAt = std::exchange(m_startedAt, std::nullopt);
    }
    if (!startedAt) {
        m_converter.reset();
        m_receiver = nullptr;
        if (starting) {
            // This start's recording is the last one now, empty as it is.
            m_buffers.finish();
        }
        // Otherwise nothing was recording: the last recording stays available until it is taken.
        return 0.0;
    }
    // A monotonic clock: a wall-clock change during a recording must not bend its duration.
    const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - *startedAt).count();
    if (m_converter) {
        deliver(m_buffers.enqueue(m_converter->flush()));
        m_converter.reset();
    }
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
