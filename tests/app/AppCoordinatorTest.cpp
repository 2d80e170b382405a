#include "app/AppCoordinator.h"

#include "support/fakes/ManualClock.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Kind = OverlayPhase::Kind;

const QString polishEndpoint = QStringLiteral("https://ark.cn-beijing.volces.com/api/v3/chat/completions");

class CoordinatorTest : public ::testing::Test, protected CoordinatorFakes {
protected:
    std::unique_ptr<AppCoordinator> coordinator;

    void SetUp() override
    {
        coordinator = std::make_unique<AppCoordinator>(components(polishEndpoint));
        coordinator->setMainWindow(&mainWindow);
    }

    // Drives a sequence: P press, R release, E Escape, a number = seconds passing.
    void run(const QString& script)
    {
        for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("P")) {
                coordinator->handleHotkeyPressed();
            } else if (step == QLatin1String("R")) {
                coordinator->handleHotkeyReleased();
            } else if (step == QLatin1String("E")) {
                coordinator->cancelRecording();
            } else {
                bool ok = false;
                const double seconds = step.toDouble(&ok);
                ASSERT_TRUE(ok) << step.toStdString();
                clock.advance(seconds);
            }
        }
    }

    // A full recording that reaches Processing with rightCommand.
    void recordAndFinish()
    {
        settings.hotkeyChoice = HotkeyChoice::RightSuper;
        run(QStringLiteral("P 1 P"));
        ASSERT_TRUE(coordinator->isProcessing());
    }

    QString state() const
    {
        if (coordinator->isRecording()) {
            return coordinator->isLatchedRecording() ? QStringLiteral("latched") : QStringLiteral("recording");
        }
        return coordinator->isProcessing() ? QStringLiteral("processing") : QStringLiteral("idle");
    }
};

// ---- the hotkey rules, row by row -------------------------------------------------------------

struct HotkeyRow {
    const char* name;
    HotkeyChoice choice;
    const char* script;
    double recorderDuration;
    const char* expectedState;
    int expectedFinishes;
    int expectedHistoryRecords;
    std::optional<Kind> expectedOverlay; // nullopt: hidden
};

class HotkeyRulesTest : public CoordinatorTest, public ::testing::WithParamInterface<HotkeyRow> {};

TEST_P(HotkeyRulesTest, FollowsTheRowOfTheStateTable)
{
    const HotkeyRow& row = GetParam();
    settings.hotkeyChoice = row.choice;
    recorder.stopDuration = row.recorderDuration;
    run(QString::fromUtf8(row.script));

    EXPECT_EQ(state(), QString::fromUtf8(row.expectedState));
    EXPECT_EQ(recognizer.finishCount, row.expectedFinishes);
    EXPECT_EQ(int(history.records.size()), row.expectedHistoryRecords);
    if (row.expectedOverlay) {
        ASSERT_TRUE(overlay.visible);
        EXPECT_EQ(overlay.last().phase.kind(), *row.expectedOverlay);
    } else {
        EXPECT_FALSE(overlay.visible);
    }
    EXPECT_EQ(hotkey.cancelEnabled(), coordinator->isRecording());
    EXPECT_EQ(status.current(), coordinator->isRecording() ? QStringLiteral("recording") : QStringLiteral("idle"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HotkeyRulesTest,
    ::testing::Values(
        HotkeyRow{"rightCommandTapLatches", HotkeyChoice::RightSuper, "P", 1.0, "latched", 0, 0, Kind::RecordingLocked},
        HotkeyRow{"rightCommandReleaseIgnored", HotkeyChoice::RightSuper, "P 1 R", 1.0, "latched", 0, 0,
                  Kind::RecordingLocked},
        HotkeyRow{"rightCommandSecondTapFinishes", HotkeyChoice::RightSuper, "P 1 R 1 P R", 2.0, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"rightOptionHoldShows", HotkeyChoice::RightAlt, "P", 1.0, "recording", 0, 0, Kind::Recording},
        HotkeyRow{"rightOptionReleaseFinishes", HotkeyChoice::RightAlt, "P 0.2 R", 0.2, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"rightOptionNeverLatches", HotkeyChoice::RightAlt, "P 0.1 P", 1.0, "recording", 0, 0,
                  Kind::Recording},
        HotkeyRow{"rightOptionTooShort", HotkeyChoice::RightAlt, "P 0.1 R", 0.179, "idle", 0, 1, std::nullopt},
        HotkeyRow{"exactlyMinimumIsRecognised", HotkeyChoice::RightAlt, "P 0.18 R", 0.18, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"optionSpaceHeldFinishes", HotkeyChoice::AltSpace, "P 1 R", 1.0, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"optionSpaceQuickTapLatches", HotkeyChoice::AltSpace, "P 0.2 R", 1.0, "latched", 0, 0,
                  Kind::RecordingLocked},
        HotkeyRow{"optionSpaceLatchedPressFinishes", HotkeyChoice::AltSpace, "P 0.2 R 2 P", 2.0, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"optionSpaceLatchedPressThenRelease", HotkeyChoice::AltSpace, "P 0.2 R 2 P 0.1 R", 2.0, "processing",
                  1, 1, Kind::Transcribing},
        HotkeyRow{"controlSpaceAtThresholdFinishes", HotkeyChoice::ControlSpace, "P 0.45 R", 0.45, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"commandShiftSpaceJustUnderThresholdLatches", HotkeyChoice::SuperShiftSpace, "P 0.449 R", 1.0,
                  "latched", 0, 0, Kind::RecordingLocked},
        HotkeyRow{"chordPressWhileHeldIgnored", HotkeyChoice::ControlSpace, "P 0.1 P", 1.0, "recording", 0, 0,
                  Kind::Recording},
        HotkeyRow{"pressWhileProcessingIgnored", HotkeyChoice::RightSuper, "P 1 P 1 P", 1.0, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"escapeCancels", HotkeyChoice::AltSpace, "P 1 E", 1.0, "idle", 0, 0, Kind::Cancelled},
        HotkeyRow{"escapeCancelsLatched", HotkeyChoice::RightSuper, "P 1 E R", 1.0, "idle", 0, 0, Kind::Cancelled},
        HotkeyRow{"escapeWhileProcessingDoesNothing", HotkeyChoice::RightSuper, "P 1 P E", 1.0, "processing", 1, 1,
                  Kind::Transcribing},
        HotkeyRow{"releaseWhileIdleDoesNothing", HotkeyChoice::AltSpace, "R", 1.0, "idle", 0, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<HotkeyRow>& row) { return std::string(row.param.name); });

TEST_F(CoordinatorTest, ReleaseAfterLatchedFinishOnlyLogsItsLine)
{
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    run(QStringLiteral("P 0.2 R 2 P"));
    log.clear();
    run(QStringLiteral("0.1 R"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("pipeline released recording=false")});
    EXPECT_EQ(log.systemLines(), QStringList{QStringLiteral("Voxmere pipeline: hotkey released recording=0")});
}

TEST_F(CoordinatorTest, TooShortRecordingIsStoredAsFailedWithoutAMessage)
{
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    recorder.stopDuration = 0.1;
    run(QStringLiteral("P 0.1 R"));

    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed"));
    EXPECT_EQ(history.records[0].failureMessage, QStringLiteral("录音时间太短，未进行识别。"));
    EXPECT_TRUE(history.records[0].partialText.isEmpty());
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_EQ(recognizer.finishCount, 0);
    EXPECT_EQ(overlay.hideCount, 1);
    EXPECT_TRUE(settings.statusHistory.isEmpty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("recording cancelled: duration below 0.18s")));
}

TEST_F(CoordinatorTest, EscapeDiscardsTheRecordingWithoutHistory)
{
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    run(QStringLiteral("P 1 E"));

    EXPECT_TRUE(history.records.empty());
    EXPECT_EQ(recorder.stopCount, 1);
    EXPECT_EQ(recorder.takeCount, 1);
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::cancelled());
    EXPECT_EQ(overlay.last().autoHideAfter, 1.5);
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("本次录音已取消，未识别、未保存。"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("recording cancelled by Escape")));
}

