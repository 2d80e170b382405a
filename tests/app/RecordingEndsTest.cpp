// The ends of a recording the user does not make: the limit and the silence after speech.

#include "TestAudio.h"
#include "app/AppCoordinator.h"
#include "support/fakes/PipelineFakes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Kind = OverlayPhase::Kind;

class RecordingEndsTest : public ::testing::Test, protected CoordinatorFakes {
protected:
    std::unique_ptr<AppCoordinator> coordinator;

    void SetUp() override
    {
        settings.polishConfigured = false;
        coordinator = std::make_unique<AppCoordinator>(components());
    }

    // The captured audio as the recorder delivers it, in 200 ms chunks, the clock moving with it.
    void capture(const QByteArray& pcm)
    {
        for (qsizetype at = 0; at < pcm.size(); at += 6400) {
            const QByteArray chunk = pcm.mid(at, 6400);
            clock.advance(TestAudio::seconds(chunk));
            ASSERT_TRUE(recorder.callback);
            recorder.callback(chunk);
        }
    }

    QStringList recordingNotes() const
    {
        QStringList notes;
        for (const FakeOverlay::Shown& shown : overlay.shown) {
            const Kind kind = shown.phase.kind();
            if ((kind == Kind::Recording || kind == Kind::RecordingLocked) && !shown.phase.text().isEmpty() &&
                (notes.isEmpty() || notes.last() != shown.phase.text())) {
                notes << shown.phase.text();
            }
        }
        return notes;
    }

    // The recognised text goes through to the window as after a key.
    void deliver(const QString& text)
    {
        ASSERT_TRUE(coordinator->isProcessing());
        recognizer.complete(Outcome::success(text));
        ASSERT_FALSE(inserter.insertions.empty());
        EXPECT_EQ(inserter.insertions.back().text, text);
        EXPECT_EQ(overlay.last().phase.kind(), Kind::Success);
    }

    // A steady tone is a voice to an energy detector. Every recording starts with a moment of the
    // room before it, as a real one does: a sound from the very first frame is the floor at first.
    static QByteArray voice(double seconds) { return TestAudio::tone(seconds, -20); }
    static QByteArray quiet(double seconds) { return TestAudio::noise(seconds, -62); }
};

// ---- the limit ---------------------------------------------------------------------------------

TEST_F(RecordingEndsTest, AHoldWhoseReleaseNeverComesEndsAtTheLimitWithItsTextDelivered)
{
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    settings.limit = 60s;
    coordinator->handleHotkeyPressed();
    ASSERT_EQ(coordinator->state(), DictationState::Recording);

    capture(voice(29));
    EXPECT_TRUE(recordingNotes().isEmpty());
    capture(voice(1.2)); // 30.2 s: under 30 s left
    ASSERT_TRUE(coordinator->isRecording());
    EXPECT_EQ(recordingNotes().value(0), QStringLiteral("30 秒后达到录音时长上限，自动结束"));
    EXPECT_EQ(overlay.last().phase.kind(), Kind::Recording);
    capture(quiet(30));

    EXPECT_TRUE(coordinator->isProcessing());
    EXPECT_EQ(recognizer.finishCount, 1);
    ASSERT_EQ(history.records.size(), 1U);
    EXPECT_EQ(history.records[0].endedBy, RecordingEndCause::Limit);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("recording ended by its limit elapsed=60.")).size(), 1);
    deliver(QStringLiteral("一直按着也会结束"));
    EXPECT_EQ(history.records[0].state, QStringLiteral("completed"));

    // The release that comes at last belongs to a finished dictation.
    coordinator->handleHotkeyReleased();
    EXPECT_EQ(coordinator->state(), DictationState::Idle);
    EXPECT_EQ(recognizer.finishCount, 1);
}

TEST_F(RecordingEndsTest, TheLimitHoldsWhenTheMicrophoneDeliversNothing)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.limit = 60s;
    coordinator->setRecordingEndTick(1ms);
    coordinator->handleHotkeyPressed();
    ASSERT_TRUE(coordinator->isLatchedRecording());
    clock.advance(60);

    const QDeadlineTimer deadline(10s);
    while (coordinator->isRecording() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_TRUE(coordinator->isProcessing());
    ASSERT_EQ(history.records.size(), 1U);
    EXPECT_EQ(history.records[0].endedBy, RecordingEndCause::Limit);
}

TEST_F(RecordingEndsTest, AKeyBeforeTheLimitEndsTheRecordingAsAlwaysAndNothingEndsItAgain)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.limit = 60s;
    coordinator->handleHotkeyPressed();
    capture(voice(45)); // the warning is up
    ASSERT_FALSE(recordingNotes().isEmpty());
    coordinator->handleHotkeyPressed();
    ASSERT_TRUE(coordinator->isProcessing());
    ASSERT_EQ(history.records.size(), 1U);
    EXPECT_FALSE(history.records[0].endedBy.has_value());

    // Audio still on its way from the capture thread does not end a recording twice.
    recorder.callback(voice(30));
    clock.advance(60);
    recorder.callback(voice(1));
    EXPECT_EQ(recognizer.finishCount, 1);
    EXPECT_EQ(history.records.size(), 1U);
}

