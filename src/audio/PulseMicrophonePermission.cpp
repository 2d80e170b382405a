#include "audio/PulseMicrophonePermission.h"

#include <QTimer>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

PulseMicrophonePermission::PulseMicrophonePermission(CaptureEndpoint endpoint,
                                                     std::chrono::milliseconds reconnectInterval)
    : m_endpoint(std::move(endpoint))
    , m_reconnectInterval(reconnectInterval)
{
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_set_name(m_mainloop, "Voxmere.Mic");
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        return;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    connectContext();
    pa_threaded_mainloop_unlock(m_mainloop);

    std::unique_lock lock(m_firstAnswerLock);
    m_gaveUpWaiting = !m_firstAnswer.wait_for(lock, m_endpoint.timeout, [this] { return m_answered; });
}

PulseMicrophonePermission::~PulseMicrophonePermission()
{
    if (m_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_reconnect != nullptr) {
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_reconnect);
        m_reconnect = nullptr;
    }
    dropContext();
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

bool PulseMicrophonePermission::isAuthorized() const
{
    return m_authorized.load();
}

void PulseMicrophonePermission::requestAccess(std::function<void(bool granted)> completion)
{
    QTimer::singleShot(0, &m_notices, [this, completion = std::move(completion)] {
        if (completion) {
            completion(isAuthorized());
        }
    });
}

void PulseMicrophonePermission::setChangeHandler(std::function<void()> handler)
{
    m_onChange = std::move(handler);
}

void PulseMicrophonePermission::connectContext()
{
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Voxmere microphone watch");
    if (m_context == nullptr) {
        answer(false);
        return;
    }
    pa_context_set_state_callback(m_context, &PulseMicrophonePermission::onContextState, this);
    const QByteArray server = m_endpoint.server.toUtf8();
    if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
        answer(false);
        scheduleReconnect();
    }
}

void PulseMicrophonePermission::dropContext()
{
    if (m_context == nullptr) {
        return;
    }
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseMicrophonePermission::scheduleReconnect()
{
    if (m_reconnect != nullptr) {
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    timeval due{};
    pa_gettimeofday(&due);
    pa_timeval_add(&due, static_cast<pa_usec_t>(std::chrono::microseconds(m_reconnectInterval).count()));
    m_reconnect = api->time_new(
        api, &due,
        [](pa_mainloop_api* loop, pa_time_event* event, const struct timeval*, void* self) {
            auto* permission = static_cast<PulseMicrophonePermission*>(self);
            loop->time_free(event);
            permission->m_reconnect = nullptr;
            permission->dropContext();
            permission->connectContext();
        },
        this);
}

void PulseMicrophonePermission::onContextState(pa_context* context, void* self)
{
    auto* permission = static_cast<PulseMicrophonePermission*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(context, &PulseMicrophonePermission::onEvent, permission);
        if (pa_operation* op = pa_context_subscribe(
                context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        permission->lookUp();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The context is released by the reconnect, outside its own callback.
        permission->answer(false);
        permission->scheduleReconnect();
        break;
    default:
        break;
    }
}

void PulseMicrophonePermission::onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self)
{
    // A changed default, a new or removed source: the answer is looked up again. Lookups queue
    // on the one connection, so the last answer is the one for the latest state.
    static_cast<PulseMicrophonePermission*>(self)->lookUp();
}

void PulseMicrophonePermission::lookUp()
{
    if (!m_endpoint.source.isEmpty()) {
        lookUpSource(m_endpoint.source.toUtf8().constData());
        return;
    }
    if (pa_operation* op = pa_context_get_server_info(m_context, &PulseMicrophonePermission::onServerInfo, this)) {
        pa_operation_unref(op);
    } else {
        answer(false);
    }
}

void PulseMicrophonePermission::lookUpSource(const char* name)
{
    if (name == nullptr || *name == '\0') {
        answer(false);
        return;
    }
    m_sourceSeen = false;
    if (pa_operation* op =
            pa_context_get_source_info_by_name(m_context, name, &PulseMicrophonePermission::onSourceInfo, this)) {
        pa_operation_unref(op);
    } else {
        answer(false);
    }
}

void PulseMicrophonePermission::onServerInfo(pa_context*, const pa_server_info* info, void* self)
{
    static_cast<PulseMicrophonePermission*>(self)->lookUpSource(info != nullptr ? info->default_source_name : nullptr);
}

void PulseMicrophonePermission::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* permission = static_cast<PulseMicrophonePermission*>(self);
    if (eol == 0 && info != nullptr) {
        // The same test capture applies before it opens a stream.
        permission->m_sourceSeen = permission->m_sourceSeen || (pa_sample_spec_valid(&info->sample_spec) != 0 &&
                                                                pa_channel_map_valid(&info->channel_map) != 0);
        return;
    }
    const bool seen = permission->m_sourceSeen;
    permission->m_sourceSeen = false;
    permission->answer(seen);
}

void PulseMicrophonePermission::answer(bool authorized)
{
    const bool before = m_authorized.exchange(authorized);
    bool first = false;
    bool announce = before != authorized;
    {
        const std::lock_guard lock(m_firstAnswerLock);
        first = !m_answered;
        m_answered = true;
        // The answer construction waited for is the starting state, not a change.
        announce = announce && (!first || m_gaveUpWaiting);
    }
    if (first) {
        m_firstAnswer.notify_all();
    }
    if (announce) {
        QMetaObject::invokeMethod(
            &m_notices,
            [this] {
                if (m_onChange) {
                    m_onChange();
                }
            },
            Qt::QueuedConnection);
    }
}
