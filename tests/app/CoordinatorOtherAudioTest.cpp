// When the coordinator says capture runs and when it says a dictation is over: other programs'
// sound is held between the two, so the second must come exactly once, after the text is in the
// window, and never while a recording still runs.
#include "app/AppCoordinator.h"
#include "support/fakes/PipelineFakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CoordinatorOtherAudioTest : public ::testing::Test, protected CoordinatorFakes {
protected:
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> settled;

    void SetUp() override
    {
        settings.hotkeyChoice = HotkeyChoice::RightSuper;
        settings.polishConfigured = false;
        coordinator = std::make_unique<AppCoordinator>(components());
        coordinator->setMainWindow(&mainWindow);
        started = std::make_unique<QSignalSpy>(coordinator.get(), &AppCoordinator::captureStarted);
        settled = std::make_unique<QSignalSpy>(coordinator.get(), &AppCoordinator::dictationSettled);
    }
    void press(double secondsAfter = 1.0)
    {
        coordinator->handleHotkeyPressed();
        clock.advance(secondsAfter);
    }
};

TEST_F(CoordinatorOtherAudioTest, SettlesOnlyOnceTheTextIsInTheWindow)
{
    inserter.holdAnswer = true;
    press();
    EXPECT_EQ(started->count(), 1);
    EXPECT_EQ(settled->count(), 0);
    press();
    recognizer.complete(Outcome::success(QStringLiteral("你好")));
    // Idle already (a new press may start), but the text is still on its way into the window.
    ASSERT_EQ(coordinator->state(), DictationState::Idle);
    EXPECT_EQ(settled->count(), 0);
    inserter.answer();
    EXPECT_EQ(settled->count(), 1);
}

TEST_F(CoordinatorOtherAudioTest, AnInsertionAnsweredDuringTheNextRecordingDoesNotSettleIt)
{
    inserter.holdAnswer = true;
    press();
    press();
    recognizer.complete(Outcome::success(QStringLiteral("你好")));
    press(); // the next dictation starts before the paste was answered
    ASSERT_TRUE(coordinator->isRecording());
    inserter.answer();
    EXPECT_EQ(settled->count(), 0);
    EXPECT_EQ(started->count(), 2);
}

TEST_F(CoordinatorOtherAudioTest, EveryOtherEndSettlesAtOnce)
{
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"Escape", [this] { coordinator->cancelRecording(); }},
        {"too short",
         [this] {
             recorder.stopDuration = 0.1;
             press();
         }},
        {"recognition failed while recording",
         [this] { recognizer.complete(Outcome::failure(QStringLiteral("断了"))); }},
        {"recognition failed after the recording",
         [this] {
             press();
             recognizer.complete(Outcome::failure(QStringLiteral("断了")));
         }},
        {"quit", [this] { coordinator->shutdown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.stopDuration = 1.0;
        recorder.recordedPCM = QByteArray(6400, '\x01');
        const int settledBefore = int(settled->count());
        press();
        c.end();
        EXPECT_EQ(coordinator->state(), DictationState::Idle);
        EXPECT_EQ(settled->count(), settledBefore + 1);
    }
}

TEST_F(CoordinatorOtherAudioTest, NoCaptureNoStart)
{
    recorder.startError = QStringLiteral("没有找到可用的麦克风。");
    press();
    EXPECT_EQ(started->count(), 0);
    recorder.startError.reset();
    settings.saveError = QStringLiteral("无法保存");
    press();
    // Capture opened but the press's save failed: the recording is dropped before anything is held.
    EXPECT_EQ(started->count(), 0);
}

} // namespace
