#include "audio/PulseCapture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <vector>

namespace {

// Small fragments keep the first audio close to start(); the server still batches as it must.
constexpr pa_usec_t fragmentUsec = 10 * PA_USEC_PER_MSEC;

struct SourceLookup {
    pa_threaded_mainloop* mainloop = nullptr;
    bool done = false;
    bool found = false;
    QByteArray name;
    pa_sample_spec sampleFormat{};
    pa_channel_map channelMap{};
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* lookup = static_cast<SourceLookup*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) {
        lookup->name = info->default_source_name;
    }
    lookup->done = true;
    pa_threaded_mainloop_signal(lookup->mainloop, 0);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* lookup = static_cast<SourceLookup*>(userdata);
    if (eol == 0 && info != nullptr) {
        lookup->found = true;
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

std::optional<PulseCapture::Format> PulseCapture::open()
{
    closeStream(true);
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
    SourceLookup lookup;
    lookup.mainloop = m_mainloop;
    if (ready) {
        lookup.name = m_endpoint.source.toUtf8();
        if (lookup.name.isEmpty()) {
            if (pa_operation* op = pa_context_get_server_info(m_context, &onServerInfo, &lookup)) {
                ready = waitFor([&lookup] { return lookup.done; });
                pa_operation_cancel(op);
                pa_operation_unref(op);
            } else {
                ready = false;
            }
        }
    }
    if (ready && !lookup.name.isEmpty()) {
        lookup.done = false;
        if (pa_operation* op =
                pa_context_get_source_info_by_name(m_context, lookup.name.constData(), &onSourceInfo, &lookup)) {
            waitFor([&lookup] { return lookup.done; });
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(m_mainloop);

    if (!ready || !lookup.found || lookup.sampleFormat.rate == 0 || lookup.sampleFormat.channels == 0 ||
        !pa_channel_map_valid(&lookup.channelMap)) {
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

ErrorDescription PulseCapture::start(DataCallback onData)
{
    if (m_context == nullptr || m_sourceName.isEmpty()) {
        return QString::fromUtf8(pa_strerror(PA_ERR_BADSTATE));
    }
    if (m_stream != nullptr) {
        return std::nullopt;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    m_onData = std::move(onData);
    ErrorDescription failure;
    m_stream = pa_stream_new(m_context, "Voxmere recording", &m_sampleFormat, &m_channelMap);
    if (m_stream == nullptr) {
        failure = contextErrorText();
    } else {
        pa_stream_set_state_callback(m_stream, &PulseCapture::onStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCapture::onStreamRead, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(-1);
        attributes.prebuf = static_cast<uint32_t>(-1);
        attributes.minreq = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragmentUsec, &m_sampleFormat));
        if (pa_stream_connect_record(m_stream, m_sourceName.constData(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            failure = contextErrorText();
        } else {
            const bool settled = waitFor([this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            });
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
                failure = settled ? contextErrorText() : QString::fromUtf8(pa_strerror(PA_ERR_TIMEOUT));
            }
        }
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    if (failure) {
        stop();
    }
    return failure;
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
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_onData = nullptr;
    pa_threaded_mainloop_unlock(m_mainloop);
    m_sourceName.clear();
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

void PulseCapture::onStreamState(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseCapture*>(self)->m_mainloop, 0);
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
