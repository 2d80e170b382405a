// Pasting the newest completed history text again.
#include "app/AppCoordinator.h"
#include "support/fakes/PipelineFakes.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

const QString nothingToPaste = QStringLiteral("没有可再次粘贴的文字。");
const QString busy = QStringLiteral("正在听写，结束后才能再次粘贴上一条。");

class PasteLast : public ::testing::Test, protected CoordinatorFakes {
public:
    void addRecord(const QString& state, const QString& finalText)
    {
        const QUuid id = history.addRecording(QByteArray(320, '\0'), 1.0, clock.now());
        if (state == QLatin1String("completed")) {
            history.complete(id, finalText, finalText);
        } else if (state == QLatin1String("failed")) {
            history.fail(id, QStringLiteral("识别失败"), finalText);
        }
    }

protected:
    void SetUp() override { coordinator = std::make_unique<AppCoordinator>(components()); }

    std::unique_ptr<AppCoordinator> coordinator;
};

TEST_F(PasteLast, TheNewestCompletedTextGoesToTheWindowInFront)
{
    addRecord(QStringLiteral("completed"), QStringLiteral("较早的一条"));
    addRecord(QStringLiteral("completed"), QStringLiteral("今天天气\r\n不错\u202e。"));
    addRecord(QStringLiteral("failed"), QStringLiteral("失败的一条"));
    addRecord(QStringLiteral("recognizing"), QString());

    EXPECT_EQ(coordinator->pasteLast(), AppCoordinator::PasteLastResult::Pasted);

    // The window in front now is the target; the text is cleaned like a dictation's.
    EXPECT_EQ(inserter.calls, (QStringList{QStringLiteral("begin"), QStringLiteral("insert:今天天气\n不错。")}));
    EXPECT_FALSE(inserter.insertions.at(0).copyOnly);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::success(QStringLiteral("今天天气\n不错。")));
    EXPECT_EQ(settings.status(), StatusLine::info(QStringLiteral("上一条文字已复制并粘贴。")));
    EXPECT_EQ(history.records.size(), 4U) << "a paste again adds no record";
}

TEST_F(PasteLast, CopyOnlyIsRespected)
{
    settings.copyOnlyValue = true;
    addRecord(QStringLiteral("completed"), QStringLiteral("文字"));
    EXPECT_EQ(coordinator->pasteLast(), AppCoordinator::PasteLastResult::Pasted);
    ASSERT_EQ(inserter.insertions.size(), 1U);
    EXPECT_TRUE(inserter.insertions[0].copyOnly);
    EXPECT_EQ(settings.status(), StatusLine::info(QStringLiteral("上一条文字已复制。")));
}

TEST_F(PasteLast, AnInsertionErrorIsShown)
{
    const QString message = QStringLiteral("焦点已切换，文字已复制，未自动粘贴。");
    inserter.error = message;
    addRecord(QStringLiteral("completed"), QStringLiteral("文字"));
    EXPECT_EQ(coordinator->pasteLast(), AppCoordinator::PasteLastResult::NotDelivered);
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(message));
    EXPECT_EQ(settings.status(), StatusLine::alert(message));
}

// Where the inserter has to wait for another program, the caller hears at once that the paste is
// under way, and the card says how it ended when the answer comes.
TEST_F(PasteLast, AnAnswerThatComesLaterIsShownWhenItComes)
{
    const QString message = QStringLiteral("焦点已切换，文字已复制，未自动粘贴。");
    inserter.holdAnswer = true;
    inserter.error = message;
    addRecord(QStringLiteral("completed"), QStringLiteral("文字"));
    EXPECT_EQ(coordinator->pasteLast(), AppCoordinator::PasteLastResult::Pasted);
    EXPECT_NE(settings.status(), StatusLine::alert(message));

    inserter.answer();
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(message));
    EXPECT_EQ(settings.status(), StatusLine::alert(message));

    // A caller that waits hears how it ended.
    std::vector<AppCoordinator::PasteLastResult> results;
    coordinator->pasteLast([&results](AppCoordinator::PasteLastResult result) { results.push_back(result); });
    EXPECT_TRUE(results.empty());
    inserter.answer();
    EXPECT_EQ(results, std::vector{AppCoordinator::PasteLastResult::NotDelivered});
}