// ---- what each session is started with -------------------------------------------------------

TEST_F(CoordinatorTest, StartsRecognitionWithTheSettingsRecordAndForwardsAudio)
{
    vocabulary.hotwords = {QStringLiteral("声笺"), QStringLiteral("豆包")};
    run(QStringLiteral("P"));

    ASSERT_EQ(recognizer.starts.size(), 1u);
    const RecognitionSettings& s = recognizer.starts[0];
    EXPECT_EQ(s.apiKey, settings.apiKeyValue);
    EXPECT_EQ(s.resourceID, settings.resourceIDValue);
    EXPECT_EQ(s.endpoint, settings.endpointValue);
    EXPECT_EQ(s.language, settings.languageValue);
    EXPECT_EQ(s.hotwords, vocabulary.hotwords);
    EXPECT_EQ(s.credentialKind, SpeechCredentialKind::apiKey);
    EXPECT_EQ(s.protocol, RecognitionProtocol::automatic);
    EXPECT_EQ(settings.saveCount, 1);
    EXPECT_EQ(recorder.startCount, 1);

    ASSERT_TRUE(recorder.callback);
    recorder.callback(QByteArray(6400, '\x02'));
    recorder.callback(QByteArray(10, '\x03'));
    EXPECT_EQ(recognizer.chunks, (QList<QByteArray>{QByteArray(6400, '\x02'), QByteArray(10, '\x03')}));
}

TEST_F(CoordinatorTest, PolishesWithThePolishSettingsRecord)
{
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("  今天天气不错  ")));

    ASSERT_EQ(polisher.requests.size(), 1u);
    EXPECT_EQ(polisher.requests[0].text, QStringLiteral("  今天天气不错  ")); // untrimmed
    EXPECT_EQ(polisher.requests[0].settings.apiKey, settings.arkAPIKeyValue);
    EXPECT_EQ(polisher.requests[0].settings.modelID, settings.arkModelIDValue);
    EXPECT_EQ(polisher.requests[0].settings.endpoint, polishEndpoint);
    EXPECT_EQ(polisher.requests[0].settings.vocabulary, vocabulary.allWords);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::transcribing(QStringLiteral("正在轻度整理")));
    EXPECT_TRUE(coordinator->isProcessing());
}

// ---- outcomes of a finished recording -----------------------------------------------------------

struct OutcomeRow {
    const char* name;
    const char* transcript;
    bool polishConfigured;
    std::optional<Outcome> polishResult; // nullopt: no polish request expected
    bool acceptPolish;
    bool copyOnly;
    std::optional<QString> insertError;
    const char* expectedInserted;  // what reaches the inserter
    const char* expectedFinalText; // what the history entry ends with
    const char* expectedStatus;
    Kind expectedOverlay;
    double expectedAutoHide;
};

class OutcomeTest : public CoordinatorTest, public ::testing::WithParamInterface<OutcomeRow> {};

TEST_P(OutcomeTest, EndsWithTheRightTextMessageAndHistory)
{
    const OutcomeRow& row = GetParam();
    settings.polishConfigured = row.polishConfigured;
    settings.copyOnlyValue = row.copyOnly;
    acceptance.accept = row.acceptPolish;
    inserter.error = row.insertError;
    QString stateWhenInserted;
    inserter.duringInsert = [&] { stateWhenInserted = history.records.at(0).state; };
    recordAndFinish();

    const QString transcript = QString::fromUtf8(row.transcript);
    recognizer.complete(Outcome::success(transcript));
    if (row.polishResult) {
        ASSERT_EQ(polisher.requests.size(), 1u);
        polisher.complete(*row.polishResult);
    } else {
        EXPECT_TRUE(polisher.requests.empty());
    }

    EXPECT_EQ(state(), QStringLiteral("idle"));
    ASSERT_EQ(inserter.insertions.size(), 1u);
    EXPECT_EQ(inserter.insertions[0].text, QString::fromUtf8(row.expectedInserted));
    EXPECT_EQ(inserter.insertions[0].copyOnly, row.copyOnly);
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].state, QStringLiteral("completed"));
    EXPECT_EQ(history.records[0].rawTranscript, transcript);
    EXPECT_EQ(history.records[0].rawText, transcript);
    EXPECT_EQ(history.records[0].finalText, QString::fromUtf8(row.expectedFinalText));
    // The entry is completed before the text is inserted.
    EXPECT_EQ(stateWhenInserted, QStringLiteral("completed"));
    EXPECT_EQ(settings.statusMessage(), QString::fromUtf8(row.expectedStatus));
    EXPECT_EQ(overlay.last().phase.kind(), row.expectedOverlay);
    EXPECT_EQ(overlay.last().autoHideAfter, row.expectedAutoHide);
}

