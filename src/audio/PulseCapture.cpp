#include "audio/PulseCapture.h"

#include "app/OutsideText.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>
#include <vector>

namespace {

// Small fragments keep the first audio close to the start; the server still batches as it must.
constexpr pa_usec_t fragmentUsec = 10 * PA_USEC_PER_MSEC;

QString errorText(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

QString contextErrorText(const pa_context* context)
{
    return errorText(context != nullptr ? pa_context_errno(context) : PA_ERR_UNKNOWN);
}

} // namespace

PulseCapture::PulseCapture(SoundServerConnection& connection, CaptureEndpoint endpoint)
    : m_connection(connection)
    , m_endpoint(std::move(endpoint))
    , m_deadline(connection)
    , m_later(connection)
{
    const SoundServerConnection::Lock lock(m_connection);
    m_connection.attach(*this);
}

PulseCapture::~PulseCapture()
{
    const SoundServerConnection::Lock lock(m_connection);
    closeStream(false);
    m_connection.detach(*this);
}

void PulseCapture::start(Request request, StartedCallback started)
{
    const SoundServerConnection::Lock lock(m_connection);
    begin(std::move(request), std::move(started));
}

void PulseCapture::stop()
{
    const SoundServerConnection::Lock lock(m_connection);
    closeStream(true);
}

void PulseCapture::discard()
{
    const SoundServerConnection::Lock lock(m_connection);
    closeStream(false);
}

bool PulseCapture::isRunning() const
{
    const SoundServerConnection::Lock lock(m_connection);
    return m_phase != Phase::Idle;
}

void PulseCapture::begin(Request request, StartedCallback started)
{
    closeStream(true);
    m_request = std::move(request);
    m_started = std::move(started);
    m_choiceMissing = false;
    m_onChosenSource = false;
    m_choiceLabel = OutsideText::serviceWords(m_request.chosenSource);
    m_phase = Phase::Connecting;
    if (m_connection.state() != SoundServerConnection::State::Ready) {
        // A server that went away may be back: ask now rather than at the next reconnect.
        m_connection.connectNow();
        if (m_connection.state() == SoundServerConnection::State::Connecting) {
            m_deadline.start(m_endpoint.timeout, [this] { report(Outcome::Kind::NoSource); });
            return;
        }
        if (m_connection.state() == SoundServerConnection::State::Down) {
            report(Outcome::Kind::NoSource);
            return;
        }
    }
    findSource();
}

void PulseCapture::connected(pa_context*)
{
    if (m_phase == Phase::Connecting) {
        m_deadline.stop();
        findSource();
    }
}

void PulseCapture::disconnected()
{
    switch (m_phase) {
    case Phase::Connecting:
    case Phase::FindingChoice:
    case Phase::FindingDefault:
        report(Outcome::Kind::NoSource);
        break;
    case Phase::Opening:
        report(Outcome::Kind::StreamFailed, errorText(PA_ERR_CONNECTIONTERMINATED));
        break;
    case Phase::Recording:
        // The stream fails with the connection; the replacement finds no server and ends the capture.
        noteLoss();
        break;
    case Phase::Replacing:
        m_lookup.cancel();
        endCapture();
        break;
    case Phase::Idle:
        break;
    }
}

void PulseCapture::findSource()
{
    const QByteArray chosen = m_request.chosenSource.toUtf8();
    if (chosen.isEmpty()) {
        findDefault();
        return;
    }
    m_phase = Phase::FindingChoice;
    ask(chosen, [this](const SoundSourceInfo& source) {
        if (!source.found) {
            m_choiceMissing = true;
            findDefault();
            return;
        }
        m_onChosenSource = true;
        if (!source.description.isEmpty()) {
            m_choiceLabel = source.description;
        }
        openOn(source);
    });
}

void PulseCapture::findDefault()
{
    m_phase = Phase::FindingDefault;
    ask(m_endpoint.source.toUtf8(), [this](const SoundSourceInfo& source) {
        // In place of a chosen microphone only another microphone will do, never a monitor of an
        // output (what the server makes its default when no microphone is left).
        if (m_choiceMissing && source.monitor) {
            report(Outcome::Kind::NoSource);
            return;
        }
        openOn(source);
    });
}

void PulseCapture::ask(const QByteArray& name, SoundSourceLookup::Done done)
{
    m_deadline.start(m_endpoint.timeout, [this] { report(Outcome::Kind::NoSource); });
    const bool asked = m_lookup.start(m_connection.context(), name, [this, done](const SoundSourceInfo& source) {
        m_deadline.stop();
        done(source);
    });
    if (!asked) {
        report(Outcome::Kind::NoSource);
    }
}

void PulseCapture::openOn(const SoundSourceInfo& source)
{
    if (!source.hasUsableFormat()) {
        report(Outcome::Kind::NoSource);
        return;
    }
    m_sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    m_sampleFormat.rate = source.sampleFormat.rate;
    m_sampleFormat.channels = source.sampleFormat.channels;
    m_channelMap = source.channelMap;
    if (m_request.onFormat &&
        !m_request.onFormat(Format{static_cast<double>(m_sampleFormat.rate), m_sampleFormat.channels})) {
        report(Outcome::Kind::FormatRefused);
        return;
    }
    m_phase = Phase::Opening;
    // A chosen source is kept to: if it goes, the server kills the stream instead of moving it
    // somewhere on its own, and the replacement below tells the user.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (m_onChosenSource ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS));
    if (!openStream(source.name, flags)) {
        report(Outcome::Kind::StreamFailed, contextErrorText(m_connection.context()));
        return;
    }
    m_deadline.start(m_endpoint.timeout, [this] { report(Outcome::Kind::StreamFailed, errorText(PA_ERR_TIMEOUT)); });
}

bool PulseCapture::isStarting() const
{
    return m_phase == Phase::Connecting || m_phase == Phase::FindingChoice || m_phase == Phase::FindingDefault ||
           m_phase == Phase::Opening;
}

void PulseCapture::report(Outcome::Kind kind, const QString& error)
{
    if (!isStarting()) {
        return;
    }
    m_deadline.stop();
    m_lookup.cancel();
    const Outcome outcome{kind, error, m_choiceMissing, m_choiceLabel};
    const StartedCallback started = std::move(m_started);
    m_started = nullptr;
    if (kind == Outcome::Kind::Recording) {
        m_phase = Phase::Recording;
    } else {
        // Never called inside the stream's own callback: the stream may go here.
        closeStream(false);
    }
    if (started) {
        started(outcome);
    }
}

bool PulseCapture::openStream(const QByteArray& device, pa_stream_flags_t flags)
{
    pa_context* context = m_connection.context();
    if (context == nullptr) {
        return false;
    }
    m_stream = pa_stream_new(context, "Voxmere recording", &m_sampleFormat, &m_channelMap);
    if (m_stream == nullptr) {
        return false;
    }
    pa_stream_set_state_callback(m_stream, &PulseCapture::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseCapture::onStreamRead, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragmentUsec, &m_sampleFormat));
    return pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &attributes, flags) >= 0;
}