struct NothingCase {
    const char* name;
    std::function<void(PasteLast&, CoordinatorFakes&)> arrange;
};

class NothingToPaste : public PasteLast, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToPaste, SaysSoAndInsertsNothing)
{
    GetParam().arrange(*this, *this);
    EXPECT_EQ(coordinator->pasteLast(), AppCoordinator::PasteLastResult::NothingToPaste);
    EXPECT_TRUE(inserter.calls.isEmpty());
    EXPECT_EQ(settings.status(), StatusLine::info(nothingToPaste));
    EXPECT_EQ(overlay.last().phase, OverlayPhase::error(nothingToPaste));
}

INSTANTIATE_TEST_SUITE_P(
    Histories, NothingToPaste,
    ::testing::Values(NothingCase{"EmptyHistory", [](PasteLast&, CoordinatorFakes&) {}},
                      NothingCase{"OnlyFailedAndUnfinished",
                                  [](PasteLast& fixture, CoordinatorFakes&) {
                                      fixture.addRecord(QStringLiteral("failed"), QStringLiteral("部分文字"));
                                      fixture.addRecord(QStringLiteral("recognizing"), QString());
                                  }},
                      // Nothing is left once the characters that may not be pasted are dropped.
                      NothingCase{"OnlyBlankOrForbiddenText",
                                  [](PasteLast& fixture, CoordinatorFakes&) {
                                      fixture.addRecord(QStringLiteral("completed"), QStringLiteral("\u202e\u0007"));
                                  }}),
    [](const ::testing::TestParamInfo<NothingCase>& param) { return std::string(param.param.name); });

struct BusyCase {
    const char* name;
    HotkeyChoice choice;
    std::function<void(AppCoordinator&, CoordinatorFakes&)> toState;
};

class WhileDictating : public PasteLast, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(WhileDictating, IsRefusedAndLeavesTheDictationAlone)
{
    addRecord(QStringLiteral("completed"), QStringLiteral("文字"));
    settings.hotkeyChoice = GetParam().choice;
    GetParam().toState(*coordinator, *this);
    const AppCoordinator::State before = coordinator->state();
    const size_t overlaysBefore = overlay.shown.size();

    EXPECT_EQ(coordinator->pasteLast(), AppCoordinator::PasteLastResult::Busy);

    EXPECT_EQ(coordinator->state(), before);
    EXPECT_TRUE(inserter.insertions.empty());
    EXPECT_EQ(overlay.shown.size(), overlaysBefore) << "the dictation's card stays";
    EXPECT_EQ(settings.status(), StatusLine::info(busy));
}

INSTANTIATE_TEST_SUITE_P(
    States, WhileDictating,
    ::testing::Values(BusyCase{"Recording", HotkeyChoice::RightAlt,
                               [](AppCoordinator& c, CoordinatorFakes&) { c.handleHotkeyPressed(); }},
                      BusyCase{"LatchedRecording", HotkeyChoice::RightSuper,
                               [](AppCoordinator& c, CoordinatorFakes&) { c.handleHotkeyPressed(); }},
                      BusyCase{"WaitingForTheTranscript", HotkeyChoice::RightAlt,
                               [](AppCoordinator& c, CoordinatorFakes& f) {
                                   c.handleHotkeyPressed();
                                   f.clock.advance(1.0);
                                   c.handleHotkeyReleased();
                               }},
                      BusyCase{"WaitingForThePolish", HotkeyChoice::RightAlt,
                               [](AppCoordinator& c, CoordinatorFakes& f) {
                                   c.handleHotkeyPressed();
                                   f.clock.advance(1.0);
                                   c.handleHotkeyReleased();
                                   f.recognizer.complete(Outcome::success(QStringLiteral("新的文字")));
                               }}),
    [](const ::testing::TestParamInfo<BusyCase>& param) { return std::string(param.param.name); });

} // namespace
