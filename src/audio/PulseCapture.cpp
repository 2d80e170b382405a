#include "audio/PulseCapture.h"

#include "app/OutsideText.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <vector>

// One source lookup in flight; filled on the sound-server thread.
struct PulseSourceLookup {
    pa_threaded_mainloop* mainloop = nullptr;
    bool done = false;
    bool found = false;
    QByteArray name;
    QString description;
    bool monitor = false;
    pa_sample_spec sampleFormat{};
    pa_channel_map channelMap{};
};

namespace {

// Small fragments keep the first audio close to start(); the server still batches as it must.
constexpr pa_usec_t fragmentUsec = 10 * PA_USEC_PER_MSEC;

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* lookup = static_cast<PulseSourceLookup*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) {
        lookup->name = info->default_source_name;
    }
    lookup->done = true;
    pa_threaded_mainloop_signal(lookup->mainloop, 0);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* lookup = static_cast<PulseSourceLookup*>(userdata);
    if (eol == 0 && info != nullptr) {
        lookup->found = true;
        lookup->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        if (info->description != nullptr) {
            lookup->description = OutsideText::serviceWords(QString::fromUtf8(info->description));
        }
        lookup->sampleFormat = info->sample_spec;
        lookup->channelMap = info->channel_map;
        return;
    }
    lookup->done = true;
    pa_threaded_mainloop_signal(lookup->mainloop, 0);
}

} // namespace

PulseCapture::PulseCapture(CaptureEndpoint endpoint)
    : m_endpoint(std::move(endpoint))
{
}

PulseCapture::~PulseCapture()
{
    discard();
    closeConnection();
}

std::optional<PulseCapture::Format> PulseCapture::open(const QString& chosenSource)
{
    closeStream(true);
    m_choiceMissing = false;
    m_onChosenSource = false;
    m_choiceLabel = OutsideText::serviceWords(chosenSource);
    // A connection kept from the previous recording is used again while the server still has it:
    // connecting costs several round trips, and open() runs on every hotkey press.
    if (!isConnected()) {
        closeConnection();
        connect();
    }
    if (m_mainloop == nullptr) {
        return std::nullopt;
    }

    pa_threaded_mainloop_lock(m_mainloop);
    bool ready = m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    PulseSourceLookup lookup;
    lookup.mainloop = m_mainloop;
    if (ready && !chosenSource.isEmpty()) {
        ready = lookUpSource(chosenSource.toUtf8(), lookup);
        if (lookup.found) {
            m_onChosenSource = true;
            if (!lookup.description.isEmpty()) {
                m_choiceLabel = lookup.description;
            }
        } else if (ready) {
            m_choiceMissing = true;
            lookup = PulseSourceLookup{};
            lookup.mainloop = m_mainloop;
        }
    }
    if (ready && !lookup.found) {
        QByteArray name = m_endpoint.source.toUtf8();
        if (name.isEmpty()) {
            if (pa_operation* op = pa_context_get_server_info(m_context, &onServerInfo, &lookup)) {
                ready = waitFor([&lookup] { return lookup.done; });
                pa_operation_cancel(op);
                pa_operation_unref(op);
            } else {
                ready = false;
            }
            name = lookup.name;
        }
        if (ready && !name.isEmpty()) {
            lookUpSource(name, lookup);
        }
        // In place of a chosen microphone only another microphone will do, never a monitor of
        // an output (what the server makes its default when no microphone is left).
        if (m_choiceMissing && lookup.monitor) {
            lookup.found = false;
        }
    }
    pa_threaded_mainloop_unlock(m_mainloop);

    if (!ready || !lookup.found || lookup.sampleFormat.rate == 0 || lookup.sampleFormat.channels == 0 ||
        !pa_channel_map_valid(&lookup.channelMap)) {
        m_onChosenSource = false;
        closeConnection();
        return std::nullopt;
    }
    m_sourceName = lookup.name;
    m_sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    m_sampleFormat.rate = lookup.sampleFormat.rate;
    m_sampleFormat.channels = lookup.sampleFormat.channels;
    m_channelMap = lookup.channelMap;
    return Format{static_cast<double>(m_sampleFormat.rate), m_sampleFormat.channels};
}

