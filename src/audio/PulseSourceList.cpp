#include "audio/PulseSourceList.h"

#include "app/OutsideText.h"

#include <cstring>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

PulseSourceList::PulseSourceList(QString server, std::chrono::milliseconds reconnectInterval, QObject* parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_reconnectInterval(reconnectInterval)
{
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_set_name(m_mainloop, "Voxmere.Sources");
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        return;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    connectContext();
    pa_threaded_mainloop_unlock(m_mainloop);
}

PulseSourceList::~PulseSourceList()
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
    // Joins the thread; lists it queued and this object has not taken yet go with the object.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

void PulseSourceList::connectContext()
{
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Voxmere microphone list");
    if (m_context == nullptr) {
        scheduleReconnect();
        return;
    }
    pa_context_set_state_callback(m_context, &PulseSourceList::onContextState, this);
    const QByteArray server = m_server.toUtf8();
    if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
        scheduleReconnect();
    }
}

void PulseSourceList::dropContext()
{
    if (m_context == nullptr) {
        return;
    }
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    // A listing in flight on the old connection never ends; the next one starts afresh.
    m_listing = false;
    m_listAgain = false;
    m_collecting.clear();
}

void PulseSourceList::scheduleReconnect()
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
            auto* list = static_cast<PulseSourceList*>(self);
            loop->time_free(event);
            list->m_reconnect = nullptr;
            list->dropContext();
            list->connectContext();
        },
        this);
}

void PulseSourceList::onContextState(pa_context* context, void* self)
{
    auto* list = static_cast<PulseSourceList*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(context, &PulseSourceList::onEvent, list);
        if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
        list->requestList();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The context is released by the reconnect, outside its own callback.
        list->publish({});
        list->scheduleReconnect();
        break;
    default:
        break;
    }
}

void PulseSourceList::onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self)
{
    // A source came, went or changed its description: the whole list is read again. It is short,
    // and a fresh listing cannot drift from the server the way patching one entry at a time can.
    static_cast<PulseSourceList*>(self)->requestList();
}

void PulseSourceList::requestList()
{
    if (m_context == nullptr) {
        return;
    }
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_collecting.clear();
    if (pa_operation* op = pa_context_get_source_info_list(m_context, &PulseSourceList::onSourceInfo, this)) {
        m_listing = true;
        pa_operation_unref(op);
    }
}

void PulseSourceList::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* list = static_cast<PulseSourceList*>(self);
    if (eol == 0 && info != nullptr) {
        // A monitor of an output hears what is played, not a microphone.
        if (info->monitor_of_sink != PA_INVALID_INDEX || info->name == nullptr) {
            return;
        }
        const auto nameBytes = static_cast<qsizetype>(strnlen(info->name, maxNameBytes + 1));
        if (nameBytes == 0 || nameBytes > maxNameBytes || list->m_collecting.size() >= maxSources) {
            return;
        }
        const QString name = QString::fromUtf8(info->name, nameBytes);
        QString description =
            info->description != nullptr ? OutsideText::serviceWords(QString::fromUtf8(info->description)) : QString();
        if (description.trimmed().isEmpty()) {
            description = OutsideText::serviceWords(name);
        }
        list->m_collecting.append(SoundSource{name, description});
        return;
    }
    // The end of the listing, or a listing the server could not finish (eol < 0): the latter
    // keeps the last complete list.
    list->m_listing = false;
    const QList<SoundSource> collected = std::exchange(list->m_collecting, {});
    if (list->m_listAgain) {
        list->m_listAgain = false;
        list->requestList();
        return;
    }
    if (eol > 0) {
        list->publish(collected);
    }
}

void PulseSourceList::publish(const QList<SoundSource>& sources)
{
    QMetaObject::invokeMethod(
        this,
        [this, sources] {
            if (m_sources != sources) {
                m_sources = sources;
                Q_EMIT sourcesChanged();
            }
        },
        Qt::QueuedConnection);
}
