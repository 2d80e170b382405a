/*
 * Checks how OtherAudioHold quiets other programs when a recording starts and gives back what it
 * changed when the dictation ends. Depending on the mode it pauses players, lowers streams or does
 * nothing, and it keeps a record on disk for as long as something is held. Before giving back it
 * compares the present state with what it left, so a change by the user wins. The fakes note each
 * command as text, "pause:" or "play:" with the player's name, or a stream index with its new
 * volumes, and the tests compare these lists. The calls come in pairs, recordingStarted() and then
 * dictationEnded(); restoreLeftovers() stands in for the second after a run that died.
 */
#include "app/OtherAudioHold.h"

#include "support/fakes/OtherAudioFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Status = MediaPlayer::Status;

// Given to the hold as its own process; a stream with this pid is the program's own sound and is
// not lowered.
constexpr quint32 ownPid = 4242;
constexpr quint32 full = 65536;
constexpr quint32 lowered = 13107; // a fifth, rounded

// The static counter gives each player made here a new owner, even under a name used before, just
// as a restarted program gets a new one on the bus. With pid left at 0 the player is not tied to
// any of the streams used here.
MediaPlayer player(const QString& name, Status status, quint32 pid = 0)
{
    static int serial = 0;
    return MediaPlayer{QStringLiteral("org.mpris.MediaPlayer2.") + name, QStringLiteral(":1.%1").arg(++serial), pid,
                       status};
}

// Makes a stream that qualifies for lowering: not corked, volume writable, not feeding the
// capture. Tests then change the one property they are about.
PlaybackStream stream(quint32 index, quint32 pid, QList<quint32> volume = {full, full})
{
    return PlaybackStream{index, QStringLiteral("app%1").arg(index), pid, false, true, std::move(volume), false};
}

class OtherAudioHoldTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeMediaPlayers players;
    FakePlaybackStreams streams;
    RecordingDiagnosticLog log;
    std::unique_ptr<HeldAudioFile> file;
    // The hold reads this through a callback, so a test can change it after SetUp() without
    // building a new hold.
    OtherAudioMode mode = OtherAudioMode::Pause;
    std::unique_ptr<OtherAudioHold> hold;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = std::make_unique<HeldAudioFile>(dir.filePath(QStringLiteral("held.json")));
        makeHold();
    }
    // Kept apart from SetUp() so that a test can build a second hold over the same file and fakes,
    // as after a restart.
    void makeHold()
    {
        hold = std::make_unique<OtherAudioHold>(
            OtherAudioComponents{players, streams, *file, log, [this] { return mode; }, ownPid});
    }
    // The player must be in the list, as the result of find() is dereferenced unchecked.
    Status status(const QString& name)
    {
        return players.find(QStringLiteral("org.mpris.MediaPlayer2.") + name)->status;
    }
    bool fileExists() const { return QFile::exists(file->path()); }
};

TEST_F(OtherAudioHoldTest, PausesExactlyThePlayersThatPlayAndPlaysThemBack)
{
    players.players = {player(QStringLiteral("mpv"), Status::Playing), player(QStringLiteral("vlc"), Status::Paused),
                       player(QStringLiteral("rhythmbox"), Status::Stopped)};
    hold->recordingStarted();
    EXPECT_EQ(players.calls, QStringList{QStringLiteral("pause:org.mpris.MediaPlayer2.mpv")});
    EXPECT_EQ(status(QStringLiteral("mpv")), Status::Paused);
    // Written down while it lasts, so a run that dies can give it back.
    ASSERT_TRUE(fileExists());
    // Only mpv is in the record; vlc and rhythmbox were not playing, so there is nothing to give
    // back to them.
    EXPECT_EQ(file->read().held->players.size(), 1);

    hold->dictationEnded();
    EXPECT_EQ(players.calls.last(), QStringLiteral("play:org.mpris.MediaPlayer2.mpv"));
    EXPECT_EQ(players.calls.size(), 2);
    EXPECT_EQ(status(QStringLiteral("vlc")), Status::Paused);
    EXPECT_EQ(status(QStringLiteral("rhythmbox")), Status::Stopped);
    EXPECT_TRUE(hold->isSettled());
    EXPECT_FALSE(fileExists());
}

