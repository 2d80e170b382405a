/*
 * Plays sound from other programs and observes them from outside, through the command-line tools
 * sox, pactl, dbus-send, mpv and paplay. Every tool that runs to its end goes through run(), and
 * the queries parse what it printed. A PrivateSink gives the players an output of their own, and a
 * PlayingProgram counts as started only once it can be seen on the session bus or among the sound
 * server's streams. The stream index found by process ID is what the volume functions take.
 */
#include "support/OtherAudioWorld.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

namespace {

// Applies to each wait by itself: a start method may spend it once on the process and once more on
// the player showing up, about 30 seconds in all.
constexpr int appearBoundMs = 15000;

} // namespace

namespace OtherAudioWorld {

// Blocks until the program ends. Nothing is returned for a time-out, a program that can't be
// started, a crash or a non-zero exit code; a program that succeeds silently gives an empty
// string, which still counts as success.
std::optional<QString> run(const QString& program, const QStringList& arguments, int boundMs)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing tool ends up here and not in
    // the exit code check.
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Writes 60 seconds of a 440 Hz sine in stereo at 0.3 of full volume; -n tells sox that there is
// no input file. The file goes when dir does, so dir must outlive the players. Empty when sox
// failed.
QString makeTone(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    const auto made = run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                  QStringLiteral("-c"), QStringLiteral("2"), path,
                                                  QStringLiteral("synth"), QStringLiteral("60"), QStringLiteral("sine"),
                                                  QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.3")});
    return made ? path : QString();
}

// Holds unique names such as ":1.42" next to the well-known ones. An empty list means that the
// query failed.
QStringList busNames()
{
    const auto out = run(QStringLiteral("dbus-send"),
                         {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                          QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus.ListNames")});
    QStringList names;
    if (!out) {
        return names;
    }
    static const QRegularExpression quoted(QStringLiteral("string \"([^\"]*)\""));
    for (auto it = quoted.globalMatch(*out); it.hasNext();) {
        names.append(it.next().captured(1));
    }
    return names;
}

// A reply of variant string "Playing" gives Playing. Empty when there is no name, no player
// answering within two seconds, or no string in the reply.
QString playbackStatus(const QString& busName)
{
    if (busName.isEmpty()) {
        return {};
    }
    const auto out =
        run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + busName,
             QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             QStringLiteral("string:org.mpris.MediaPlayer2.Player"), QStringLiteral("string:PlaybackStatus")},
            2000);
    if (!out) {
        return {};
    }
    static const QRegularExpression status(QStringLiteral("string \"(\\w+)\""));
    const QRegularExpressionMatch match = status.match(*out);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A failed pactl and unreadable JSON both give an empty array, so callers can't tell them from a
// desktop where nothing plays.
static QJsonArray sinkInputs()
{
    const auto out = run(QStringLiteral("pactl"),
                         {QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("sink-inputs")});
    return out ? QJsonDocument::fromJson(out->toUtf8()).array() : QJsonArray();
}

// One raw value per channel, in the sorted order of the channel names, where PulseAudio counts
// 65536 as 100 %. Empty when no stream has this index, for instance because its program has ended.
QList<quint32> streamVolume(quint32 index)
{
    QList<quint32> volume;
    for (const QJsonValue& value : sinkInputs()) {
        const QJsonObject input = value.toObject();
        if (input.value(QStringLiteral("index")).toInteger() != qint64(index)) {
            continue;
        }
        const QJsonObject channels = input.value(QStringLiteral("volume")).toObject();
        for (const QString& channel : channels.keys()) {
            volume.append(quint32(channels.value(channel).toObject().value(QStringLiteral("value")).toInteger()));
        }
    }
    return volume;
}

// A percent of 50 is passed as "50%", one value for all channels. True means that pactl accepted
// it.
bool setStreamVolumePercent(quint32 index, int percent)
{
    return run(QStringLiteral("pactl"),
               {QStringLiteral("set-sink-input-volume"), QString::number(index), QString::number(percent) + u'%'})
        .has_value();
}

std::optional<quint32> streamOfProcess(qint64 pid)
{
    for (const QJsonValue& value : sinkInputs()) {
        const QJsonObject input = value.toObject();
        const QString process = input.value(QStringLiteral("properties"))
                                    .toObject()
                                    .value(QStringLiteral("application.process.id"))
                                    .toString();
        // The sound server reports the process ID as a string property, so the number is turned
        // into text for the comparison.
        if (process == QString::number(pid)) {
            return quint32(input.value(QStringLiteral("index")).toInteger());
        }
    }
    return std::nullopt;
}

} // namespace OtherAudioWorld

// Ten hex digits of a fresh UUID keep sinks of tests running side by side apart. pactl prints the
// index of the loaded module, "23\n" for example, and the destructor needs that number to unload
// it.
PrivateSink::PrivateSink()
    : m_name(QStringLiteral("media_") + QUuid::createUuid().toString(QUuid::Id128).left(10))
{
    const auto out = OtherAudioWorld::run(
        QStringLiteral("pactl"),
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + m_name});
    if (out) {
        m_module = out->trimmed().toInt();
    }
}

