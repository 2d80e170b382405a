#pragma once

#include "audio/SoundServerConnection.h"
#include "audio/SoundSourceLookup.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <pulse/channelmap.h>
#include <pulse/def.h>
#include <pulse/sample.h>

struct pa_stream;

// Where to capture from on the shared connection's server.
struct CaptureEndpoint {
    // The source to record when no choice is given or the choice is missing; empty for the
    // server's default source (what `pactl get-default-source` names).
    QString source;
    // Bound on each step of a start: connecting to the server, each question about a source,
    // opening the stream. A hung server cannot hold a start up longer than a few of these.
    std::chrono::milliseconds timeout{3000};
};

// One capture session on the shared sound-server connection; audio arrives on the sound-server
// thread as interleaved 32-bit floats at the source's own rate and channel count (the server only
// converts the sample type). Starting is asynchronous: every step is a callback on that thread with
// a deadline, and the outcome is an event.
class PulseCapture final : private SoundServerConnection::Client {
public:
    struct Format {
        double rate = 0.0;
        unsigned channels = 0;
    };
    // Runs on the sound-server thread, and on the caller's thread while stop() drains the stream.
    using DataCallback = std::function<void(const float* interleaved, std::size_t frames)>;
    // What happened to a running capture's source.
    enum class SourceLoss {
        // The chosen source went away; capture goes on from the default source.
        ChoiceReplaced,
        // The source went away and nothing took over: capture has ended, what came before stays.
        CaptureEnded,
    };
    // Runs on the sound-server thread; label is the chosen source's description (or name), cleaned.
    using LossCallback = std::function<void(SourceLoss loss, const QString& label)>;

    struct Request {
        // The source the user chose (a source name); when the server does not have it, the
        // endpoint's source or the default takes its place, but never the monitor of an output.
        QString chosenSource;
        // Told the source's format before any audio arrives, on the sound-server thread; false
        // ends the start.
        std::function<bool(const Format& format)> onFormat;
        DataCallback onData;
        // A chosen source that goes away while recording is replaced by the default source at the
        // same format when that is a microphone, else capture ends there; onLoss says which.
        LossCallback onLoss;
    };
    struct Outcome {
        enum class Kind {
            Recording,
            // No server, no such source, a source without a usable format, or no answer in time.
            NoSource,
            // onFormat said no.
            FormatRefused,
            // The server did not open the stream; error is its reason.
            StreamFailed,
        };
        Kind kind = Kind::NoSource;
        QString error;
        // The chosen source was missing and another one is recorded instead.
        bool choiceMissing = false;
        // The chosen source's description (or name), cleaned for display.
        QString choiceLabel;
    };
    // Runs once with the lock held: on the sound-server thread, or inside start() when the outcome
    // is known at once.
    using StartedCallback = std::function<void(const Outcome& outcome)>;

    explicit PulseCapture(SoundServerConnection& connection, CaptureEndpoint endpoint = {});
    ~PulseCapture() override;
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Ends what runs, then connects when the server is not (or no longer) connected, finds the
    // source and opens a record stream on it.
    void start(Request request, StartedCallback started);
    // Delivers what the stream still holds to the data callback, then closes the stream. A start
    // still under way ends without its outcome. Safe at any time.
    void stop();
    // Closes the stream without delivering anything more.
    void discard();
    // Starting, or recording (also while a lost source is being replaced).
    bool isRunning() const;

private:
    enum class Phase { Idle, Connecting, FindingChoice, FindingDefault, Opening, Recording, Replacing };

    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamRead(pa_stream* stream, std::size_t bytes, void* self);

    // Everything below runs with the lock held.
    void connected(pa_context* context) override;
    void disconnected() override;

    void begin(Request request, StartedCallback started);
    void findSource();
    void findDefault();
    // Asks about a source within the deadline; a start that cannot ask ends without a source.
    void ask(const QByteArray& name, SoundSourceLookup::Done done);
    void openOn(const SoundSourceInfo& source);
    bool isStarting() const;
    void report(Outcome::Kind kind, const QString& error = {});
    // A new record stream at the opened format on device, its callbacks set. False when the
    // server refused at once.
    bool openStream(const QByteArray& device, pa_stream_flags_t flags);
    void releaseStream();
    void closeStream(bool deliverRemaining);
    void drainStream();
    // The chosen source's stream failed while recording: looks up the default and records from
    // it, or ends the capture when no microphone is left.
    void replaceLostStream();
    void takeOver(const SoundSourceInfo& fallback);
    void endCapture();
    void noteLoss();

    SoundServerConnection& m_connection;
    CaptureEndpoint m_endpoint;
    SoundSourceLookup m_lookup;
    // The deadline of the step under way while starting.
    SoundServerTimer m_deadline;
    // Work that may not run inside a stream's own callback.
    SoundServerTimer m_later;
    Phase m_phase = Phase::Idle;
    Request m_request;
    StartedCallback m_started;
    pa_stream* m_stream = nullptr;
    pa_sample_spec m_sampleFormat{};
    pa_channel_map m_channelMap{};
    bool m_choiceMissing = false;
    QString m_choiceLabel;
    // The stream is on the source the user chose (not the default it falls back to).
    bool m_onChosenSource = false;
    bool m_lossPending = false;
};
