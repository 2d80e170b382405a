#pragma once

#include "app/Outcome.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <pulse/channelmap.h>
#include <pulse/def.h>
#include <pulse/sample.h>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_mainloop_api;
struct pa_server_info;
struct pa_source_info;
struct PulseSourceLookup;

// Where to capture from. Empty fields mean what the user's session uses: the sound server that
// libpulse finds on its own and that server's default source (what `pactl get-default-source`
// names).
struct CaptureEndpoint {
    QString server;
    QString source;
    // Bound on connecting to the server and opening the stream; a hung server cannot block the
    // caller longer than this.
    std::chrono::milliseconds timeout{3000};
};

// One capture session on PulseAudio (or PipeWire's PulseAudio service), run on its own thread
// "Voxmere.Audio". Samples arrive as interleaved 32-bit floats at the source's own rate and
// channel count; the server only converts the sample type.
class PulseCapture {
public:
    struct Format {
        double rate = 0.0;
        unsigned channels = 0;
    };
    // Runs on the capture thread, and on the caller's thread while stop() drains the stream.
    using DataCallback = std::function<void(const float* interleaved, std::size_t frames)>;
    // What happened to a running capture's source.
    enum class SourceLoss {
        // The chosen source went away; capture goes on from the default source.
        ChoiceReplaced,
        // The source went away and nothing took over: capture has ended, what came before stays.
        CaptureEnded,
    };
    // Runs on the capture thread; label is the chosen source's description (or name), cleaned.
    using LossCallback = std::function<void(SourceLoss loss, const QString& label)>;

    explicit PulseCapture(CaptureEndpoint endpoint = {});
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Connects to the server and looks up the source: the chosen one (a source name) when given
    // and present, else the endpoint's source or the server's default. nullopt when there is no
    // server, no such source or the source has no usable format, and when a chosen source is
    // missing and the default is only the monitor of an output.
    std::optional<Format> open(const QString& chosenSource = {});
    // The last open() was given a source the server does not have and opened the default instead.
    bool choiceMissing() const { return m_choiceMissing; }
    // The description (or name) of the source the last open() was asked for, cleaned for display.
    QString choiceLabel() const { return m_choiceLabel; }
    // Opens a record stream on the source found by open(); answers the server's own error text
    // when the stream cannot be opened (and then closes everything). A chosen source that goes
    // away while recording is replaced by the default source at the same format when that is a
    // microphone, else capture ends there; onLoss says which.
    ErrorDescription start(DataCallback onData, LossCallback onLoss = {});
    // Delivers what the stream still holds to the callback, then closes the stream. The connection
    // to the server stays for the next open() while the server keeps it; it goes with the object.
    // Safe at any time.
    void stop();
    // Closes the stream without delivering anything more.
    void discard();
    bool isRunning() const { return m_stream != nullptr; }

private:
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onStreamLost(pa_mainloop_api* api, void* self);
    static void onFallbackServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onFallbackSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);

    // With the mainloop locked: waits until done() holds or the timeout passes.
    bool waitFor(const std::function<bool()>& done);
    bool isConnected() const;
    // With the mainloop locked: fills lookup from the named source; false when no answer came.
    bool lookUpSource(const QByteArray& name, PulseSourceLookup& lookup);
    void connect();
    void closeStream(bool deliverRemaining);
    void closeConnection();
    void drainStream();
    // With the mainloop locked: a new record stream at the opened format on device (the server's
    // default when null), its callbacks set. False when the server refused at once.
    bool openStream(const char* device, pa_stream_flags_t flags);
    void releaseStream();
    // The chosen source's stream failed while recording: looks up the default and records from
    // it, or ends the capture when no microphone is left.
    void replaceLostStream();
    void endCapture();
    QString contextErrorText() const;

    CaptureEndpoint m_endpoint;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    QByteArray m_sourceName;
    pa_sample_spec m_sampleFormat{};
    pa_channel_map m_channelMap{};
    DataCallback m_onData;
    LossCallback m_onLoss;
    bool m_timedOut = false;
    bool m_choiceMissing = false;
    QString m_choiceLabel;
    // The stream is on the source the user chose (not the default it falls back to).
    bool m_onChosenSource = false;
    // Between a successful start() and stop(): a stream that fails now has lost its source.
    bool m_recording = false;
    bool m_lossPending = false;
    // The source looked up to take over from a lost choice, and whether it is a microphone.
    QByteArray m_fallbackName;
    bool m_fallbackUsable = false;
};
