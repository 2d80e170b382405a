// The step timings the coordinator measures with the injected clock and keeps with each record.
#include "app/AppCoordinator.h"
#include "support/fakes/PipelineFakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

const QByteArray chunk(3200, '\x02');

class CoordinatorLatency : public ::testing::Test, protected CoordinatorFakes {
protected:
    void SetUp() override
    {
        coordinator = std::make_unique<AppCoordinator>(components(QStringLiteral("https://ark.example/api")));
        settings.hotkeyChoice = HotkeyChoice::RightAlt; // held: the release ends the recording
        inserter.duringInsert = [this] { clock.advance(0.005); };
    }

    DictationLatency storedLatency() { return history.records.at(0).latency; }

    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(CoordinatorLatency, EveryStepIsMeasuredStoredAndLoggedInOneLine)
{
    coordinator->handleHotkeyPressed();
    clock.advance(0.120);
    recorder.callback(chunk);
    clock.advance(0.5);
    recorder.callback(chunk); // only the first chunk counts
    clock.advance(1.0);
    coordinator->handleHotkeyReleased();
    clock.advance(0.340);
    recognizer.complete(Outcome::success(QStringLiteral("嗯今天天气不错")));
    clock.advance(0.800);
    polisher.complete(Outcome::success(QStringLiteral("今天天气不错。")));

    EXPECT_EQ(storedLatency(), (DictationLatency{120, 340, 800, 5}));
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("latency")),
        QStringList{QStringLiteral("latency pressToFirstAudioMs=120 releaseToFinalMs=340 polishMs=800 pasteMs=5")});
    EXPECT_EQ(history.calls.last(), QStringLiteral("setLatency"));
}

// An inserter that answers late (fcitx5 slow to take the text): the paste time runs until the
// answer, and a dictation begun meanwhile does not take the earlier one's timings away.
TEST_F(CoordinatorLatency, APasteAnsweredAfterTheNextPressKeepsItsOwnTimings)
{
    inserter.duringInsert = nullptr;
    inserter.holdAnswer = true;
    coordinator->handleHotkeyPressed();
    clock.advance(0.120);
    recorder.callback(chunk);
    clock.advance(1.0);
    coordinator->handleHotkeyReleased();
    clock.advance(0.340);
    recognizer.complete(Outcome::success(QStringLiteral("嗯今天天气不错")));
    clock.advance(0.800);
    polisher.complete(Outcome::success(QStringLiteral("今天天气不错。")));
    clock.advance(0.2);
    coordinator->handleHotkeyPressed();
    clock.advance(0.1);

    inserter.answer();
    EXPECT_EQ(storedLatency(), (DictationLatency{120, 340, 800, 300}));
}

struct AbsentStepCase {
    const char* name;
    std::function<void(CoordinatorFakes&)> arrange;
    bool audio;
    Outcome recognition;
    DictationLatency expected;
    const char* expectedLine;
};

class AbsentSteps : public CoordinatorLatency, public ::testing::WithParamInterface<AbsentStepCase> {};