const QString insertFailure = QStringLiteral("没有可插入的文字。");

INSTANTIATE_TEST_SUITE_P(
    Rows, OutcomeTest,
    ::testing::Values(
        OutcomeRow{"polishAccepted", "嗯今天天气不错", true, Outcome::success(QStringLiteral("今天天气不错。")), true,
                   false, std::nullopt, "今天天气不错。", "今天天气不错。", "轻度整理完成，文字已复制并粘贴。",
                   Kind::Success, 1.5},
        OutcomeRow{"polishAcceptedCopyOnly", "嗯今天天气不错", true, Outcome::success(QStringLiteral("今天天气不错。")),
                   true, true, std::nullopt, "今天天气不错。", "今天天气不错。", "轻度整理完成，文字已复制。",
                   Kind::Success, 1.5},
        OutcomeRow{"polishRejected", "今天天气不错", true, Outcome::success(QStringLiteral("完全不同的一大段文字")),
                   false, false, std::nullopt, "今天天气不错", "今天天气不错",
                   "轻度整理结果改动过大，已为你保留并使用原始识别文字。", Kind::Success, 1.5},
        OutcomeRow{"polishFailed", "今天天气不错", true, Outcome::failure(QStringLiteral("轻度整理请求超时。")), true,
                   false, std::nullopt, "今天天气不错", "今天天气不错",
                   "轻度整理失败，已使用原始识别文字：轻度整理请求超时。", Kind::Success, 1.5},
        OutcomeRow{"polishNotConfigured", "今天天气不错", false, std::nullopt, true, false, std::nullopt,
                   "今天天气不错", "今天天气不错", "未配置火山方舟 API Key，已使用原始识别文字。", Kind::Success, 1.5},
        OutcomeRow{"blankTranscriptIsNotPolished", " \n\t ", true, std::nullopt, true, false, insertFailure, " \n\t ",
                   " \n\t ", "没有可插入的文字。", Kind::Error, 3.0},
        OutcomeRow{"insertionFails", "今天天气不错", false, std::nullopt, true, false,
                   QStringLiteral("无法模拟粘贴按键。"), "今天天气不错", "今天天气不错", "无法模拟粘贴按键。",
                   Kind::Error, 3.0}),
    [](const ::testing::TestParamInfo<OutcomeRow>& row) { return std::string(row.param.name); });

// Without a polish key nothing is tidied up, and no card of the dictation says it is.
TEST_F(CoordinatorTest, WithoutAPolishKeyTheCardsNeverSpeakOfTidyingUp)
{
    settings.polishConfigured = false;
    recordAndFinish();
    EXPECT_EQ(overlay.last().phase, OverlayPhase::transcribing(QStringLiteral("正在识别文字")));
    recognizer.complete(Outcome::success(QStringLiteral("今天天气不错")));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::success(QStringLiteral("今天天气不错")));
    for (const auto& shown : overlay.shown) {
        EXPECT_FALSE(shown.phase.text().contains(QStringLiteral("整理"))) << shown.phase.text().toStdString();
    }
}

struct PreviewRow {
    qsizetype length;
    const char* glyph;
    bool expectEllipsis;
};

class PreviewTest : public CoordinatorTest, public ::testing::WithParamInterface<PreviewRow> {};

TEST_P(PreviewTest, ShowsAtMost45CharactersThenAnEllipsis)
{
    settings.polishConfigured = false;
    recordAndFinish();
    QString text;
    for (qsizetype i = 0; i < GetParam().length; ++i) {
        text += QString::fromUtf8(GetParam().glyph);
    }
    recognizer.complete(Outcome::success(text));

    const QString shown = overlay.last().phase.text();
    if (GetParam().expectEllipsis) {
        QString expected;
        for (int i = 0; i < 45; ++i) {
            expected += QString::fromUtf8(GetParam().glyph);
        }
        EXPECT_EQ(shown, expected + QStringLiteral("…"));
    } else {
        EXPECT_EQ(shown, text);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PreviewTest,
                         ::testing::Values(PreviewRow{44, "字", false}, PreviewRow{45, "字", false},
                                           PreviewRow{46, "字", true}, PreviewRow{45, "👍🏽", false},
                                           PreviewRow{60, "👍🏽", true}));

// ---- failures ------------------------------------------------------------------------------------

TEST_F(CoordinatorTest, NotConfiguredShowsSettingsAndStaysIdle)
{
    settings.configured = false;
    run(QStringLiteral("P"));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("请先填写豆包 API Key。"));
    EXPECT_EQ(mainWindow.presented, QList<AppSection>{AppSection::Settings});
    EXPECT_EQ(recorder.startCount, 0);
    EXPECT_TRUE(recognizer.starts.empty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("pipeline blocked: API key not configured")));
}

