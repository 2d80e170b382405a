#include "asr/RecognitionSessionState.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Phase = RecognitionSessionState::Phase;

const QString ours = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString theirs = QStringLiteral("11111111-2222-4333-8444-555555555555");
constexpr ASRTimeouts timeouts{100ms, 200ms, 1000ms, 50ms};

EventResponse event(RecognitionEvent number, std::optional<QString> session = ours,
                    std::optional<QString> payload = std::nullopt)
{
    return EventResponse{static_cast<quint32>(number), std::move(session), std::move(payload)};
}

QString result(const char* text)
{
    return QStringLiteral(R"({"result":{"text":"%1"}})").arg(QString::fromUtf8(text));
}

// A state that has reached the streaming phase at time 10.
RecognitionSessionState streaming()
{
    RecognitionSessionState state(timeouts);
    state.start(ours, 0);
    state.connected(5);
    EXPECT_TRUE(state.event(event(RecognitionEvent::connectionStarted, std::nullopt), 8).sendStartSession);
    EXPECT_TRUE(state.event(event(RecognitionEvent::sessionStarted), 10).flushAudio);
    EXPECT_EQ(state.phase(), Phase::streaming);
    return state;
}

TEST(RecognitionSessionState, NormalSessionStepsThroughItsPhases)
{
    RecognitionSessionState state(timeouts);
    state.start(ours, 0);
    EXPECT_EQ(state.phase(), Phase::handshaking);
    EXPECT_EQ(state.deadline(), 50);
    state.connected(20);
    EXPECT_EQ(state.deadline(), 120);
    EXPECT_TRUE(state.event(event(RecognitionEvent::connectionStarted, QString()), 30).sendStartSession);
    EXPECT_EQ(state.deadline(), 230);
    const SessionStep started = state.event(event(RecognitionEvent::sessionStarted), 40);
    EXPECT_TRUE(started.flushAudio);
    EXPECT_FALSE(started.sendFinishSession);
    EXPECT_EQ(state.deadline(), std::nullopt); // streaming has no deadline until finish()
    EXPECT_EQ(state.event(event(RecognitionEvent::interimResult, ours, result("你")), 50).partial,
              QStringLiteral("你"));
    EXPECT_TRUE(state.finish(60).sendFinishSession);
    EXPECT_EQ(state.deadline(), 1060);
    const SessionStep finished = state.event(event(RecognitionEvent::sessionFinished, ours, QStringLiteral("{}")), 70);
    EXPECT_EQ(finished.transcript, QStringLiteral("你")); // no text in the final document: the latest interim
    EXPECT_EQ(state.phase(), Phase::idle);
}

TEST(RecognitionSessionState, RepeatedSessionStartedAfterFinishIsIgnoredAndTheDeadlineStays)
{
    RecognitionSessionState state = streaming();
    EXPECT_TRUE(state.finish(100).sendFinishSession);
    for (qint64 now = 150; now < 1100; now += 100) {
        const SessionStep step = state.event(event(RecognitionEvent::sessionStarted), now);
        EXPECT_FALSE(step.sendFinishSession || step.flushAudio || step.ended());
        EXPECT_TRUE(step.note.has_value());
        EXPECT_EQ(state.deadline(), 1100);
        EXPECT_FALSE(state.finish(now).sendFinishSession); // a second finish() changes nothing either
    }
    EXPECT_FALSE(state.deadlineReached(1099).ended()); // a timer firing early is not the deadline
    const SessionStep timedOut = state.deadlineReached(1100);
    ASSERT_TRUE(timedOut.failure.has_value());
    EXPECT_EQ(timedOut.failure->kind(), ASRError::Kind::recognitionTimeout);
    EXPECT_FALSE(state.isActive());
}

TEST(RecognitionSessionState, FinishBeforeTheSessionStartsBoundsEveryLaterPhase)
{
    RecognitionSessionState state(ASRTimeouts{800ms, 800ms, 1000ms, 800ms});
    state.start(ours, 0);
    EXPECT_FALSE(state.finish(100).sendFinishSession); // nothing to finish yet
    state.connected(700);
    state.event(event(RecognitionEvent::connectionStarted, std::nullopt), 1000);
    EXPECT_EQ(state.deadline(), 1100); // the session's own 800 ms would end at 1800
    const SessionStep started = state.event(event(RecognitionEvent::sessionStarted), 1050);
    EXPECT_TRUE(started.flushAudio);
    EXPECT_TRUE(started.sendFinishSession);
    EXPECT_EQ(state.phase(), Phase::finishing);
    EXPECT_EQ(state.deadline(), 1100);
    EXPECT_EQ(state.deadlineReached(1100).failure, ASRError(ASRError::Kind::recognitionTimeout));
}

