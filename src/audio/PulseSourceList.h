#pragma once

#include "audio/SoundServerConnection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <pulse/def.h>

struct pa_context;
struct pa_source_info;

// One input of the sound server as the user picks it.
struct SoundSource {
    // The server's name: what is stored and asked for when recording.
    QString name;
    // What the user reads: the server's description, cleaned and bounded; the name when it has none.
    QString description;

    bool operator==(const SoundSource&) const = default;
};

// The sound server's microphones, kept current as devices come and go: every input source that is
// not the monitor of an output, in the server's order. It listens to the shared connection's source
// events, so nothing waits on the GUI thread and nothing wakes up while nothing changes. While the
// server is away the list is empty.
class PulseSourceList final : public QObject, private SoundServerConnection::Client {
    Q_OBJECT
public:
    // A server offering more inputs than this is answered with the first ones.
    static constexpr qsizetype maxSources = 128;
    // Longer source names are not ours to pass around.
    static constexpr qsizetype maxNameBytes = 512;

    explicit PulseSourceList(SoundServerConnection& connection, QObject* parent = nullptr);
    ~PulseSourceList() override;
    PulseSourceList(const PulseSourceList&) = delete;
    PulseSourceList& operator=(const PulseSourceList&) = delete;

    // The list as last reported; empty until the server's first answer. GUI thread.
    QList<SoundSource> sources() const { return m_sources; }

Q_SIGNALS:
    // sources() has changed.
    void sourcesChanged();

private:
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);

    // The connection's hooks and what they use, on the sound-server thread with its lock held.
    pa_subscription_mask_t events() const override { return PA_SUBSCRIPTION_MASK_SOURCE; }
    void connected(pa_context* context) override;
    void disconnected() override;
    void changed(pa_subscription_event_type_t event, uint32_t index) override;
    void requestList(pa_context* context);
    void publish(const QList<SoundSource>& sources);

    SoundServerConnection& m_connection;
    SoundServerOperation m_listing;
    // One listing at a time; an event during it asks for one more afterwards.
    bool m_listAgain = false;
    QList<SoundSource> m_collecting;

    // GUI thread.
    QList<SoundSource> m_sources;
};
