#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One playback stream of the sound server (a PulseAudio or PipeWire sink input).
struct PlaybackStream {
    quint32 index = 0;
    // The program's own name for itself, as the server has it (outside text).
    QString application;
    // Its process, 0 when the stream did not say.
    quint32 pid = 0;
    // Paused by its program: nothing is heard from it.
    bool corked = false;
    // Its volume can be set at all.
    bool volumeWritable = true;
    // One volume per channel, in the server's units (65536 is 100 %).
    QList<quint32> volume;
    // It plays into the sink whose monitor we record from (a noise filter's processed microphone,
    // say): it carries the user's voice.
    bool feedsCapture = false;

    bool operator==(const PlaybackStream&) const = default;
};

// The sound server's playback streams. Asked without waiting, answered on the GUI thread within the
// backend's deadline.
class PlaybackStreams {
public:
    // Nothing when the server could not be asked or did not answer in time.
    using Listed = std::function<void(const std::optional<QList<PlaybackStream>>& streams)>;
    using Answered = std::function<void(bool ok)>;

    virtual ~PlaybackStreams() = default;

    virtual void list(Listed listed) = 0;
    virtual void setVolume(quint32 index, const QList<quint32>& volume, Answered answered) = 0;
};
