#include "media/PulsePlaybackStreams.h"

#include <QByteArray>
#include <QTimer>
#include <cstring>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

struct PulsePlaybackStreams::Request {
    PulsePlaybackStreams* owner = nullptr;
    quint64 id = 0;
    QList<PlaybackStream> streams;
};

namespace {

class Locked {
public:
    explicit Locked(pa_threaded_mainloop* mainloop)
        : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~Locked() { pa_threaded_mainloop_unlock(m_mainloop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

quint32 processID(const pa_proplist* properties)
{
    const char* text = properties != nullptr ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (text == nullptr || strnlen(text, 16) > 10) {
        return 0;
    }
    bool ok = false;
    const uint value = QByteArray(text).toUInt(&ok);
    return ok ? value : 0;
}

QString applicationName(const pa_proplist* properties)
{
    const char* text = properties != nullptr ? pa_proplist_gets(properties, PA_PROP_APPLICATION_NAME) : nullptr;
    if (text == nullptr) {
        return {};
    }
    // Bounded here; cleaned where it is kept or logged.
    return QString::fromUtf8(text, qsizetype(strnlen(text, 512)));
}

} // namespace

PulsePlaybackStreams::PulsePlaybackStreams(QString server, QObject* parent)
    : QObject(parent)
    , m_server(std::move(server))
{
}

bool PulsePlaybackStreams::ensureMainloop()
{
    if (m_mainloop != nullptr) {
        return true;
    }
    if (m_mainloopFailed) {
        return false;
    }
    m_mainloop = pa_threaded_mainloop_new();
    if (m_mainloop == nullptr) {
        m_mainloopFailed = true;
        return false;
    }
    pa_threaded_mainloop_set_name(m_mainloop, "Voxmere.Media");
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        m_mainloopFailed = true;
        return false;
    }
    return true;
}

PulsePlaybackStreams::~PulsePlaybackStreams()
{
    if (m_mainloop == nullptr) {
        return;
    }
    {
        const Locked lock(m_mainloop);
        dropContext();
        m_waiting.clear();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    // Operations die with the context; their requests are ours to free.
    for (Request* request : m_requests) {
        delete request;
    }
}

void PulsePlaybackStreams::connectContext()
{
    m_ready = false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Voxmere");
    if (m_context == nullptr) {
        return;
    }
    pa_context_set_state_callback(m_context, &PulsePlaybackStreams::onContextState, this);
    const QByteArray server = m_server.toUtf8();
    if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
    }
}

void PulsePlaybackStreams::dropContext()
{
    m_ready = false;
    if (m_context == nullptr) {
        return;
    }
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulsePlaybackStreams::onContextState(pa_context* context, void* self)
{
    auto* streams = static_cast<PulsePlaybackStreams*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        streams->m_ready = true;
        for (auto& ask : std::exchange(streams->m_waiting, {})) {
            ask(context);
        }
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // Released at the next request, outside the context's own callback.
        streams->m_ready = false;
        pa_context_set_state_callback(context, nullptr, nullptr);
        for (auto& ask : std::exchange(streams->m_waiting, {})) {
            ask(nullptr);
        }
        break;
    }
    default:
        break;
    }
}

void PulsePlaybackStreams::whenReady(std::function<void(pa_context*)> ask)
{
    if (!ensureMainloop()) {
        ask(nullptr);
        return;
    }
    const Locked lock(m_mainloop);
    if (m_context != nullptr && m_ready) {
        ask(m_context);
        return;
    }
    const bool connecting = m_context != nullptr && pa_context_get_state(m_context) != PA_CONTEXT_FAILED &&
                            pa_context_get_state(m_context) != PA_CONTEXT_TERMINATED;
    if (!connecting) {
        dropContext();
        connectContext();
    }
    if (m_context == nullptr) {
        ask(nullptr);
        return;
    }
    m_waiting.push_back(std::move(ask));
}

void PulsePlaybackStreams::list(Listed listed)
{
    const quint64 id = ++m_nextID;
    m_listed.insert(id, std::move(listed));
    QTimer::singleShot(m_deadline, this, [this, id] { answerList(id, std::nullopt); });
    whenReady([this, id](pa_context* context) {
        auto fail = [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { answerList(id, std::nullopt); }, Qt::QueuedConnection);
        };
        if (context == nullptr) {
            fail();
            return;
        }
        auto* request = new Request{this, id, {}};
        pa_operation* op = pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto* pending = static_cast<Request*>(data);
                if (eol == 0 && info != nullptr) {
                    if (pending->streams.size() >= maxStreams) {
                        return;
                    }
                    PlaybackStream stream;
                    stream.index = info->index;
                    stream.application = applicationName(info->proplist);
                    stream.pid = processID(info->proplist);
                    stream.corked = info->corked != 0;
                    stream.volumeWritable = info->has_volume != 0 && info->volume_writable != 0;
                    for (unsigned channel = 0; channel < info->volume.channels && channel < PA_CHANNELS_MAX;
                         ++channel) {
                        stream.volume.append(info->volume.values[channel]);
                    }
                    pending->streams.append(stream);
                    return;
                }
                PulsePlaybackStreams* owner = pending->owner;
                std::optional<QList<PlaybackStream>> streams;
                if (eol > 0) {
                    streams = pending->streams;
                }
                const quint64 requestID = pending->id;
                owner->m_requests.erase(pending);
                delete pending;
                QMetaObject::invokeMethod(
                    owner, [owner, requestID, streams] { owner->answerList(requestID, streams); },
                    Qt::QueuedConnection);
            },
            request);
        if (op == nullptr) {
            delete request;
            fail();
            return;
        }
        m_requests.insert(request);
        pa_operation_unref(op);
    });
}