TEST_F(CoordinatorTest, SaveFailureShowsItsMessageAndSettings)
{
    settings.saveError = QStringLiteral("Endpoint 必须是有效的 wss:// 地址。");
    run(QStringLiteral("P"));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("Endpoint 必须是有效的 wss:// 地址。"));
    EXPECT_EQ(mainWindow.presented, QList<AppSection>{AppSection::Settings});
    // The save comes after the microphone opened; what it caught is dropped with the session.
    EXPECT_EQ(recorder.stopCount, recorder.startCount);
    EXPECT_EQ(recognizer.cancelCount, int(recognizer.starts.size()));
    EXPECT_TRUE(overlay.shown.empty());
    EXPECT_EQ(status.current(), QStringLiteral("idle"));
    EXPECT_TRUE(history.records.empty());
}

// The microphone was slow, so the card and the tray's recording look came before the save failed:
// both go again.
TEST_F(CoordinatorTest, ASaveFailureAfterTheCardCameLeavesNoRecordingLook)
{
    coordinator->setRecordingCardWait(std::chrono::milliseconds(0));
    recorder.answersAtOnce = false;
    settings.saveError = QStringLiteral("Endpoint 必须是有效的 wss:// 地址。");
    run(QStringLiteral("P"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(overlay.visible);
    ASSERT_EQ(status.current(), QStringLiteral("recording"));

    recorder.answerStart();
    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_FALSE(overlay.visible);
    EXPECT_EQ(status.current(), QStringLiteral("idle"));
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("Endpoint 必须是有效的 wss:// 地址。"));
}

TEST_F(CoordinatorTest, MissingMainWindowIsNotAnError)
{
    coordinator->setMainWindow(nullptr);
    settings.configured = false;
    run(QStringLiteral("P"));
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("请先填写豆包 API Key。"));
}

TEST_F(CoordinatorTest, MicrophoneGrantStartsRecordingWithoutASecondPress)
{
    microphone.authorized = false;
    run(QStringLiteral("P"));
    EXPECT_EQ(microphone.requestCount, 1);
    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("pipeline blocked: microphone permission missing; requesting")));

    microphone.answer(true);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("microphone permission callback granted=true")));
    EXPECT_EQ(state(), QStringLiteral("recording")); // rightCommand's latch belongs to the press, not the grant
    EXPECT_EQ(recorder.startCount, 1);
}

TEST_F(CoordinatorTest, MicrophoneRefusalShowsAnErrorAndAsksAgainNextTime)
{
    microphone.authorized = false;
    run(QStringLiteral("P"));
    microphone.answer(false);
    microphone.authorized = false;

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(QStringLiteral("需要麦克风权限才能录音。")));
    EXPECT_EQ(overlay.last().autoHideAfter, 3.5);
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("需要麦克风权限才能录音。"));
    run(QStringLiteral("P"));
    EXPECT_EQ(microphone.requestCount, 2);
}

// The first press after start-up pays for the card's first showing and the tray's first picture;
// capture must not wait for either, nor must the recognition session miss its first chunk.
TEST_F(CoordinatorTest, TheMicrophoneStartsBeforeTheCardAndTheTrayChange)
{
    size_t shownAtStart = 99;
    qsizetype looksAtStart = 99;
    size_t sessionsAtStart = 0;
    int savesAtStart = 99;
    recorder.onStart = [&] {
        shownAtStart = overlay.shown.size();
        looksAtStart = status.looks.size();
        sessionsAtStart = recognizer.starts.size();
        savesAtStart = settings.saveCount;
    };
    run(QStringLiteral("P"));

    EXPECT_EQ(shownAtStart, 0u);
    EXPECT_EQ(looksAtStart, 0);
    EXPECT_EQ(sessionsAtStart, 1u);
    EXPECT_EQ(savesAtStart, 0);
    EXPECT_EQ(settings.saveCount, 1);
    ASSERT_FALSE(overlay.shown.empty());
    EXPECT_EQ(overlay.shown[0].phase, OverlayPhase::recording());
    EXPECT_EQ(status.current(), QStringLiteral("recording"));
}

TEST_F(CoordinatorTest, RecorderFailureCancelsTheSessionAndShowsTheError)
{
    recorder.startError = QStringLiteral("没有找到可用的麦克风。");
    run(QStringLiteral("P"));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_FALSE(hotkey.cancelEnabled());
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(QStringLiteral("没有找到可用的麦克风。")));
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("没有找到可用的麦克风。"));
    EXPECT_EQ(status.current(), QStringLiteral("idle"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("audio recorder failed: 没有找到可用的麦克风。")));
    EXPECT_TRUE(history.records.empty());
}

// The sound server answers the start later. The card and the tray wait for that answer, so that
// their first showing (fonts, first paint) does not hold up handling it; the recording itself runs
// from the press.
TEST_F(CoordinatorTest, TheCardFollowsTheMicrophonesAnswer)
{
    recorder.answersAtOnce = false;
    run(QStringLiteral("P"));
    EXPECT_EQ(state(), QStringLiteral("latched"));
    EXPECT_TRUE(hotkey.cancelEnabled());
    EXPECT_TRUE(overlay.shown.empty());
    EXPECT_EQ(status.current(), QStringLiteral("idle"));

    recorder.answerStart();
    ASSERT_EQ(overlay.shown.size(), 1u) << "the gesture latched already: one card, latched";
    EXPECT_EQ(overlay.last().phase, OverlayPhase::recordingLocked());
    EXPECT_EQ(status.current(), QStringLiteral("recording"));
    const QStringList lines = log.lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("audio recorder started")),
              lines.indexOf(QStringLiteral("overlay recording shown; ASR session starting")));
    run(QStringLiteral("1 P"));
    EXPECT_EQ(state(), QStringLiteral("processing"));
}

// A sound server slow to answer does not leave the press without a sign: the card comes when the
// wait ends, and the answer, when it comes, does not show it again.
TEST_F(CoordinatorTest, ASlowMicrophoneGetsTheCardWhenTheWaitEnds)
{
    coordinator->setRecordingCardWait(std::chrono::milliseconds(0));
    recorder.answersAtOnce = false;
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    run(QStringLiteral("P"));
    EXPECT_TRUE(overlay.shown.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(overlay.shown.size(), 1u);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::recording());
    EXPECT_EQ(status.current(), QStringLiteral("recording"));

    recorder.answerStart();
    EXPECT_EQ(overlay.shown.size(), 1u);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("audio recorder started")));
    EXPECT_EQ(state(), QStringLiteral("recording"));
}

