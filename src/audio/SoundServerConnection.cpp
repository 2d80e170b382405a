#include "audio/SoundServerConnection.h"

#include <QByteArray>
#include <algorithm>
#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace {

pa_time_event* newTimer(pa_mainloop_api* api, std::chrono::microseconds delay, pa_time_event_cb_t callback,
                        void* userdata)
{
    // The mainloop turns the wall-clock time into its own monotonic clock when the timer is made.
    timeval due{};
    pa_gettimeofday(&due);
    pa_timeval_add(&due, static_cast<pa_usec_t>(std::max<std::int64_t>(delay.count(), 0)));
    return api->time_new(api, &due, callback, userdata);
}

} // namespace

SoundServerConnection::Lock::Lock(const SoundServerConnection& connection)
    : m_mainloop(connection.m_mainloop)
{
    if (m_mainloop != nullptr) {
        pa_threaded_mainloop_lock(m_mainloop);
    }
}

SoundServerConnection::Lock::~Lock()
{
    if (m_mainloop != nullptr) {
        pa_threaded_mainloop_unlock(m_mainloop);
    }
}

SoundServerConnection::SoundServerConnection(QString server, std::chrono::milliseconds reconnectInterval,
                                             std::chrono::milliseconds connectTimeout)
    : m_server(std::move(server))
    , m_reconnectInterval(reconnectInterval)
    , m_connectTimeout(connectTimeout)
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
    const Lock lock(*this);
    connectContext();
}

SoundServerConnection::~SoundServerConnection()
{
    if (m_mainloop == nullptr) {
        return;
    }
    {
        const Lock lock(*this);
        m_reconnect.stop();
        m_connectDeadline.stop();
        dropContext();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

pa_mainloop_api* SoundServerConnection::api() const
{
    return pa_threaded_mainloop_get_api(m_mainloop);
}

pa_context* SoundServerConnection::context() const
{
    return m_state == State::Ready ? m_context : nullptr;
}

void SoundServerConnection::attach(Client& client)
{
    m_clients.push_back(&client);
    if (m_mainloop == nullptr) {
        client.disconnected();
        return;
    }
    switch (m_state) {
    case State::Ready:
        subscribe();
        client.connected(m_context);
        break;
    case State::Down:
        client.disconnected();
        break;
    case State::Connecting:
        break;
    }
}

void SoundServerConnection::detach(Client& client)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), &client), m_clients.end());
}

void SoundServerConnection::connectNow()
{
    if (m_mainloop == nullptr || m_state != State::Down) {
        return;
    }
    m_reconnect.stop();
    dropContext();
    connectContext();
}

void SoundServerConnection::connectContext()
{
    m_state = State::Connecting;
    m_subscribed = PA_SUBSCRIPTION_MASK_NULL;
    m_context = pa_context_new(api(), "Voxmere");
    if (m_context == nullptr) {
        down();
        return;
    }
    pa_context_set_state_callback(m_context, &SoundServerConnection::onContextState, this);
    const QByteArray server = m_server.toUtf8();
    // Never start a server of our own: no server means no microphone.
    if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        down();
        return;
    }
    if (m_state == State::Connecting) {
        m_connectDeadline.start(m_connectTimeout, [this] { down(); });
    }
}

void SoundServerConnection::dropContext()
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

void SoundServerConnection::down()
{
    if (m_state == State::Down) {
        return;
    }
    m_state = State::Down;
    m_connectDeadline.stop();
    if (m_context != nullptr) {
        // Released by the reconnect, outside the context's own callbacks; until then it is silent.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    }
    for (Client* client : std::vector<Client*>(m_clients)) {
        client->disconnected();
    }
    if (!m_reconnect.isActive()) {
        m_reconnect.start(m_reconnectInterval, [this] {
            dropContext();
            connectContext();
        });
    }
}

void SoundServerConnection::onContextState(pa_context* context, void* self)
{
    auto* connection = static_cast<SoundServerConnection*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        connection->m_connectDeadline.stop();
        connection->m_state = State::Ready;
        connection->subscribe();
        for (Client* client : std::vector<Client*>(connection->m_clients)) {
            client->connected(context);
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        connection->down();
        break;
    default:
        break;
    }
}

pa_subscription_mask_t SoundServerConnection::wantedEvents() const
{
    unsigned mask = PA_SUBSCRIPTION_MASK_NULL;
    for (const Client* client : m_clients) {
        mask |= client->events();
    }
    return static_cast<pa_subscription_mask_t>(mask);
}

void SoundServerConnection::subscribe()
{
    const pa_subscription_mask_t wanted = wantedEvents();
    if (m_state != State::Ready || (wanted & ~m_subscribed) == 0) {
        return;
    }
    m_subscribed = static_cast<pa_subscription_mask_t>(m_subscribed | wanted);
    pa_context_set_subscribe_callback(m_context, &SoundServerConnection::onEvent, this);
    if (pa_operation* op = pa_context_subscribe(m_context, m_subscribed, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
}

void SoundServerConnection::onEvent(pa_context*, pa_subscription_event_type_t event, uint32_t index, void* self)
{
    auto* connection = static_cast<SoundServerConnection*>(self);
    const unsigned facility = 1u << (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
    for (Client* client : std::vector<Client*>(connection->m_clients)) {
        if ((client->events() & facility) != 0) {
            client->changed(event, index);
        }
    }
}

SoundServerTimer::~SoundServerTimer()
{
    stop();
}

void SoundServerTimer::start(std::chrono::microseconds delay, std::function<void()> fire)
{
    stop();
    if (!m_connection.isValid()) {
        return;
    }
    m_fire = std::move(fire);
    m_event = newTimer(
        m_connection.api(), delay,
        [](pa_mainloop_api* loop, pa_time_event* event, const struct timeval*, void* self) {
            auto* timer = static_cast<SoundServerTimer*>(self);
            loop->time_free(event);
            timer->m_event = nullptr;
            // Moved out first: the callback may start the timer again.
            const std::function<void()> due = std::move(timer->m_fire);
            timer->m_fire = nullptr;
            if (due) {
                due();
            }
        },
        this);
}

void SoundServerTimer::stop()
{
    if (m_event != nullptr) {
        m_connection.api()->time_free(m_event);
        m_event = nullptr;
    }
    m_fire = nullptr;
}

bool SoundServerOperation::hold(pa_operation* op)
{
    cancel();
    m_operation = op;
    return op != nullptr;
}

void SoundServerOperation::finished()
{
    if (m_operation != nullptr) {
        pa_operation_unref(m_operation);
        m_operation = nullptr;
    }
}

void SoundServerOperation::cancel()
{
    if (m_operation == nullptr) {
        return;
    }
    if (pa_operation_get_state(m_operation) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(m_operation);
    }
    pa_operation_unref(m_operation);
    m_operation = nullptr;
}
