#pragma once

#include "audio/SoundServerConnection.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <pulse/channelmap.h>
#include <pulse/sample.h>

struct pa_server_info;
struct pa_source_info;

// What the server says about one of its sources.
struct SoundSourceInfo {
    bool found = false;
    QByteArray name;
    // The server's description, cleaned for display; empty when it has none.
    QString description;
    // The monitor of an output: it hears what is played, not a microphone.
    bool monitor = false;
    pa_sample_spec sampleFormat{};
    pa_channel_map channelMap{};

    // A sample format and channel map a stream can be opened with.
    bool hasUsableFormat() const;
};

// Asks the server about one source: a named one, or its default source. One question at a time;
// used with the connection's lock held, and cancelled by its owner before it goes.
class SoundSourceLookup {
public:
    // Runs once on the sound-server thread with the answer; found is false when the server has no
    // such source (or no default).
    using Done = std::function<void(const SoundSourceInfo& info)>;

    SoundSourceLookup() = default;
    SoundSourceLookup(const SoundSourceLookup&) = delete;
    SoundSourceLookup& operator=(const SoundSourceLookup&) = delete;

    // Asks about the source called name, or the server's default source when name is empty, in
    // place of any question before. False when the server cannot be asked: done never runs.
    bool start(pa_context* context, const QByteArray& name, Done done);
    void cancel();

private:
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);

    bool askSource(pa_context* context, const QByteArray& name);
    void finish();

    SoundServerOperation m_operation;
    Done m_done;
    SoundSourceInfo m_info;
};
