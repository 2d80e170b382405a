#pragma once

#include "app/HeldAudio.h"
#include "app/MediaPlayers.h"
#include "app/OtherAudioMode.h"
#include "app/PlaybackStreams.h"

#include <QObject>
#include <QSet>
#include <functional>

class DiagnosticLog;

// The components the hold works with. They outlive it.
struct OtherAudioComponents {
    MediaPlayers& players;
    PlaybackStreams& streams;
    const HeldAudioFile& file;
    DiagnosticLog& log;
    // The "录音时其他声音" setting, read when capture starts.
    std::function<OtherAudioMode()> mode;
    // Our own process: its streams are never lowered.
    quint32 ownPid = 0;
};

// Keeps other programs' sound out of a dictation. When capture runs, media players that are
// playing are paused (setting 暂停播放) and other programs' playing streams are lowered (降低音量,
// and under 暂停播放 the streams of programs that have no player that was paused); when the
// dictation is over each is given back, unless the user has since taken it over: a player that is
// no longer paused stays as it is, and a stream whose volume is no longer the one we set keeps it.
//
// What is paused or lowered is written to a small file before it is asked for, and taken out when
// it is given back, so a run that died in the middle gives it back at its next start. GUI thread.
class OtherAudioHold : public QObject {
    Q_OBJECT

public:
    // A lowered stream plays at this share of its own volume.
    static constexpr double loweredShare = 0.2;
    // A stream within this much of the volume we set (the server rounds) is still as we left it.
    static constexpr quint32 volumeTolerance = 655; // 1 % of 65536

    explicit OtherAudioHold(OtherAudioComponents components, QObject* parent = nullptr);

    // Capture has started: pause and lower what plays now.
    void recordingStarted();
    // The dictation is over (its text inserted, or it ended without text): give everything back.
    void dictationEnded();
    // At start-up: gives back what a run that died left paused or lowered.
    void restoreLeftovers();

    // Nothing is held and nothing is on its way.
    bool isSettled() const { return m_record.isEmpty() && m_inFlight == 0; }
    const HeldAudio& record() const { return m_record; }

Q_SIGNALS:
    // isSettled() has become true.
    void settled();

private:
    void pausePlayer(const MediaPlayer& player, quint64 hold);
    void lowerStreams(const QList<PlaybackStream>& streams, quint64 hold);
    void lowerStream(const PlaybackStream& stream, quint64 hold);
    // Gives back the players and streams of held (a copy of what the record had).
    void giveBack(const HeldAudio& held);
    void givePlayersBack(const QList<HeldAudio::Player>& players);
    void giveStreamsBack(const QList<HeldAudio::Stream>& streams);
    void playBack(const MediaPlayer& player);
    void forget(const HeldAudio::Player& player);
    void forget(quint32 streamIndex);
    void save();
    // One more or one fewer request on its way.
    void started() { ++m_inFlight; }
    void answered();

    OtherAudioComponents m_c;
    // Everything paused or lowered by us and not yet given back, as the file has it.
    HeldAudio m_record;
    // Counts holds; a hold's late answers see whether its dictation is still on.
    quint64 m_hold = 0;
    bool m_holding = false;
    // Players and streams whose pause or lowering has not been answered yet: a give-back leaves
    // them to the answer.
    QList<HeldAudio::Player> m_pausing;
    QSet<quint32> m_lowering;
    int m_inFlight = 0;
};