// One hold goes through all the cases, so each round must end settled and without a file, or the
// next would start with something still held.
TEST_F(OtherAudioHoldTest, APlayerTheUserTookOverMeanwhileIsLeftAsItIs)
{
    struct Case {
        const char* what;
        std::function<void(FakeMediaPlayers&)> meanwhile;
    };
    const Case cases[] = {
        {"played again by the user", [](FakeMediaPlayers& p) { p.players[0].status = Status::Playing; }},
        {"stopped by the user", [](FakeMediaPlayers& p) { p.players[0].status = Status::Stopped; }},
        {"quit", [](FakeMediaPlayers& p) { p.players.clear(); }},
        // Another instance took the name: not the player we paused.
        {"replaced under its name", [](FakeMediaPlayers& p) { p.players[0].owner = QStringLiteral(":1.999"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        players.players = {player(QStringLiteral("mpv"), Status::Playing)};
        players.calls.clear();
        hold->recordingStarted();
        c.meanwhile(players);
        // Taken after the user's change and before the end, to show that dictationEnded() leaves
        // that state alone.
        const QList<MediaPlayer> before = players.players;
        hold->dictationEnded();
        // Still just the pause: no play was sent. In the last case the name matches but the owner
        // does not, and that is enough to leave the player alone.
        EXPECT_EQ(players.calls, QStringList{QStringLiteral("pause:org.mpris.MediaPlayer2.mpv")});
        EXPECT_EQ(players.players.size(), before.size());
        if (!before.isEmpty()) {
            EXPECT_EQ(players.players[0].status, before[0].status);
        }
        EXPECT_TRUE(hold->isSettled());
        EXPECT_FALSE(fileExists());
    }
}

TEST_F(OtherAudioHoldTest, LowersOtherProgramsPlayingStreamsAndRestoresTheirOwnVolume)
{
    mode = OtherAudioMode::Lower;
    players.players = {player(QStringLiteral("mpv"), Status::Playing)};
    PlaybackStream corked = stream(3, 300);
    corked.corked = true;
    PlaybackStream fixed = stream(4, 400);
    fixed.volumeWritable = false;
    // Only stream 1 qualifies. Stream 2 is the program's own, 3 is corked, 4 does not let its
    // volume be set, and 5 is silent already.
    streams.streams = {stream(1, 100, {full, 32768}), stream(2, ownPid), corked, fixed, stream(5, 500, {0, 0})};

    hold->recordingStarted();
    // Players keep playing under 降低音量; only the audible stream of another program goes down.
    EXPECT_TRUE(players.calls.isEmpty());
    // Every channel goes to a fifth of its own level: 65536 / 5 = 13107.2 becomes 13107, and 32768
    // / 5 = 6553.6 becomes 6554. This keeps the balance between left and right.
    EXPECT_EQ(streams.calls, QStringList{QStringLiteral("1=13107,6554")});
    ASSERT_TRUE(fileExists());

    hold->dictationEnded();
    EXPECT_EQ(streams.calls.last(), QStringLiteral("1=65536,32768"));
    EXPECT_EQ(streams.find(1)->volume, (QList<quint32>{full, 32768}));
    EXPECT_FALSE(fileExists());
}

TEST_F(OtherAudioHoldTest, AStreamTheUserChangedOrThatWentIsLeftAlone)
{
    mode = OtherAudioMode::Lower;
    struct Case {
        const char* what;
        std::function<void(FakePlaybackStreams&)> meanwhile;
        // Commands expected after the lowering; an empty list means that the stream is left alone.
        QStringList after;
    };
    // A small difference from the level that was set still counts as untouched: 13107 + 300 =
    // 13407 is restored to 65536, while 40000 is taken as the user's choice and stays.
    const Case cases[] = {
        {"within the server's rounding",
         [](FakePlaybackStreams& s) { s.streams[0].volume = {lowered + 300}; },
         {QStringLiteral("7=65536")}},
        {"turned up by the user", [](FakePlaybackStreams& s) { s.streams[0].volume = {40000}; }, {}},
        {"ended", [](FakePlaybackStreams& s) { s.streams.clear(); }, {}},
        // The server reuses numbers: another program's stream under the same index.
        {"index reused", [](FakePlaybackStreams& s) { s.streams[0].pid = 999; }, {}},
        {"server gone", [](FakePlaybackStreams& s) { s.down = true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in place, so the hold keeps working on the same object while its calls and the
        // down flag start afresh.
        streams = FakePlaybackStreams();
        streams.streams = {stream(7, 700, {full})};
        hold->recordingStarted();
        ASSERT_EQ(streams.calls, QStringList{QStringLiteral("7=13107")});
        c.meanwhile(streams);
        hold->dictationEnded();
        EXPECT_EQ(streams.calls.mid(1), c.after);
        // Even with the server gone the hold finishes and drops its record instead of waiting for
        // it to return.
        EXPECT_TRUE(hold->isSettled());
        EXPECT_FALSE(fileExists());
    }
}

TEST_F(OtherAudioHoldTest, UnderPauseOnlyStreamsWithoutAPausedPlayerAreLowered)
{
    // The pids tie players to streams: mpv to stream 1, vlc to stream 2. Stream 3 has no player.
    players.players = {player(QStringLiteral("mpv"), Status::Playing, 100),
                       player(QStringLiteral("vlc"), Status::Paused, 200)};
    streams.streams = {stream(1, 100), stream(2, 200), stream(3, 300)};
    hold->recordingStarted();
    // mpv's own stream falls silent with the pause; vlc's player was not paused by us, so its
    // still-playing stream is lowered like any program without a player.
    EXPECT_EQ(streams.calls, (QStringList{QStringLiteral("2=13107,13107"), QStringLiteral("3=13107,13107")}));
    hold->dictationEnded();
    EXPECT_EQ(players.calls.last(), QStringLiteral("play:org.mpris.MediaPlayer2.mpv"));
    EXPECT_EQ(streams.find(2)->volume, (QList<quint32>{full, full}));
    EXPECT_EQ(streams.find(3)->volume, (QList<quint32>{full, full}));
}

TEST_F(OtherAudioHoldTest, AStreamThatCarriesWhatWeRecordIsNeverLowered)
{
    // A noise filter plays the processed microphone into the sink whose monitor we record: lowering
    // it would lower the user's voice. Under either setting it is neither lowered nor "given back".
    for (const OtherAudioMode m : {OtherAudioMode::Lower, OtherAudioMode::Pause}) {
        SCOPED_TRACE(int(m));
        mode = m;
        streams = FakePlaybackStreams();
        // Cleared so that the single log line expected below belongs to this round.
        log.clear();
        PlaybackStream voice = stream(1, 100);
        voice.feedsCapture = true;
        streams.streams = {voice, stream(2, 200)};
        hold->recordingStarted();
        EXPECT_EQ(streams.calls, QStringList{QStringLiteral("2=13107,13107")});
        ASSERT_TRUE(file->read().held);
        // The voice stream must be missing from the record too, or a restart after a crash would
        // set its volume.
        EXPECT_EQ(file->read().held->streams.size(), 1);
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("other audio left alone streams=1")).size(), 1);

        hold->dictationEnded();
        EXPECT_EQ(streams.calls, (QStringList{QStringLiteral("2=13107,13107"), QStringLiteral("2=65536,65536")}));
        EXPECT_EQ(streams.find(1)->volume, (QList<quint32>{full, full}));
        EXPECT_TRUE(hold->isSettled());
        EXPECT_FALSE(fileExists());
    }
}

TEST_F(OtherAudioHoldTest, LeaveTouchesNothing)
{
    mode = OtherAudioMode::Leave;
    players.players = {player(QStringLiteral("mpv"), Status::Playing)};
    streams.streams = {stream(1, 100)};
    hold->recordingStarted();
    hold->dictationEnded();
    EXPECT_TRUE(players.calls.isEmpty());
    EXPECT_TRUE(streams.calls.isEmpty());
    EXPECT_FALSE(fileExists());
}

TEST_F(OtherAudioHoldTest, APauseAnsweredAfterTheDictationEndedIsGivenBackThen)
{
    // Answers are kept back until releaseAnswers(), so the end of the dictation overtakes the
    // pause.
    players.answersAtOnce = false;
    players.players = {player(QStringLiteral("mpv"), Status::Playing)};
    hold->recordingStarted();
    // An Escape before the player answered.
    hold->dictationEnded();
    // No play goes out while the pause is unanswered. The hold stays unsettled and sends it once
    // the answer is in.
    EXPECT_EQ(players.calls, QStringList{QStringLiteral("pause:org.mpris.MediaPlayer2.mpv")});
    EXPECT_FALSE(hold->isSettled());
    players.releaseAnswers(); // the pause lands
    players.releaseAnswers(); // and the play that followed it
    EXPECT_EQ(players.calls.last(), QStringLiteral("play:org.mpris.MediaPlayer2.mpv"));
    EXPECT_EQ(status(QStringLiteral("mpv")), Status::Playing);
    EXPECT_TRUE(hold->isSettled());
    EXPECT_FALSE(fileExists());
}

// A failed command does not prove that the player kept playing, so the hold goes by the status it
// finds at the end. Here that is still Playing, and no play is sent.
TEST_F(OtherAudioHoldTest, APauseThatWasNotConfirmedIsPlayedBackOnlyIfThePlayerIsPaused)
{
    players.commandsSucceed = false;
    players.players = {player(QStringLiteral("mpv"), Status::Playing)};
    hold->recordingStarted();
    hold->dictationEnded();
    // It still plays: nothing to give back.
    EXPECT_EQ(players.calls, QStringList{QStringLiteral("pause:org.mpris.MediaPlayer2.mpv")});
    EXPECT_TRUE(hold->isSettled());
}

// The second start finds mpv already held. It must neither pause it again nor forget that it was
// paused by the hold, or the end would leave it silent.
TEST_F(OtherAudioHoldTest, ANewDictationBeforeTheLastWasGivenBackDoesNotPauseTwice)
{
    players.players = {player(QStringLiteral("mpv"), Status::Playing)};
    hold->recordingStarted();
    hold->recordingStarted();
    EXPECT_EQ(players.calls.size(), 1);
    hold->dictationEnded();
    EXPECT_EQ(status(QStringLiteral("mpv")), Status::Playing);
    // A second end (the text of the one before arriving late) has nothing left to do.
    hold->dictationEnded();
    EXPECT_EQ(players.calls.size(), 2);
}

TEST_F(OtherAudioHoldTest, WhatADeadRunLeftIsGivenBackAtTheNextStart)
{
    mode = OtherAudioMode::Pause;
    players.players = {player(QStringLiteral("mpv"), Status::Playing)};
    // No paused player belongs to pid 900, so this stream is lowered even in Pause mode, and the
    // record holds both a player and a stream.
    streams.streams = {stream(9, 900)};
    hold->recordingStarted();
    ASSERT_TRUE(fileExists());
    // The program dies here: no dictationEnded().
    hold.reset();
    // The new hold remembers nothing of the old one; what it gives back can come only from the
    // file.
    makeHold();
    hold->restoreLeftovers();
    EXPECT_EQ(status(QStringLiteral("mpv")), Status::Playing);
    EXPECT_EQ(streams.find(9)->volume, (QList<quint32>{full, full}));
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(hold->isSettled());
}

TEST_F(OtherAudioHoldTest, ABrokenLeftOverRecordIsRemovedAndNothingIsTouched)
{
    // A record cut off in the middle, one byte over the size limit, and an unknown version. None
    // may lead to a command, and each file is removed so that the next start does not meet it
    // again.
    for (const QByteArray& bytes : {QByteArray("{\"version\":1,"), QByteArray(HeldAudio::maxFileBytes + 1, ' '),
                                    QByteArray("{\"version\":2,\"players\":[],\"streams\":[]}")}) {
        QFile out(file->path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        hold->restoreLeftovers();
        EXPECT_FALSE(fileExists());
        EXPECT_TRUE(players.calls.isEmpty());
        EXPECT_TRUE(streams.calls.isEmpty());
    }
    // One line for each of the three records.
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("other audio: left-over record ignored")).size(), 3);
}

TEST_F(OtherAudioHoldTest, LogLinesCarryOnlyCleanedNames)
{
    mode = OtherAudioMode::Lower;
    PlaybackStream hostile = stream(1, 100, {full});
    // A line break could fake a log entry, the escape sequence could colour a terminal, U+202E
    // reverses the text shown after it, and the 500 letters test the length limit.
    hostile.application = QStringLiteral("evil\n\x1b[31mred\u202e") + QString(500, u'x');
    streams.streams = {hostile};
    hold->recordingStarted();
    const QStringList lines = log.linesStartingWith(QStringLiteral("other audio lowered"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines[0].contains(u'\n'));
    EXPECT_FALSE(lines[0].contains(u'\x1b'));
    EXPECT_FALSE(lines[0].contains(u'\u202e'));
    // The name alone is over 500 characters, so it must have been cut.
    EXPECT_LT(lines[0].size(), 200);
    hold->dictationEnded();
    // The cleaning is for the log only; the stream is still recognised and gets its volume back.
    EXPECT_EQ(streams.find(1)->volume, QList<quint32>{full});
}

} // namespace