TEST_P(AbsentSteps, StayEmpty)
{
    GetParam().arrange(*this);
    coordinator->handleHotkeyPressed();
    clock.advance(0.1);
    if (GetParam().audio) {
        recorder.callback(chunk);
    }
    clock.advance(1.0);
    coordinator->handleHotkeyReleased();
    clock.advance(0.2);
    recognizer.complete(GetParam().recognition);
    clock.advance(0.3);
    polisher.complete(Outcome::success(QStringLiteral("文字。")));

    EXPECT_EQ(history.records.at(0).latency, GetParam().expected);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("latency")),
              QStringList{QString::fromUtf8(GetParam().expectedLine)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsentSteps,
    ::testing::Values(
        AbsentStepCase{"CopyOnlyHasNoPaste", [](CoordinatorFakes& f) { f.settings.copyOnlyValue = true; }, true,
                       Outcome::success(QStringLiteral("文字")), DictationLatency{100, 200, 300, std::nullopt},
                       "latency pressToFirstAudioMs=100 releaseToFinalMs=200 polishMs=300 pasteMs=-"},
        AbsentStepCase{"NoPolishWithoutItsKey", [](CoordinatorFakes& f) { f.settings.polishConfigured = false; }, true,
                       Outcome::success(QStringLiteral("文字")), DictationLatency{100, 200, std::nullopt, 5},
                       "latency pressToFirstAudioMs=100 releaseToFinalMs=200 polishMs=- pasteMs=5"},
        AbsentStepCase{
            "FailedInsertionHasNoPaste",
            [](CoordinatorFakes& f) { f.inserter.error = QStringLiteral("文字已复制；具备“模拟按键”后可自动粘贴。"); },
            true, Outcome::success(QStringLiteral("文字")), DictationLatency{100, 200, 300, std::nullopt},
            "latency pressToFirstAudioMs=100 releaseToFinalMs=200 polishMs=300 pasteMs=-"},
        AbsentStepCase{"NoAudioCaptured", [](CoordinatorFakes&) {}, false, Outcome::success(QStringLiteral("文字")),
                       DictationLatency{std::nullopt, 200, 300, 5},
                       "latency pressToFirstAudioMs=- releaseToFinalMs=200 polishMs=300 pasteMs=5"},
        // The failed record keeps what was measured before the failure.
        AbsentStepCase{"RecognitionFailed", [](CoordinatorFakes&) {}, true,
                       Outcome::failure(QStringLiteral("等待豆包返回识别结果超时。")),
                       DictationLatency{100, std::nullopt, std::nullopt, std::nullopt},
                       "latency pressToFirstAudioMs=100 releaseToFinalMs=- polishMs=- pasteMs=-"},
        AbsentStepCase{"TooShortToRecognise", [](CoordinatorFakes& f) { f.recorder.stopDuration = 0.1; }, true,
                       Outcome::success(QStringLiteral("文字")),
                       DictationLatency{100, std::nullopt, std::nullopt, std::nullopt},
                       "latency pressToFirstAudioMs=100 releaseToFinalMs=- polishMs=- pasteMs=-"}),
    [](const ::testing::TestParamInfo<AbsentStepCase>& param) { return std::string(param.param.name); });

TEST_F(CoordinatorLatency, FirstAudioFromTheCaptureThreadIsNotedOnTheCoordinatorsThread)
{
    coordinator->handleHotkeyPressed();
    clock.advance(0.05);
    std::thread capture([this] { recorder.callback(chunk); });
    capture.join();
    // Queued to our thread: nothing is read from the clock until it runs there.
    clock.advance(0.02);
    QCoreApplication::processEvents();
    clock.advance(1.0);
    coordinator->handleHotkeyReleased();
    recognizer.complete(Outcome::failure(QStringLiteral("识别失败")));

    EXPECT_EQ(history.records.at(0).latency.pressToFirstAudioMs, 70);
}

TEST_F(CoordinatorLatency, AudioOfAnEarlierDictationDoesNotCountForTheNextOne)
{
    settings.polishConfigured = false;
    coordinator->handleHotkeyPressed();
    const Recorder::ChunkCallback earlier = recorder.callback;
    clock.advance(1.0);
    coordinator->handleHotkeyReleased();
    recognizer.complete(Outcome::success(QStringLiteral("一")));

    coordinator->handleHotkeyPressed();
    clock.advance(0.2);
    earlier(chunk); // the first recording's capture, late
    clock.advance(0.1);
    recorder.callback(chunk);
    clock.advance(1.0);
    coordinator->handleHotkeyReleased();
    recognizer.complete(Outcome::success(QStringLiteral("二")));

    ASSERT_EQ(history.records.size(), 2U);
    EXPECT_EQ(history.records[0].latency.pressToFirstAudioMs, std::nullopt);
    EXPECT_EQ(history.records[1].latency.pressToFirstAudioMs, 300);
}

} // namespace
