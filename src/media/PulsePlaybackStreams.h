#pragma once

#include "app/PlaybackStreams.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <set>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;

// The sound server's playback streams (PulseAudio, or PipeWire's PulseAudio service), on a
// connection and thread of their own ("Voxmere.Media"), so nothing here waits on the GUI thread or
// on the microphone's connection. Both are made at the first request, so a program that never
// dictates over other sound pays nothing for them; requests made while it connects wait for it
// within their deadline, and a connection that was lost is tried again at the next request. Never
// starts a server.
class PulsePlaybackStreams final : public QObject, public PlaybackStreams {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultDeadline{1000};
    // A server with more streams than this is answered with the first ones.
    static constexpr int maxStreams = 256;

    explicit PulsePlaybackStreams(QString server = {}, QObject* parent = nullptr);
    ~PulsePlaybackStreams() override;
    PulsePlaybackStreams(const PulsePlaybackStreams&) = delete;
    PulsePlaybackStreams& operator=(const PulsePlaybackStreams&) = delete;

    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    // The source our recorder is told to use (empty: the server's default). Read on the GUI thread
    // at each listing, so the streams that carry what we record are marked (feedsCapture). A named
    // source the server does not have is taken as the default, as the recorder does.
    void setCaptureSource(std::function<QString()> source) { m_captureSource = std::move(source); }

    // A remap or virtual source is followed through its master this many times at most.
    static constexpr int maxSourceHops = 4;
    // A server with more sources than this is searched among the first ones.
    static constexpr int maxSources = 256;

    void list(Listed listed) override;
    void setVolume(quint32 index, const QList<quint32>& volume, Answered answered) override;

    // The rest runs on the sound-server thread with its lock held.
    struct Request;

private:
    static void onContextState(pa_context* context, void* self);
    // Runs ask with the ready context (or null when there is none) on the server's thread.
    void whenReady(std::function<void(pa_context*)> ask);
    bool ensureMainloop();
    void connectContext();
    void dropContext();
    void answerList(quint64 id, const std::optional<QList<PlaybackStream>>& streams);
    // The steps of a listing: the default source, the sources, the sink inputs.
    static bool askSources(pa_context* context, Request* request);
    static bool askSinkInputs(pa_context* context, Request* request);
    static void finishList(Request* request, bool ok);
    void answerVolume(quint64 id, bool ok);

    QString m_server;
    std::chrono::milliseconds m_deadline = defaultDeadline;
    std::function<QString()> m_captureSource;
    pa_threaded_mainloop* m_mainloop = nullptr;
    bool m_mainloopFailed = false;

    // Server thread, under the lock.
    pa_context* m_context = nullptr;
    bool m_ready = false;
    std::vector<std::function<void(pa_context*)>> m_waiting;
    std::set<Request*> m_requests;

    // GUI thread.
    quint64 m_nextID = 0;
    QHash<quint64, Listed> m_listed;
    QHash<quint64, Answered> m_answered;
};