// The module belongs to the sound server and not to the pactl that loaded it, so it would stay
// after the test without this.
PrivateSink::~PrivateSink()
{
    if (m_module >= 0) {
        OtherAudioWorld::run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(m_module)});
    }
}

// Killed outright, since mpv loops its file without end and has nothing to save.
PlayingProgram::~PlayingProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// True once the mpv started here owns a player name on the bus, reports the wanted status and,
// unless paused, has a stream.
bool PlayingProgram::startMpv(const QString& sink, const QString& file, bool paused)
{
    // --no-config keeps the user's own settings out, the script puts mpv on the bus, and the
    // endless loop carries playback past the end of the file.
    QStringList arguments{QStringLiteral("--no-config"),     QStringLiteral("--script=/usr/lib/mpv-mpris/mpris.so"),
                          QStringLiteral("--no-video"),      QStringLiteral("--no-terminal"),
                          QStringLiteral("--ao=pulse"),      QStringLiteral("--audio-device=pulse/") + sink,
                          QStringLiteral("--loop-file=inf"), file};
    if (paused) {
        arguments.prepend(QStringLiteral("--pause"));
    }
    m_process.start(QStringLiteral("mpv"), arguments);
    if (!m_process.waitForStarted(appearBoundMs)) {
        return false;
    }
    const QString pid = QString::number(m_process.processId());
    // mpv-mpris names the first instance ...mpv and later ones ...mpv.instance<pid>.
    return QTest::qWaitFor(
        [&] {
            // Listed afresh on each poll, because the script claims its name some time after the
            // process has started.
            for (const QString& name : OtherAudioWorld::busNames()) {
                // Another mpv may be running with the same prefix, so the name alone doesn't
                // settle it and the owner's process ID is asked for.
                if (!name.startsWith(QStringLiteral("org.mpris.MediaPlayer2.mpv"))) {
                    continue;
                }
                const auto owner = OtherAudioWorld::run(
                    QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                     QStringLiteral("string:") + name});
                if (owner && owner->contains(QStringLiteral("uint32 ") + pid)) {
                    // Stored before the status is right, so it can be set even when the wait fails
                    // in the end. command() sends to this name.
                    m_busName = name;
                    const QString want = paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
                    // A paused player need not have opened a stream yet, so one is required only
                    // when playing.
                    return status() == want && (paused || stream().has_value());
                }
            }
            return false;
        },
        appearBoundMs);
}

// paplay is awaited by its stream alone and no bus name is looked up, so command() has no player
// to address after this. It plays the file once.
bool PlayingProgram::startPaplay(const QString& sink, const QString& file)
{
    m_process.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
    if (!m_process.waitForStarted(appearBoundMs)) {
        return false;
    }
    return QTest::qWaitFor([&] { return stream().has_value(); }, appearBoundMs);
}

// Needs a successful startMpv first. "Pause" calls org.mpris.MediaPlayer2.Player.Pause; true means
// the player replied, so a test should still wait for the status to change.
bool PlayingProgram::command(const QString& method) const
{
    return OtherAudioWorld::run(QStringLiteral("dbus-send"),
                                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                 QStringLiteral("--dest=") + m_busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                 QStringLiteral("org.mpris.MediaPlayer2.Player.") + method})
        .has_value();
}