void PulseCapture::releaseStream()
{
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseCapture::closeStream(bool deliverRemaining)
{
    m_deadline.stop();
    m_later.stop();
    m_lookup.cancel();
    if (m_stream != nullptr) {
        if (deliverRemaining && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            drainStream();
        }
        releaseStream();
    }
    m_phase = Phase::Idle;
    m_lossPending = false;
    m_onChosenSource = false;
    m_request = Request{};
    m_started = nullptr;
}

void PulseCapture::onStreamState(pa_stream* stream, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    if (stream != capture->m_stream) {
        return;
    }
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (capture->m_phase == Phase::Opening) {
        if (state == PA_STREAM_READY) {
            capture->report(Outcome::Kind::Recording);
        } else if (!PA_STREAM_IS_GOOD(state)) {
            // The stream may not be released inside its own callback: the outcome follows at once.
            const QString error = contextErrorText(pa_stream_get_context(stream));
            capture->m_deadline.stop();
            capture->m_later.start(std::chrono::microseconds(0),
                                   [capture, error] { capture->report(Outcome::Kind::StreamFailed, error); });
        }
        return;
    }
    if (capture->m_phase == Phase::Recording && !PA_STREAM_IS_GOOD(state)) {
        capture->noteLoss();
    }
}

void PulseCapture::noteLoss()
{
    if (m_lossPending) {
        return;
    }
    // The stream may not be released inside its own callback: the replacement runs next.
    m_lossPending = true;
    m_later.start(std::chrono::microseconds(0), [this] { replaceLostStream(); });
}

void PulseCapture::replaceLostStream()
{
    if (!m_lossPending || m_phase != Phase::Recording) {
        return;
    }
    m_lossPending = false;
    if (m_stream != nullptr) {
        releaseStream();
    }
    if (!m_onChosenSource) {
        endCapture();
        return;
    }
    m_onChosenSource = false;
    m_phase = Phase::Replacing;
    // The replacement is looked up before it is opened: see takeOver().
    if (!m_lookup.start(m_connection.context(), m_endpoint.source.toUtf8(),
                        [this](const SoundSourceInfo& fallback) { takeOver(fallback); })) {
        endCapture();
    }
}

void PulseCapture::takeOver(const SoundSourceInfo& fallback)
{
    // Only a microphone takes over. With none left, the server's default is the monitor of an
    // output, and recording what is being played is not what the user is dictating. Same format
    // as before, converted by the server: the resampler and the recording's timeline go on
    // unchanged. The default's stream may be moved later, like any default stream.
    if (fallback.found && !fallback.monitor && openStream(fallback.name, PA_STREAM_ADJUST_LATENCY)) {
        m_phase = Phase::Recording;
        if (m_request.onLoss) {
            m_request.onLoss(SourceLoss::ChoiceReplaced, m_choiceLabel);
        }
        return;
    }
    if (m_stream != nullptr) {
        releaseStream();
    }
    endCapture();
}

void PulseCapture::endCapture()
{
    m_phase = Phase::Idle;
    if (m_request.onLoss) {
        m_request.onLoss(SourceLoss::CaptureEnded, m_choiceLabel);
    }
}

void PulseCapture::onStreamRead(pa_stream*, std::size_t, void* self)
{
    static_cast<PulseCapture*>(self)->drainStream();
}

void PulseCapture::drainStream()
{
    const std::size_t frameBytes = pa_frame_size(&m_sampleFormat);
    while (pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        const std::size_t frames = bytes / frameBytes;
        if (m_request.onData && frames > 0) {
            if (data != nullptr) {
                m_request.onData(static_cast<const float*>(data), frames);
            } else {
                // A hole in the server's buffer: keep the timeline with silence.
                const std::vector<float> silence(frames * m_sampleFormat.channels, 0.0f);
                m_request.onData(silence.data(), frames);
            }
        }
        pa_stream_drop(m_stream);
    }
}