// ---- the silence after speech ------------------------------------------------------------------

TEST_F(RecordingEndsTest, ATappedRecordingEndsAfterTheSilenceThatFollowsSpeechWithACountdown)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.silence = 3s;
    coordinator->handleHotkeyPressed();
    capture(quiet(1));
    capture(voice(2));
    capture(quiet(2.4));
    ASSERT_TRUE(coordinator->isLatchedRecording());
    capture(quiet(0.8));

    EXPECT_TRUE(coordinator->isProcessing());
    EXPECT_EQ(recordingNotes(), (QStringList{QStringLiteral("静音 3 秒后自动结束 · Esc 取消"),
                                             QStringLiteral("静音 2 秒后自动结束 · Esc 取消"),
                                             QStringLiteral("静音 1 秒后自动结束 · Esc 取消")}));
    ASSERT_EQ(history.records.size(), 1U);
    EXPECT_EQ(history.records[0].endedBy, RecordingEndCause::Silence);
    deliver(QStringLiteral("说完就停"));
}

TEST_F(RecordingEndsTest, SilenceBeforeAnySpeechAndPausesShorterThanTheSettingKeepItOpen)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.silence = 3s;
    coordinator->handleHotkeyPressed();
    capture(quiet(20));
    EXPECT_TRUE(coordinator->isLatchedRecording());
    for (int phrase = 0; phrase < 5; ++phrase) {
        capture(voice(1.5));
        capture(quiet(2.4));
    }
    EXPECT_TRUE(coordinator->isLatchedRecording());
    EXPECT_EQ(recordingNotes().value(0), QStringLiteral("静音 3 秒后自动结束 · Esc 取消"));
    // The card goes back to its usual hint when the speech goes on.
    capture(voice(0.4));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::recordingLocked());
}

TEST_F(RecordingEndsTest, AHeldRecordingIsNotEndedBySilence)
{
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    settings.silence = 2s;
    coordinator->handleHotkeyPressed();
    capture(quiet(0.4));
    capture(voice(1));
    capture(quiet(10));
    EXPECT_EQ(coordinator->state(), DictationState::Recording);
    coordinator->handleHotkeyReleased();
    EXPECT_TRUE(coordinator->isProcessing());
    EXPECT_FALSE(history.records.at(0).endedBy.has_value());
}

TEST_F(RecordingEndsTest, AChordTapLatchesAndThenTheSilenceEndsIt)
{
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    settings.silence = 2s;
    coordinator->handleHotkeyPressed();
    clock.advance(0.2);
    coordinator->handleHotkeyReleased();
    ASSERT_TRUE(coordinator->isLatchedRecording());
    capture(quiet(0.4));
    capture(voice(1));
    capture(quiet(2.2));
    EXPECT_TRUE(coordinator->isProcessing());
}

TEST_F(RecordingEndsTest, EscapeDuringTheCountdownStillCancels)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.silence = 3s;
    coordinator->handleHotkeyPressed();
    capture(quiet(0.4));
    capture(voice(1));
    capture(quiet(1));
    ASSERT_FALSE(recordingNotes().isEmpty());
    coordinator->cancelRecording();
    EXPECT_EQ(coordinator->state(), DictationState::Idle);
    EXPECT_EQ(overlay.last().phase.kind(), Kind::Cancelled);
    EXPECT_TRUE(history.records.empty());
    capture(quiet(5));
    EXPECT_EQ(recognizer.finishCount, 0);
}

TEST_F(RecordingEndsTest, TheNextRecordingStartsWithNothingHeard)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.silence = 2s;
    coordinator->handleHotkeyPressed();
    capture(quiet(0.4));
    capture(voice(1));
    coordinator->handleHotkeyPressed(); // ended by the key while the speech was fresh
    recognizer.complete(Outcome::success(QStringLiteral("第一段")));
    ASSERT_EQ(coordinator->state(), DictationState::Idle);

    coordinator->handleHotkeyPressed();
    capture(quiet(5));
    EXPECT_TRUE(coordinator->isLatchedRecording());
}

} // namespace

namespace {

TEST_F(RecordingEndsTest, AClockSetBackDoesNotKeepARecordingPastItsLimit)
{
    // The captured audio is time too: a minute of it ends a one-minute recording, whatever the
    // wall clock says meanwhile.
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    settings.limit = 60s;
    coordinator->handleHotkeyPressed();
    clock.advance(-3600);
    const QByteArray minute = quiet(60.2);
    for (qsizetype at = 0; at < minute.size() && coordinator->isRecording(); at += 6400) {
        recorder.callback(minute.mid(at, 6400));
    }
    EXPECT_TRUE(coordinator->isProcessing());
    ASSERT_EQ(history.records.size(), 1U);
    EXPECT_EQ(history.records[0].endedBy, RecordingEndCause::Limit);
}

} // namespace