// A microphone that fails to start never shows a recording card: the error is the first thing seen.
// When the wait ended first, the recording card gives way to the error.
class ALateRecorderFailure : public CoordinatorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ALateRecorderFailure, EndsTheRecordingAndShowsTheError)
{
    const bool waitEndsFirst = GetParam();
    coordinator->setRecordingCardWait(std::chrono::milliseconds(waitEndsFirst ? 0 : 60'000));
    recorder.answersAtOnce = false;
    recorder.startError = QStringLiteral("没有找到可用的麦克风。");
    run(QStringLiteral("P"));
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay.shown.size(), waitEndsFirst ? 1u : 0u);

    recorder.answerStart();
    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_FALSE(hotkey.cancelEnabled());
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(QStringLiteral("没有找到可用的麦克风。")));
    EXPECT_EQ(status.current(), QStringLiteral("idle"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("audio recorder failed: 没有找到可用的麦克风。")));
    EXPECT_TRUE(history.records.empty());
    EXPECT_EQ(inserter.calls.last(), QStringLiteral("clear"));
}

INSTANTIATE_TEST_SUITE_P(Order, ALateRecorderFailure, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "AfterTheWaitEnded" : "BeforeTheWaitEnded");
                         });

// A release or an Escape before the start is answered stops the recorder (so nothing keeps
// running), and the answer, had it still come, changes nothing: the dictation ended as it would
// with a recorder that had nothing yet.
struct EarlyEndRow {
    const char* name;
    const char* script;
    bool answerSaysStarted;
    std::optional<Kind> overlay; // nullopt: hidden
    std::size_t historyRecords;
};

class EndedBeforeTheRecorderAnswered : public CoordinatorTest, public ::testing::WithParamInterface<EarlyEndRow> {};

TEST_P(EndedBeforeTheRecorderAnswered, StopsItAndIgnoresItsAnswer)
{
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    recorder.answersAtOnce = false;
    if (!GetParam().answerSaysStarted) {
        recorder.startError = QStringLiteral("没有找到可用的麦克风。");
    }
    run(QString::fromUtf8(GetParam().script));
    EXPECT_EQ(recorder.stopCount, 1);
    EXPECT_FALSE(recorder.running);
    EXPECT_EQ(recognizer.cancelCount, 1);
    if (GetParam().overlay) {
        ASSERT_TRUE(overlay.visible);
        EXPECT_EQ(overlay.last().phase.kind(), *GetParam().overlay);
    } else {
        EXPECT_FALSE(overlay.visible);
    }
    EXPECT_FALSE(recorder.pendingStart) << "stop() took the start back: no answer follows";
    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(history.records.size(), GetParam().historyRecords);
    EXPECT_FALSE(log.lines().contains(QStringLiteral("audio recorder started")));
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("audio recorder failed")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, EndedBeforeTheRecorderAnswered,
                         // Nothing was captured yet: the held recording is stored as too short, as a recorder that
                         // had nothing to give says.
                         ::testing::Values(EarlyEndRow{"ReleaseAfterAHold", "P 1 R", true, std::nullopt, 1},
                                           EarlyEndRow{"Escape", "P 0.1 E", true, Kind::Cancelled, 0},
                                           EarlyEndRow{"EscapeBeforeAFailure", "P 0.1 E", false, Kind::Cancelled, 0}),
                         [](const ::testing::TestParamInfo<EarlyEndRow>& row) { return std::string(row.param.name); });

TEST_F(CoordinatorTest, RecognitionErrorWhileProcessingFailsTheEntryWithThePartialText)
{
    recordAndFinish();
    recognizer.partial(QStringLiteral("今天天"));
    recognizer.complete(Outcome::failure(QStringLiteral("语音识别超时。")));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed"));
    EXPECT_EQ(history.records[0].failureMessage, QStringLiteral("语音识别超时。"));
    EXPECT_EQ(history.records[0].partialText, QStringLiteral("今天天"));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(QStringLiteral("语音识别超时。")));
    EXPECT_EQ(overlay.last().autoHideAfter, 3.5);
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("语音识别超时。"));
    EXPECT_TRUE(inserter.insertions.empty());
}

// What the recogniser says served the session is kept with the record (详情 names it), through the
// polish to the completed record.
TEST_F(CoordinatorTest, TheResourceThatServedTheDictationGoesToItsRecord)
{
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("今天天气不错"), QStringLiteral("volc.bigasr.sauc.duration")));
    ASSERT_EQ(polisher.requests.size(), 1u);
    polisher.complete(Outcome::success(QStringLiteral("今天天气不错。")));
    EXPECT_EQ(state(), QStringLiteral("idle"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].state, QStringLiteral("completed"));
    EXPECT_EQ(history.records[0].servedBy, QStringLiteral("volc.bigasr.sauc.duration"));
}

TEST_F(CoordinatorTest, TheServiceLogIDOfAFailedSessionGoesToTheRecordAndTheLogLine)
{
    recordAndFinish();
    recognizer.complete(Outcome::failure(QStringLiteral("豆包语音识别服务繁忙，请稍后再试。"),
                                         QStringLiteral("20260801120000ABCDEF0123456789ABCD")));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].serviceLogID, QStringLiteral("20260801120000ABCDEF0123456789ABCD"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "recognition failed: 豆包语音识别服务繁忙，请稍后再试。 logid=20260801120000ABCDEF0123456789ABCD")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // The user sees the description alone.
    EXPECT_EQ(settings.statusMessage(), QStringLiteral("豆包语音识别服务繁忙，请稍后再试。"));
}

