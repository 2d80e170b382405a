/*
 * Lists the playback streams of a PulseAudio server and sets their volumes over a connection
 * opened on first use. Each call files its callback under a new id, starts a deadline timer and
 * passes its work to whenReady(), which runs it on a ready context or queues it. Server callbacks
 * arrive on the PulseAudio mainloop's thread and post their result to the object's own thread,
 * where the callback is taken out and run. The context, the queue and the open requests are shared
 * by both threads and belong under the mainloop lock while that thread runs.
 */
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

// What one operation carries through PulseAudio's untyped data pointer. It is freed by the
// callback that ends the request, at once when the operation cannot start, or else by the
// destructor.
struct PulsePlaybackStreams::Request {
    struct Source {
        QByteArray name;
        // The sink it is the monitor of, PA_INVALID_INDEX for any other source.
        quint32 monitorOf = PA_INVALID_INDEX;
        // The source a remap or virtual source takes its sound from (device.master_device).
        QByteArray master;
    };

    PulsePlaybackStreams* owner = nullptr;
    quint64 id = 0;
    QList<PlaybackStream> streams;
    // What the recorder is told to use; empty for the default.
    QByteArray chosenSource;
    QByteArray defaultSource;
    QList<Source> sources;
    // The sink whose monitor we record, PA_INVALID_INDEX when it is none (a microphone).
    quint32 captureSink = PA_INVALID_INDEX;
};

namespace {

// Holds the mainloop lock for one scope. Code on the mainloop's own thread, such as the server
// callbacks, already runs under that lock and must not use this.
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
    // 4294967295 has ten digits, so a longer text cannot be a 32-bit id; ten digits that overflow
    // fail in toUInt. Both give 0, the same as a missing id.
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

// Names from the server, bounded before they are kept.
QByteArray boundedName(const char* text)
{
    return text != nullptr ? QByteArray(text, qsizetype(strnlen(text, 512))) : QByteArray();
}

// The sink whose monitor the recorded source is, following remap and virtual sources to their
// master a bounded number of times (a loop of masters ends there too).
quint32 recordedSink(const PulsePlaybackStreams::Request& request)
{
    auto find = [&request](const QByteArray& name) -> const PulsePlaybackStreams::Request::Source* {
        if (name.isEmpty()) {
            return nullptr;
        }
        for (const auto& source : request.sources) {
            if (source.name == name) {
                return &source;
            }
        }
        return nullptr;
    };
    const auto* source = find(request.chosenSource);
    if (source == nullptr) {
        source = find(request.defaultSource);
    }
    // Example: the chosen source is no monitor but names a master that monitors sink 3. The first
    // pass moves to the master, the second returns 3. The limit is tested before the move, so at
    // most maxSourceHops masters are followed.
    for (int hops = 0; source != nullptr; ++hops) {
        if (source->monitorOf != PA_INVALID_INDEX) {
            return source->monitorOf;
        }
        if (hops == PulsePlaybackStreams::maxSourceHops) {
            break;
        }
        source = find(source->master);
    }
    return PA_INVALID_INDEX;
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
    // A failure is remembered, so later requests fail at once instead of trying again.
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
        // The lock is released before the stop below, which waits for the mainloop thread to end.
        // Once that thread is gone, nothing else touches the requests. Callbacks not yet answered
        // are dropped without being called.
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
    // An empty server name means PulseAudio's default server; the flag keeps the library from
    // starting a server when none is running.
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
    // Disconnecting changes the context's state, so the callback goes first; otherwise
    // onContextState() would run for a context being taken down.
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

// Runs ask with a ready context, now or later from onContextState(), or with null when there is
// none to be had. Ask may run on either thread, normally under the lock, so it must not block or
// call the user's callbacks directly.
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
    // m_ready is false both while connecting and after a failure, so the state decides: a context
    // on its way is waited for, a dead one is replaced.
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
    // The lock has been held since the checks above, so the context cannot become ready unnoticed
    // before this is queued.
    m_waiting.push_back(std::move(ask));
}

void PulsePlaybackStreams::list(Listed listed)
{
    const quint64 id = ++m_nextID;
    m_listed.insert(id, std::move(listed));
    QTimer::singleShot(m_deadline, this, [this, id] { answerList(id, std::nullopt); });
    // Asked here, on the caller's thread, because the lambda below may run on the mainloop thread.
    const QByteArray chosen = m_captureSource ? m_captureSource().toUtf8() : QByteArray();
    whenReady([this, id, chosen](pa_context* context) {
        // Queued, so the answer comes on this object's thread and not from inside list().
        auto fail = [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { answerList(id, std::nullopt); }, Qt::QueuedConnection);
        };
        if (context == nullptr) {
            fail();
            return;
        }
        auto* request = new Request{this, id, {}, chosen, {}, {}, PA_INVALID_INDEX};
        // First the default source (what the recorder takes when nothing is chosen), then every
        // source, to find the sink we record the monitor of, then the streams.
        pa_operation* op = pa_context_get_server_info(
            context,
            [](pa_context* c, const pa_server_info* info, void* data) {
                auto* pending = static_cast<Request*>(data);
                if (info != nullptr) {
                    pending->defaultSource = boundedName(info->default_source_name);
                }
                // Each step starts the next with the same request; a step that cannot start ends
                // the listing here.
                if (!askSources(c, pending)) {
                    finishList(pending, false);
                }
            },
            request);
        // No operation means no callback, so the request is freed here.
        if (op == nullptr) {
            delete request;
            fail();
            return;
        }
        // The callback cannot have run yet, as the lock is held; it will find the request in the
        // set when it erases it.
        m_requests.insert(request);
        pa_operation_unref(op);
    });
}