bool PulseCapture::lookUpSource(const QByteArray& name, PulseSourceLookup& lookup)
{
    lookup.name = name;
    lookup.done = false;
    lookup.found = false;
    pa_operation* op = pa_context_get_source_info_by_name(m_context, name.constData(), &onSourceInfo, &lookup);
    if (op == nullptr) {
        return false;
    }
    const bool answered = waitFor([&lookup] { return lookup.done; });
    pa_operation_cancel(op);
    pa_operation_unref(op);
    return answered;
}

ErrorDescription PulseCapture::start(DataCallback onData, LossCallback onLoss)
{
    if (m_context == nullptr || m_sourceName.isEmpty()) {
        return QString::fromUtf8(pa_strerror(PA_ERR_BADSTATE));
    }
    if (m_stream != nullptr) {
        return std::nullopt;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    m_onData = std::move(onData);
    m_onLoss = std::move(onLoss);
    ErrorDescription failure;
    // A chosen source is kept to: if it goes, the server kills the stream instead of moving it
    // somewhere on its own, and the replacement below tells the user.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (m_onChosenSource ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS));
    if (!openStream(m_sourceName.constData(), flags)) {
        failure = contextErrorText();
    } else {
        const bool settled = waitFor([this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            failure = settled ? contextErrorText() : QString::fromUtf8(pa_strerror(PA_ERR_TIMEOUT));
        } else {
            m_recording = true;
        }
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    if (failure) {
        stop();
    }
    return failure;
}

bool PulseCapture::openStream(const char* device, pa_stream_flags_t flags)
{
    m_stream = pa_stream_new(m_context, "Voxmere recording", &m_sampleFormat, &m_channelMap);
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
    return pa_stream_connect_record(m_stream, device, &attributes, flags) >= 0;
}

void PulseCapture::stop()
{
    closeStream(true);
}

void PulseCapture::discard()
{
    closeStream(false);
}

bool PulseCapture::isConnected() const
{
    if (m_mainloop == nullptr || m_context == nullptr) {
        return false;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(m_mainloop);
    return ready;
}

void PulseCapture::connect()
{
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_set_name(m_mainloop, "Voxmere.Audio");
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        return;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Voxmere");
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, &PulseCapture::onContextState, this);
        const QByteArray server = m_endpoint.server.toUtf8();
        // Never start a server of our own: no server means no microphone.
        if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) >= 0) {
            waitFor([this] {
                return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) ||
                       pa_context_get_state(m_context) == PA_CONTEXT_READY;
            });
        }
    }
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseCapture::closeStream(bool deliverRemaining)
{
    if (m_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_stream != nullptr) {
        if (deliverRemaining && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            drainStream();
        }
        releaseStream();
    }
    m_recording = false;
    m_lossPending = false;
    m_onData = nullptr;
    m_onLoss = nullptr;
    pa_threaded_mainloop_unlock(m_mainloop);
    m_sourceName.clear();
}