TEST_F(CoordinatorTest, RecognitionErrorWhileRecordingKeepsTheRecordingAsFailed)
{
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    recorder.stopDuration = 2.5;
    run(QStringLiteral("P 2"));
    recognizer.partial(QStringLiteral("你好"));
    recognizer.complete(Outcome::failure(QStringLiteral("连接语音识别服务超时。")));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_FALSE(hotkey.cancelEnabled());
    EXPECT_EQ(recorder.stopCount, 1);
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].duration, 2.5);
    EXPECT_EQ(history.records[0].pcm, QByteArray(6400, '\x01'));
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed"));
    EXPECT_EQ(history.records[0].partialText, QStringLiteral("你好"));
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("audio recorder stopped after recognition failure duration=2.500")));
    // The release that follows finds nothing to finish.
    run(QStringLiteral("R"));
    EXPECT_EQ(recorder.stopCount, 1);
}

TEST_F(CoordinatorTest, PartialTextIsShownOnlyWhileProcessing)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    run(QStringLiteral("P"));
    const size_t shownWhileRecording = overlay.shown.size();
    recognizer.partial(QStringLiteral("今天"));
    EXPECT_EQ(overlay.shown.size(), shownWhileRecording);

    run(QStringLiteral("1 P"));
    recognizer.partial(QStringLiteral("今天天气"));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::transcribing(QStringLiteral("今天天气")));
    EXPECT_EQ(overlay.last().autoHideAfter, std::nullopt);
}

TEST_F(CoordinatorTest, EarlyFinalTranscriptIsDeliveredAndTheRunningRecordingStoredAsFailed)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    recorder.stopDuration = 3.0;
    run(QStringLiteral("P 3"));
    recognizer.complete(Outcome::success(QStringLiteral("提前结束的文字")));

    // Polish is in flight: a press must not start another dictation in the meantime.
    EXPECT_EQ(state(), QStringLiteral("processing"));
    EXPECT_EQ(recorder.stopCount, 1);
    EXPECT_FALSE(hotkey.cancelEnabled());
    EXPECT_EQ(status.current(), QStringLiteral("idle"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed"));
    EXPECT_EQ(history.records[0].failureMessage, QStringLiteral("识别会话已提前结束，本段录音未识别。"));
    run(QStringLiteral("P"));
    EXPECT_EQ(recorder.startCount, 1);

    polisher.complete(Outcome::success(QStringLiteral("提前结束的文字。")));
    EXPECT_EQ(state(), QStringLiteral("idle"));
    ASSERT_EQ(inserter.insertions.size(), 1u);
    EXPECT_EQ(inserter.insertions[0].text, QStringLiteral("提前结束的文字。"));
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed")); // the stored recording was not touched
    EXPECT_EQ(overlay.last().phase.kind(), Kind::Success);
}

TEST_F(CoordinatorTest, EarlyFinalTranscriptWithoutPolishReturnsToIdle)
{
    settings.polishConfigured = false;
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    run(QStringLiteral("P 2"));
    recognizer.complete(Outcome::success(QStringLiteral("文字")));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(inserter.insertions.size(), 1u);
    EXPECT_EQ(overlay.last().phase.kind(), Kind::Success);
    run(QStringLiteral("R"));
    EXPECT_EQ(recorder.stopCount, 1);
}

TEST_F(CoordinatorTest, CallbacksDoNothingOnceTheCoordinatorIsGone)
{
    microphone.authorized = false;
    run(QStringLiteral("P"));
    coordinator.reset();
    microphone.answer(true);
    EXPECT_EQ(recorder.startCount, 0);

    SetUp();
    recordAndFinish();
    recognizer.partial(QStringLiteral("x"));
    coordinator.reset();
    recognizer.partial(QStringLiteral("y"));
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    EXPECT_TRUE(polisher.requests.empty());
    EXPECT_TRUE(inserter.insertions.empty());
}

// ---- quitting, outside text, honest pastes -------------------------------------------------------

TEST_F(CoordinatorTest, QuitWhileRecordingKeepsTheAudioAsAFailedRecord)
{
    settings.hotkeyChoice = HotkeyChoice::RightAlt;
    run(QStringLiteral("P 2"));
    recognizer.partial(QStringLiteral("说到一半"));
    coordinator->shutdown();

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_FALSE(recorder.running);
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_FALSE(hotkey.cancelEnabled());
    EXPECT_EQ(status.current(), QStringLiteral("idle"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].pcm.size(), 6400);
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed"));
    EXPECT_EQ(history.records[0].failureMessage, QStringLiteral("程序退出，本段录音未识别。"));
    EXPECT_EQ(history.records[0].partialText, QStringLiteral("说到一半"));

    coordinator->shutdown(); // a second quit finds nothing to do
    EXPECT_EQ(history.records.size(), 1u);
}

TEST_F(CoordinatorTest, QuitWhilePolishingKeepsTheRawTranscriptAndIgnoresALateAnswer)
{
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("原始文字")));
    ASSERT_EQ(polisher.requests.size(), 1u);
    coordinator->shutdown();

    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].state, QStringLiteral("failed"));
    EXPECT_EQ(history.records[0].failureMessage, QStringLiteral("程序退出，本段录音未识别。"));
    EXPECT_EQ(history.records[0].partialText, QStringLiteral("原始文字"));

    polisher.complete(Outcome::success(QStringLiteral("整理后")));
    EXPECT_TRUE(inserter.insertions.empty()) << "nothing is pasted after quitting";
}

TEST_F(CoordinatorTest, QuitWhenIdleTouchesNothing)
{
    coordinator->shutdown();
    EXPECT_TRUE(history.records.empty());
    EXPECT_EQ(recognizer.cancelCount, 0);
    EXPECT_EQ(recorder.stopCount, 0);
}

