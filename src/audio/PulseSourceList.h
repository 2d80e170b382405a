#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <pulse/def.h>

struct pa_context;
struct pa_source_info;
struct pa_time_event;
struct pa_threaded_mainloop;

// One input of the sound server as the user picks it.
struct SoundSource {
    // The server's name: what is stored and asked for when recording.
    QString name;
    // What the user reads: the server's description, cleaned and bounded; the name when it has none.
    QString description;

    bool operator==(const SoundSource&) const = default;
};

// The sound server's microphones, kept current as devices come and go: every input source that is
// not the monitor of an output, in the server's order. One connection of its own on its own thread
// ("Voxmere.Sources") listens to the server's source events, so nothing waits on the GUI thread
// and nothing wakes up while nothing changes. When the server goes away the list is empty and the
// connection is tried again every reconnect interval.
class PulseSourceList final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultReconnectInterval{2000};
    // A server offering more inputs than this is answered with the first ones.
    static constexpr qsizetype maxSources = 128;
    // Longer source names are not ours to pass around.
    static constexpr qsizetype maxNameBytes = 512;

    // server: the sound server's address, empty for the session's own.
    explicit PulseSourceList(QString server = {},
                             std::chrono::milliseconds reconnectInterval = defaultReconnectInterval,
                             QObject* parent = nullptr);
    ~PulseSourceList() override;
    PulseSourceList(const PulseSourceList&) = delete;
    PulseSourceList& operator=(const PulseSourceList&) = delete;

    // The list as last reported; empty until the server's first answer. GUI thread.
    QList<SoundSource> sources() const { return m_sources; }

Q_SIGNALS:
    // sources() has changed.
    void sourcesChanged();

private:
    static void onContextState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* self);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);

    // These run on the sound-server thread with its lock held.
    void connectContext();
    void dropContext();
    void scheduleReconnect();
    void requestList();
    void publish(const QList<SoundSource>& sources);

    QString m_server;
    std::chrono::milliseconds m_reconnectInterval;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_reconnect = nullptr;
    // One listing at a time; an event during it asks for one more afterwards.
    bool m_listing = false;
    bool m_listAgain = false;
    QList<SoundSource> m_collecting;

    // GUI thread.
    QList<SoundSource> m_sources;
};