void PulseCapture::releaseStream()
{
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseCapture::replaceLostStream()
{
    if (!m_lossPending || !m_recording || m_stream == nullptr) {
        return;
    }
    m_lossPending = false;
    releaseStream();
    if (!m_onChosenSource) {
        endCapture();
        return;
    }
    m_onChosenSource = false;
    // The replacement is looked up before it is opened: see onFallbackSourceInfo.
    m_fallbackName = m_endpoint.source.toUtf8();
    m_fallbackUsable = false;
    pa_operation* op = m_fallbackName.isEmpty()
                           ? pa_context_get_server_info(m_context, &PulseCapture::onFallbackServerInfo, this)
                           : pa_context_get_source_info_by_name(m_context, m_fallbackName.constData(),
                                                                &PulseCapture::onFallbackSourceInfo, this);
    if (op == nullptr) {
        endCapture();
        return;
    }
    pa_operation_unref(op);
}

void PulseCapture::onFallbackServerInfo(pa_context* context, const pa_server_info* info, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    // Stopped (or started again) while the answer was on its way: nothing is waiting for it.
    if (!capture->m_recording || capture->m_stream != nullptr) {
        return;
    }
    if (info == nullptr || info->default_source_name == nullptr) {
        capture->endCapture();
        return;
    }
    capture->m_fallbackName = info->default_source_name;
    pa_operation* op = pa_context_get_source_info_by_name(context, capture->m_fallbackName.constData(),
                                                          &PulseCapture::onFallbackSourceInfo, capture);
    if (op == nullptr) {
        capture->endCapture();
        return;
    }
    pa_operation_unref(op);
}

void PulseCapture::onFallbackSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    if (eol == 0 && info != nullptr) {
        // Only a microphone takes over. With none left, the server's default is the monitor of an
        // output, and recording what is being played is not what the user is dictating.
        capture->m_fallbackUsable = info->monitor_of_sink == PA_INVALID_INDEX;
        return;
    }
    if (!capture->m_recording || capture->m_stream != nullptr) {
        return;
    }
    // Same format as before, converted by the server: the resampler and the recording's timeline
    // go on unchanged. The default's stream may be moved later, like any default stream.
    if (capture->m_fallbackUsable &&
        capture->openStream(capture->m_fallbackName.constData(), PA_STREAM_ADJUST_LATENCY)) {
        if (capture->m_onLoss) {
            capture->m_onLoss(SourceLoss::ChoiceReplaced, capture->m_choiceLabel);
        }
        return;
    }
    if (capture->m_stream != nullptr) {
        capture->releaseStream();
    }
    capture->endCapture();
}

void PulseCapture::endCapture()
{
    m_recording = false;
    if (m_onLoss) {
        m_onLoss(SourceLoss::CaptureEnded, m_choiceLabel);
    }
}

void PulseCapture::closeConnection()
{
    closeStream(false);
    if (m_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

void PulseCapture::onContextState(pa_context*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseCapture*>(self)->m_mainloop, 0);
}

void PulseCapture::onStreamState(pa_stream* stream, void* self)
{
    auto* capture = static_cast<PulseCapture*>(self);
    pa_threaded_mainloop_signal(capture->m_mainloop, 0);
    if (capture->m_recording && stream == capture->m_stream && !capture->m_lossPending &&
        !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        // The stream may not be released inside its own callback: the replacement runs next.
        capture->m_lossPending = true;
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(capture->m_mainloop), &PulseCapture::onStreamLost, capture);
    }
}

void PulseCapture::onStreamLost(pa_mainloop_api*, void* self)
{
    static_cast<PulseCapture*>(self)->replaceLostStream();
}

void PulseCapture::onStreamRead(pa_stream*, std::size_t, void* self)
{
    static_cast<PulseCapture*>(self)->drainStream();
}

bool PulseCapture::waitFor(const std::function<bool()>& done)
{
    m_timedOut = false;
    const auto timeoutUsec = static_cast<pa_usec_t>(std::chrono::microseconds(m_endpoint.timeout).count());
    pa_time_event* timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + timeoutUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* capture = static_cast<PulseCapture*>(self);
            capture->m_timedOut = true;
            pa_threaded_mainloop_signal(capture->m_mainloop, 0);
        },
        this);
    while (!done() && !m_timedOut) {
        pa_threaded_mainloop_wait(m_mainloop);
    }
    if (timer != nullptr) {
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    }
    return done();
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
        if (m_onData && frames > 0) {
            if (data != nullptr) {
                m_onData(static_cast<const float*>(data), frames);
            } else {
                // A hole in the server's buffer: keep the timeline with silence.
                const std::vector<float> silence(frames * m_sampleFormat.channels, 0.0f);
                m_onData(silence.data(), frames);
            }
        }
        pa_stream_drop(m_stream);
    }
}

QString PulseCapture::contextErrorText() const
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
}