struct OutOfPhaseCase {
    const char* name;
    Phase phase;
    EventResponse response;
};

void PrintTo(const OutOfPhaseCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class EventOutOfPhase : public ::testing::TestWithParam<OutOfPhaseCase> {};

// Brings a fresh state to the phase (handshaking, connecting, starting or streaming).
RecognitionSessionState inPhase(Phase phase)
{
    if (phase == Phase::streaming) {
        return streaming();
    }
    RecognitionSessionState state(timeouts);
    state.start(ours, 0);
    if (phase != Phase::handshaking) {
        state.connected(5);
    }
    if (phase == Phase::starting) {
        state.event(event(RecognitionEvent::connectionStarted, std::nullopt), 8);
    }
    EXPECT_EQ(state.phase(), phase);
    return state;
}

TEST_P(EventOutOfPhase, IsIgnoredWithANote)
{
    RecognitionSessionState state = inPhase(GetParam().phase);
    const std::optional<qint64> deadline = state.deadline();
    const SessionStep step = state.event(GetParam().response, 20);
    EXPECT_TRUE(step.note.has_value());
    EXPECT_FALSE(step.sendStartSession || step.flushAudio || step.sendFinishSession || step.ended());
    EXPECT_FALSE(step.partial.has_value());
    EXPECT_EQ(state.phase(), GetParam().phase);
    EXPECT_EQ(state.deadline(), deadline);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventOutOfPhase,
    ::testing::Values(
        OutOfPhaseCase{"ConnectionStartedBeforeTheHandshake", Phase::handshaking,
                       event(RecognitionEvent::connectionStarted, std::nullopt)},
        OutOfPhaseCase{"ConnectionStartedAgain", Phase::starting, event(RecognitionEvent::connectionStarted)},
        OutOfPhaseCase{"ConnectionStartedWhileStreaming", Phase::streaming, event(RecognitionEvent::connectionStarted)},
        OutOfPhaseCase{"SessionStartedBeforeConnectionStarted", Phase::connecting,
                       event(RecognitionEvent::sessionStarted)},
        OutOfPhaseCase{"SessionStartedForAnotherSession", Phase::starting,
                       event(RecognitionEvent::sessionStarted, theirs)},
        OutOfPhaseCase{"SessionStartedAgain", Phase::streaming, event(RecognitionEvent::sessionStarted)},
        OutOfPhaseCase{"ResultBeforeTheSession", Phase::starting,
                       event(RecognitionEvent::interimResult, ours, result("x"))},
        OutOfPhaseCase{"ResultForAnotherSession", Phase::streaming,
                       event(RecognitionEvent::recognitionResult, theirs, result("x"))},
        OutOfPhaseCase{"SessionFinishedBeforeTheSession", Phase::starting,
                       event(RecognitionEvent::sessionFinished, ours, result("x"))},
        OutOfPhaseCase{"ClientEventNumber", Phase::streaming, event(RecognitionEvent::finishSession)},
        OutOfPhaseCase{"UnknownEventNumber", Phase::streaming, EventResponse{777, ours, result("x")}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RecognitionSessionState, BrokenResultDocumentsFailTheSessionAndPlainTextIsATranscript)
{
    RecognitionSessionState interim = streaming();
    const SessionStep broken =
        interim.event(event(RecognitionEvent::interimResult, ours, QStringLiteral(R"({"result":{"te)")), 20);
    EXPECT_EQ(broken.failure, ASRError(ASRError::Kind::invalidResponse));
    EXPECT_FALSE(interim.isActive());

    RecognitionSessionState final = streaming();
    EXPECT_EQ(final.event(event(RecognitionEvent::sessionFinished, ours, QStringLiteral("[1,")), 20).failure,
              ASRError(ASRError::Kind::invalidResponse));

    RecognitionSessionState plain = streaming();
    EXPECT_EQ(plain.event(event(RecognitionEvent::sessionFinished, ours, QStringLiteral(" 你好 ")), 20).transcript,
              QStringLiteral("你好"));
}

TEST(RecognitionSessionState, ConnectionFailedEndsTheSessionWithTheServiceWords)
{
    RecognitionSessionState state = inPhase(Phase::connecting);
    const SessionStep step =
        state.event(event(RecognitionEvent::connectionFailed, QString(), QStringLiteral("账号未开通")), 20);
    EXPECT_EQ(step.failure, ASRError::server(QStringLiteral("账号未开通")));
    EXPECT_FALSE(state.isActive());
    EXPECT_FALSE(state.event(event(RecognitionEvent::sessionStarted), 30).note.has_value()); // idle: nothing at all
}

} // namespace