TEST_F(CoordinatorTest, TranscriptReachesHistoryAndWindowOnlyAsCleanText)
{
    settings.polishConfigured = false;
    recordAndFinish();
    const QString hostile = QStringLiteral("第一行\r\n\x1b[201~echo pwned") + QChar(0x202E) + QStringLiteral("\x07") +
                            QChar(0) + QStringLiteral("完");
    recognizer.partial(hostile);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::transcribing(QStringLiteral("第一行\n[201~echo pwned完")));
    recognizer.complete(Outcome::success(hostile));

    const QString clean = QStringLiteral("第一行\n[201~echo pwned完");
    ASSERT_EQ(inserter.insertions.size(), 1u);
    EXPECT_EQ(inserter.insertions[0].text, clean);
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].rawTranscript, clean);
    EXPECT_EQ(history.records[0].finalText, clean);
}

TEST_F(CoordinatorTest, PolishedTextIsCleanedBeforeTheAcceptanceRuleAndThePaste)
{
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("今天天气不错")));
    polisher.complete(Outcome::success(QStringLiteral("今天天气不错。\x1b]0;title\x07")));
    ASSERT_EQ(inserter.insertions.size(), 1u);
    EXPECT_EQ(inserter.insertions[0].text, QStringLiteral("今天天气不错。]0;title"));
}

TEST_F(CoordinatorTest, APasteThatWasNotPostedAfterAllIsShownAsAnError)
{
    settings.polishConfigured = false;
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    ASSERT_TRUE(inserter.onPasteFailed);
    inserter.onPasteFailed(QStringLiteral("剪贴板已被其他程序改写，未自动粘贴；文字已保存在历史记录中。"));

    EXPECT_EQ(overlay.last().phase,
              OverlayPhase::error(QStringLiteral("剪贴板已被其他程序改写，未自动粘贴；文字已保存在历史记录中。")));
    EXPECT_EQ(settings.status(),
              StatusLine::alert(QStringLiteral("剪贴板已被其他程序改写，未自动粘贴；文字已保存在历史记录中。")));
    EXPECT_EQ(history.records[0].state, QStringLiteral("completed"));

    coordinator.reset();
    EXPECT_FALSE(inserter.onPasteFailed) << "a gone coordinator takes its handler with it";
}

// The inserter may have to wait for another program (fcitx5, the clipboard's owner): the pipeline
// is idle again at once, and the card tells the outcome when the answer comes; an answer that
// comes after the coordinator is gone touches nothing.
TEST_F(CoordinatorTest, AnInsertionAnsweredLaterShowsItsOutcomeWhenItComes)
{
    const QString focusChanged = QStringLiteral("焦点已切换，文字已复制，未自动粘贴。");
    settings.polishConfigured = false;
    inserter.holdAnswer = true;
    inserter.error = focusChanged;
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("文字")));

    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(history.records[0].state, QStringLiteral("completed"));
    ASSERT_TRUE(inserter.pending);
    EXPECT_NE(overlay.last().phase, OverlayPhase::error(focusChanged));

    inserter.answer();
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(focusChanged));
    EXPECT_EQ(settings.status(), StatusLine::alert(focusChanged));

    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("第二句")));
    ASSERT_TRUE(inserter.pending);
    const std::size_t shown = overlay.shown.size();
    coordinator.reset();
    inserter.answer();
    EXPECT_EQ(overlay.shown.size(), shown);
}

TEST_F(CoordinatorTest, StatusSeverityIsSetByWhatHappened)
{
    using Severity = StatusLine::Severity;
    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    polisher.complete(Outcome::success(QStringLiteral("文字。")));
    EXPECT_EQ(settings.status().severity, Severity::Info); // done

    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    polisher.complete(Outcome::failure(QStringLiteral("请求超时。")));
    EXPECT_EQ(settings.status().severity, Severity::Alert); // polish failed, raw text used

    recordAndFinish();
    recognizer.complete(Outcome::failure(QStringLiteral("豆包语音识别超时。")));
    EXPECT_EQ(settings.status().severity, Severity::Alert);

    run(QStringLiteral("P 1 E"));
    EXPECT_EQ(settings.status().severity, Severity::Info); // cancelled on purpose

    microphone.authorized = false;
    run(QStringLiteral("P"));
    microphone.answer(false);
    EXPECT_EQ(settings.status(), StatusLine::alert(QStringLiteral("需要麦克风权限才能录音。")));
}

// A microphone that went away mid-dictation is said at once and again with the result: the
// result's own line must not hide it, and it does not outlive its dictation.
TEST_F(CoordinatorTest, MicrophoneNoticeSurvivesTheDictationsResultLine)
{
    const QString notice = QStringLiteral("所选麦克风“USB”已不可用，已改用系统默认麦克风。");
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    run(QStringLiteral("P"));
    coordinator->noteCaptureNotice(notice);
    EXPECT_EQ(settings.status(), StatusLine::alert(notice));
    run(QStringLiteral("1 P"));
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    polisher.complete(Outcome::success(QStringLiteral("文字。")));
    EXPECT_EQ(settings.status(), StatusLine::alert(QStringLiteral("轻度整理完成，文字已复制并粘贴。") + notice));

    recordAndFinish();
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    polisher.complete(Outcome::success(QStringLiteral("文字。")));
    EXPECT_EQ(settings.status(), StatusLine::info(QStringLiteral("轻度整理完成，文字已复制并粘贴。")));
}

// ---- the diagnostic trace of one whole dictation --------------------------------------------------