// Returns false when the operation could not start; the request then still belongs to the caller,
// who has to finish it.
bool PulsePlaybackStreams::askSources(pa_context* context, Request* request)
{
    pa_operation* op = pa_context_get_source_info_list(
        context,
        [](pa_context* c, const pa_source_info* info, int eol, void* data) {
            auto* pending = static_cast<Request*>(data);
            // Called once per source with eol at 0, then once more with a positive eol at the end
            // or a negative one on error.
            if (eol == 0 && info != nullptr) {
                if (pending->sources.size() < maxSources) {
                    pending->sources.append(
                        {boundedName(info->name), info->monitor_of_sink,
                         boundedName(info->proplist != nullptr
                                         ? pa_proplist_gets(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE)
                                         : nullptr)});
                }
                return;
            }
            // Without the sources nothing is marked; the streams are still listed.
            if (eol > 0) {
                pending->captureSink = recordedSink(*pending);
            }
            pending->sources.clear();
            if (!askSinkInputs(c, pending)) {
                finishList(pending, false);
            }
        },
        request);
    if (op == nullptr) {
        return false;
    }
    pa_operation_unref(op);
    return true;
}

bool PulsePlaybackStreams::askSinkInputs(pa_context* context, Request* request)
{
    pa_operation* op = pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* pending = static_cast<Request*>(data);
            if (eol == 0 && info != nullptr) {
                // Streams past the limit are skipped, but the calls go on until the end marker,
                // which finishes the listing.
                if (pending->streams.size() >= maxStreams) {
                    return;
                }
                PlaybackStream stream;
                stream.index = info->index;
                stream.application = applicationName(info->proplist);
                stream.pid = processID(info->proplist);
                stream.corked = info->corked != 0;
                stream.volumeWritable = info->has_volume != 0 && info->volume_writable != 0;
                for (unsigned channel = 0; channel < info->volume.channels && channel < PA_CHANNELS_MAX; ++channel) {
                    stream.volume.append(info->volume.values[channel]);
                }
                // Without the first test, a stream with no valid sink would match when no monitor
                // is recorded. Recording the monitor of sink 3 marks the streams on 3 and leaves
                // those on 5.
                stream.feedsCapture = pending->captureSink != PA_INVALID_INDEX && info->sink == pending->captureSink;
                pending->streams.append(stream);
                return;
            }
            // An error midway discards what was collected, so no partial list is reported.
            finishList(pending, eol > 0);
        },
        request);
    if (op == nullptr) {
        return false;
    }
    pa_operation_unref(op);
    return true;
}

// Last step of a listing: it frees the request, so callers must not touch it afterwards. The
// result and the id are copied out first because the posted call runs after the delete.
void PulsePlaybackStreams::finishList(Request* request, bool ok)
{
    PulsePlaybackStreams* owner = request->owner;
    std::optional<QList<PlaybackStream>> streams;
    if (ok) {
        streams = request->streams;
    }
    const quint64 requestID = request->id;
    owner->m_requests.erase(request);
    delete request;
    QMetaObject::invokeMethod(
        owner, [owner, requestID, streams] { owner->answerList(requestID, streams); }, Qt::QueuedConnection);
}

void PulsePlaybackStreams::setVolume(quint32 index, const QList<quint32>& volume, Answered answered)
{
    const quint64 id = ++m_nextID;
    m_answered.insert(id, std::move(answered));
    QTimer::singleShot(m_deadline, this, [this, id] { answerVolume(id, false); });
    pa_cvolume levels{};
    // Refused before PulseAudio is asked; the timer that fires later finds the callback gone.
    if (volume.isEmpty() || volume.size() > PA_CHANNELS_MAX) {
        QMetaObject::invokeMethod(
            this, [this, id] { answerVolume(id, false); }, Qt::QueuedConnection);
        return;
    }
    levels.channels = uint8_t(volume.size());
    for (qsizetype i = 0; i < volume.size(); ++i) {
        levels.values[i] = std::min<pa_volume_t>(volume[i], PA_VOLUME_MAX);
    }
    // The levels are copied into the lambda, as it may run after this function has returned.
    whenReady([this, id, index, levels](pa_context* context) {
        auto fail = [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { answerVolume(id, false); }, Qt::QueuedConnection);
        };
        if (context == nullptr) {
            fail();
            return;
        }
        auto* request = new Request{this, id, {}, {}, {}, {}, PA_INVALID_INDEX};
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
    // take() removes the entry, so a second answer gets an empty function and is ignored.
    if (Answered answered = m_answered.take(id)) {
        answered(ok);
    }
}