void PulsePlaybackStreams::setVolume(quint32 index, const QList<quint32>& volume, Answered answered)
{
    const quint64 id = ++m_nextID;
    m_answered.insert(id, std::move(answered));
    QTimer::singleShot(m_deadline, this, [this, id] { answerVolume(id, false); });
    pa_cvolume levels{};
    if (volume.isEmpty() || volume.size() > PA_CHANNELS_MAX) {
        QMetaObject::invokeMethod(
            this, [this, id] { answerVolume(id, false); }, Qt::QueuedConnection);
        return;
    }
    levels.channels = uint8_t(volume.size());
    for (qsizetype i = 0; i < volume.size(); ++i) {
        levels.values[i] = std::min<pa_volume_t>(volume[i], PA_VOLUME_MAX);
    }
    whenReady([this, id, index, levels](pa_context* context) {
        auto fail = [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { answerVolume(id, false); }, Qt::QueuedConnection);
        };
        if (context == nullptr) {
            fail();
            return;
        }
        auto* request = new Request{this, id, {}};
        pa_operation* op = pa_context_set_sink_input_volume(
            context, index, &levels,
            [](pa_context*, int success, void* data) {
                auto* pending = static_cast<Request*>(data);
                PulsePlaybackStreams* owner = pending->owner;
                const quint64 requestID = pending->id;
                owner->m_requests.erase(pending);
                delete pending;
                const bool ok = success != 0;
                QMetaObject::invokeMethod(
                    owner, [owner, requestID, ok] { owner->answerVolume(requestID, ok); }, Qt::QueuedConnection);
            },
            request);
        if (op == nullptr) {
            delete request;
            fail();
            return;
        }
        m_requests.insert(request);
        pa_operation_unref(op);
    });
}

void PulsePlaybackStreams::answerList(quint64 id, const std::optional<QList<PlaybackStream>>& streams)
{
    // The first of the answer and the deadline counts.
    if (Listed listed = m_listed.take(id)) {
        listed(streams);
    }
}

void PulsePlaybackStreams::answerVolume(quint64 id, bool ok)
{
    if (Answered answered = m_answered.take(id)) {
        answered(ok);
    }
}