TEST_F(CoordinatorTest, SuccessfulRightCommandDictationWritesTheseLinesInOrder)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    recorder.stopDuration = 2.345;
    run(QStringLiteral("P 2.345 P"));
    recognizer.complete(Outcome::success(QStringLiteral("嗯今天天气不错👍🏽")));
    polisher.complete(Outcome::success(QStringLiteral("今天天气不错👍🏽")));

    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("pipeline pressed recording=false processing=false"),
                               QStringLiteral("audio recorder started"),
                               QStringLiteral("overlay recording shown; ASR session starting"),
                               // the second tap goes straight to finishing: no pressed line
                               QStringLiteral("audio recorder stopped duration=2.345"),
                               QStringLiteral("overlay transcribing shown; finishing ASR"),
                               QStringLiteral("recognition success characters=8"),
                               QStringLiteral("polish request started rawCharacters=8"),
                               QStringLiteral("polish success finalCharacters=7"),
                               QStringLiteral("latency pressToFirstAudioMs=- releaseToFinalMs=0 polishMs=0 pasteMs=0"),
                           }));
    EXPECT_EQ(log.systemLines(), (QStringList{
                                     QStringLiteral("Voxmere pipeline: hotkey pressed recording=0 processing=0"),
                                 }));
    EXPECT_EQ(history.calls, (QStringList{QStringLiteral("addRecording"), QStringLiteral("setRawTranscript"),
                                          QStringLiteral("complete"), QStringLiteral("setLatency")}));
    EXPECT_EQ(status.looks, (QStringList{QStringLiteral("recording"), QStringLiteral("idle")}));
    EXPECT_EQ(overlay.shown.size(), 5u); // recording, locked, transcribing, polishing, success
    EXPECT_EQ(overlay.shown[0].phase, OverlayPhase::recording());
    EXPECT_EQ(overlay.shown[1].phase, OverlayPhase::recordingLocked());
    EXPECT_EQ(overlay.shown[2].phase, OverlayPhase::transcribing(QStringLiteral("正在整理文字")));
    EXPECT_EQ(overlay.shown[4].phase, OverlayPhase::success(QStringLiteral("今天天气不错👍🏽")));
}

} // namespace

// The interim transcript goes to the focused field as pre-edit while the dictation runs; every way
// a dictation ends either replaces it by the final text or takes it away.
class PreeditTest;

struct PreeditCase {
    const char* name;
    // What follows a press and the partial "今天".
    std::function<void(PreeditTest&, CoordinatorFakes&)> end;
    QStringList calls;
};

void PrintTo(const PreeditCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreeditTest : public CoordinatorTest, public ::testing::WithParamInterface<PreeditCase> {
public:
    using CoordinatorTest::coordinator;
    using CoordinatorTest::run;
    void endWith(const PreeditCase& c) { c.end(*this, *this); }
};

TEST_P(PreeditTest, EveryEndingReplacesOrClearsThePreedit)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.polishConfigured = false;
    run(QStringLiteral("P"));
    recognizer.partial(QStringLiteral("今天"));
    endWith(GetParam());
    EXPECT_EQ(inserter.calls, GetParam().calls);
}

const QString begin = QStringLiteral("begin");
const QString first = QStringLiteral("preedit:今天");
const QString second = QStringLiteral("preedit:今天天气");
const QString cleared = QStringLiteral("clear");

INSTANTIATE_TEST_SUITE_P(
    Endings, PreeditTest,
    ::testing::Values(PreeditCase{"FinalText",
                                  [](PreeditTest& test, CoordinatorFakes& f) {
                                      test.run(QStringLiteral("1 P"));
                                      f.recognizer.partial(QStringLiteral("今天天气"));
                                      f.recognizer.complete(Outcome::success(QStringLiteral("今天天气好。")));
                                  },
                                  {begin, first, second, QStringLiteral("insert:今天天气好。")}},
                      PreeditCase{"Escape",
                                  [](PreeditTest& test, CoordinatorFakes&) { test.run(QStringLiteral("1 E")); },
                                  {begin, first, cleared}},
                      PreeditCase{"RecognitionFailure",
                                  [](PreeditTest& test, CoordinatorFakes& f) {
                                      test.run(QStringLiteral("1 P"));
                                      f.recognizer.partial(QStringLiteral("今天天气"));
                                      f.recognizer.complete(Outcome::failure(QStringLiteral("识别失败")));
                                  },
                                  {begin, first, second, cleared}},
                      PreeditCase{"TooShort",
                                  [](PreeditTest& test, CoordinatorFakes& f) {
                                      f.recorder.stopDuration = 0.1;
                                      test.run(QStringLiteral("0.1 P"));
                                  },
                                  {begin, first, cleared}},
                      PreeditCase{"Quit",
                                  [](PreeditTest& test, CoordinatorFakes&) { test.coordinator->shutdown(); },
                                  {begin, first, cleared}}),
    [](const ::testing::TestParamInfo<PreeditCase>& param) { return std::string(param.param.name); });

TEST_F(CoordinatorTest, InterimTextStaysOutOfTheFieldWhenTheSettingIsOff)
{
    settings.hotkeyChoice = HotkeyChoice::RightSuper;
    settings.polishConfigured = false;
    settings.showInterimValue = false;
    run(QStringLiteral("P"));
    recognizer.partial(QStringLiteral("今天"));
    run(QStringLiteral("1 P"));
    recognizer.complete(Outcome::success(QStringLiteral("今天天气好。")));
    EXPECT_EQ(inserter.calls, (QStringList{begin, QStringLiteral("insert:今天天气好。")}));
}

// ---- state announcements (the control interface reports them) --------------------------------

namespace {

TEST_F(CoordinatorTest, StateChangesAreAnnouncedAsTheyHappen)
{
    using State = AppCoordinator::State;
    std::vector<State> seen;
    QObject::connect(coordinator.get(), &AppCoordinator::stateChanged, [this, &seen](AppCoordinator::State state) {
        EXPECT_EQ(coordinator->state(), state) << "announced before or after the fact";
        if (!seen.empty()) {
            EXPECT_NE(seen.back(), state) << "announced twice";
        }
        seen.push_back(state);
    });

    settings.polishConfigured = false;
    recordAndFinish(); // right Super: tap, tap
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), State::Recording);
    EXPECT_EQ(seen[1], State::LatchedRecording);
    EXPECT_EQ(seen.back(), State::Processing);
    recognizer.complete(Outcome::success(QStringLiteral("文字")));
    EXPECT_EQ(seen.back(), State::Idle);

    seen.clear();
    settings.hotkeyChoice = HotkeyChoice::AltSpace;
    run(QStringLiteral("P 1 E")); // cancelled
    run(QStringLiteral("E R"));   // nothing left to change
    EXPECT_EQ(seen, (std::vector<State>{State::Recording, State::Idle}));
}

} // namespace
