#pragma once

// Other programs' sound for the tests, made of real parts and watched from outside: a null sink of
// the test's own (nothing reaches the virtual microphone), mpv with its MPRIS plug-in playing a
// tone into it, paplay streams, and what the session bus and pactl say about them.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace OtherAudioWorld {

// A 60 s stereo tone as a WAV file in dir (sox); its path, "" when it could not be made.
QString makeTone(const QTemporaryDir& dir);
// Runs a program to its end within the bound; its standard output, nothing on failure.
std::optional<QString> run(const QString& program, const QStringList& arguments, int boundMs = 5000);
// The bus names on the session bus.
QStringList busNames();
// "Playing", "Paused", "Stopped", or "" when the player does not say.
QString playbackStatus(const QString& busName);
// Its volume per channel, as pactl lists the sink input; empty when there is no such stream.
QList<quint32> streamVolume(quint32 index);
bool setStreamVolumePercent(quint32 index, int percent);
// The sink input of the process, if it has one.
std::optional<quint32> streamOfProcess(qint64 pid);

} // namespace OtherAudioWorld

// A null sink only this test plays into; unloaded when it goes.
class PrivateSink {
public:
    PrivateSink();
    ~PrivateSink();
    PrivateSink(const PrivateSink&) = delete;
    PrivateSink& operator=(const PrivateSink&) = delete;
    bool isReady() const { return m_module >= 0; }
    const QString& name() const { return m_name; }

private:
    QString m_name;
    int m_module = -1;
};

// A program playing into the sink: mpv (with MPRIS) or paplay. Killed when it goes.
class PlayingProgram {
public:
    PlayingProgram() = default;
    ~PlayingProgram();
    PlayingProgram(const PlayingProgram&) = delete;
    PlayingProgram& operator=(const PlayingProgram&) = delete;

    // mpv, playing the file (or paused from the start), until its MPRIS name is on the bus.
    bool startMpv(const QString& sink, const QString& file, bool paused = false);
    // paplay, until its stream is on the server.
    bool startPaplay(const QString& sink, const QString& file);
    qint64 pid() const { return m_process.processId(); }
    // The player's MPRIS name (mpv only).
    const QString& busName() const { return m_busName; }
    std::optional<quint32> stream() const { return OtherAudioWorld::streamOfProcess(pid()); }
    QString status() const { return OtherAudioWorld::playbackStatus(m_busName); }
    // Sends Pause or Play as the user's own media keys would.
    bool command(const QString& method) const;

private:
    QProcess m_process;
    QString m_busName;
};
