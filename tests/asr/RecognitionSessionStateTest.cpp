/*
 * Drives RecognitionSessionState through sessions without sockets or timers: times go in as plain
 * millisecond numbers, and the tests check the SessionStep that comes back, the phase and the next
 * deadline. A session runs start(), connected(), then messages and finish(), while
 * deadlineReached() and connectionLost() report trouble from outside. Frames of the event dialect
 * pass through EventWireDialect::interpret first; most switching tests build a ServerMessage
 * directly. In the automatic choice, a sign of the other dialect before the first answer yields
 * switchDialect, after which restart() and connected() begin again under a new session id.
 */
#include "asr/RecognitionSessionState.h"

#include "asr/EventWireDialect.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Phase = RecognitionSessionState::Phase;

const QString ours = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString theirs = QStringLiteral("11111111-2222-4333-8444-555555555555");
// In this order: 100 ms for the answer to the connection, 200 ms for the session to start, 1000 ms
// for the final result, and 50 ms for the handshake, which comes first in time.
constexpr ASRTimeouts timeouts{100ms, 200ms, 1000ms, 50ms};

EventResponse event(RecognitionEvent number, std::optional<QString> session = ours,
                    std::optional<QString> payload = std::nullopt)
{
    return EventResponse{static_cast<quint32>(number), std::move(session), std::move(payload)};
}

// What the event dialect makes of the frame, handed to the state.
SessionStep on(RecognitionSessionState& state, const EventResponse& response, qint64 now)
{
    // The state's own session id goes in with the frame, so that events for another session can be
    // told apart.
    return state.message(EventWireDialect::interpret(response, state.sessionID()), now);
}

QString result(const char* text)
{
    // The text goes into the JSON unescaped, so it must not contain quotes or backslashes.
    return QStringLiteral(R"({"result":{"text":"%1"}})").arg(QString::fromUtf8(text));
}

// A state that has reached the streaming phase at time 10.
RecognitionSessionState streaming()
{
    RecognitionSessionState state(timeouts);
    state.start(ours, 0);
    state.connected(5);
    // The steps are checked on the way, so a broken set-up shows here and not only in the test
    // that uses it.
    EXPECT_TRUE(on(state, event(RecognitionEvent::connectionStarted, std::nullopt), 8).sendStartSession);
    EXPECT_TRUE(on(state, event(RecognitionEvent::sessionStarted), 10).flushAudio);
    EXPECT_EQ(state.phase(), Phase::streaming);
    return state;
}

TEST(RecognitionSessionState, NormalSessionStepsThroughItsPhases)
{
    RecognitionSessionState state(timeouts);
    state.start(ours, 0);
    EXPECT_EQ(state.phase(), Phase::handshaking);
    // Each stage counts its deadline from its own start: 0 + 50 here, 20 + 100 once connected, 30
    // + 200 once the session is requested and 60 + 1000 after finish().
    EXPECT_EQ(state.deadline(), 50);
    state.connected(20);
    EXPECT_EQ(state.deadline(), 120);
    EXPECT_TRUE(on(state, event(RecognitionEvent::connectionStarted, QString()), 30).sendStartSession);
    EXPECT_EQ(state.deadline(), 230);
    const SessionStep started = on(state, event(RecognitionEvent::sessionStarted), 40);
    EXPECT_TRUE(started.flushAudio);
    EXPECT_FALSE(started.sendFinish);
    EXPECT_EQ(state.deadline(), std::nullopt); // streaming has no deadline until finish()
    EXPECT_EQ(on(state, event(RecognitionEvent::interimResult, ours, result("你")), 50).partial, QStringLiteral("你"));
    EXPECT_TRUE(state.finish(60).sendFinish);
    EXPECT_EQ(state.deadline(), 1060);
    const SessionStep finished = on(state, event(RecognitionEvent::sessionFinished, ours, QStringLiteral("{}")), 70);
    EXPECT_EQ(finished.transcript, QStringLiteral("你")); // no text in the final document: the latest interim
    EXPECT_EQ(state.phase(), Phase::idle);
}

TEST(RecognitionSessionState, RepeatedSessionStartedAfterFinishIsIgnoredAndTheDeadlineStays)
{
    RecognitionSessionState state = streaming();
    EXPECT_TRUE(state.finish(100).sendFinish);
    // Ten repeats from 150 to 1050. If they restarted the wait, the last would move the deadline
    // to 2050, and a server repeating itself could hold the session open without end.
    for (qint64 now = 150; now < 1100; now += 100) {
        const SessionStep step = on(state, event(RecognitionEvent::sessionStarted), now);
        EXPECT_FALSE(step.sendFinish || step.flushAudio || step.ended());
        EXPECT_TRUE(step.note.has_value());
        EXPECT_EQ(state.deadline(), 1100);
        EXPECT_FALSE(state.finish(now).sendFinish); // a second finish() changes nothing either
    }
    EXPECT_FALSE(state.deadlineReached(1099).ended()); // a timer firing early is not the deadline
    const SessionStep timedOut = state.deadlineReached(1100);
    ASSERT_TRUE(timedOut.failure.has_value());
    EXPECT_EQ(timedOut.failure->kind(), ASRError::Kind::recognitionTimeout);
    EXPECT_FALSE(state.isActive());
}

TEST(RecognitionSessionState, FinishBeforeTheSessionStartsBoundsEveryLaterPhase)
{
    // finish() at 100 sets a final limit of 100 + 1000 = 1100 that later phases may not pass. With
    // waits of 800 ms they otherwise would: the connection made at 700 could run until 1500, and
    // the session requested at 1000 until 1800.
    RecognitionSessionState state(ASRTimeouts{800ms, 800ms, 1000ms, 800ms});
    state.start(ours, 0);
    EXPECT_FALSE(state.finish(100).sendFinish); // nothing to finish yet
    state.connected(700);
    on(state, event(RecognitionEvent::connectionStarted, std::nullopt), 1000);
    EXPECT_EQ(state.deadline(), 1100); // the session's own 800 ms would end at 1800
    // finish() was already called, so the step that releases the audio must also ask for the
    // finish; a repeated finish() would not bring it.
    const SessionStep started = on(state, event(RecognitionEvent::sessionStarted), 1050);
    EXPECT_TRUE(started.flushAudio);
    EXPECT_TRUE(started.sendFinish);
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
        on(state, event(RecognitionEvent::connectionStarted, std::nullopt), 8);
    }
    // Catches a phase this helper cannot reach, such as idle or finishing, which would otherwise
    // give a test the wrong starting point.
    EXPECT_EQ(state.phase(), phase);
    return state;
}

TEST_P(EventOutOfPhase, IsIgnoredWithANote)
{
    RecognitionSessionState state = inPhase(GetParam().phase);
    // Read before the event, since an ignored event must not extend the wait either: while
    // connecting the deadline is 5 + 100 = 105, and a restarted one would be 120.
    const std::optional<qint64> deadline = state.deadline();
    const SessionStep step = on(state, GetParam().response, 20);
    EXPECT_TRUE(step.note.has_value());
    EXPECT_FALSE(step.sendStartSession || step.flushAudio || step.sendFinish || step.ended());
    EXPECT_FALSE(step.partial.has_value());
    EXPECT_EQ(state.phase(), GetParam().phase);
    EXPECT_EQ(state.deadline(), deadline);
}

// The events are out of place in different ways: too early, repeated, meant for another session, a
// number that belongs to the client, or an unknown number.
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
    // Each document needs a fresh state, because a failure or a transcript ends the session.
    RecognitionSessionState interim = streaming();
    const SessionStep broken =
        on(interim, event(RecognitionEvent::interimResult, ours, QStringLiteral(R"({"result":{"te)")), 20);
    EXPECT_EQ(broken.failure, ASRError(ASRError::Kind::invalidResponse));
    EXPECT_FALSE(interim.isActive());

    RecognitionSessionState final = streaming();
    EXPECT_EQ(on(final, event(RecognitionEvent::sessionFinished, ours, QStringLiteral("[1,")), 20).failure,
              ASRError(ASRError::Kind::invalidResponse));

    RecognitionSessionState plain = streaming();
    EXPECT_EQ(on(plain, event(RecognitionEvent::sessionFinished, ours, QStringLiteral(" 你好 ")), 20).transcript,
              QStringLiteral("你好"));
}

TEST(RecognitionSessionState, ConnectionFailedEndsTheSessionWithTheServiceWords)
{
    // The payload of the event becomes the text of the server error unchanged, and the empty
    // session id does not keep the event from being accepted.
    RecognitionSessionState state = inPhase(Phase::connecting);
    const SessionStep step =
        on(state, event(RecognitionEvent::connectionFailed, QString(), QStringLiteral("账号未开通")), 20);
    EXPECT_EQ(step.failure, ASRError::server(QStringLiteral("账号未开通")));
    EXPECT_FALSE(state.isActive());
    EXPECT_FALSE(on(state, event(RecognitionEvent::sessionStarted), 30).note.has_value()); // idle: nothing at all
}

} // namespace

namespace {

// A message as the sequence dialect (or either dialect, for kinds that are not its own) reports it.
ServerMessage said(ServerMessage::Kind kind, bool inDialect = true, std::optional<QString> payload = std::nullopt)
{
    // inDialect is separate from the kind: an error with false is a sign to switch while nothing
    // has been answered, and afterwards ends the session with the failure set here.
    ServerMessage message;
    message.kind = kind;
    message.inDialect = inDialect;
    message.payload = std::move(payload);
    message.label = QStringLiteral("message");
    if (kind == ServerMessage::Kind::error) {
        message.failure = ASRError::serviceError(45000001, QStringLiteral("bad request"));
    }
    return message;
}

// The same waits as in timeouts plus a fifth, the 30 ms probe that the first connection gets for
// its first answer in the automatic choice.
constexpr ASRTimeouts switching{100ms, 200ms, 1000ms, 50ms, 30ms};

// A session in the automatic choice, its first connection up at time 10 in a dialect with or
// without handshake.
RecognitionSessionState probing(bool handshake)
{
    RecognitionSessionState state(switching);
    // The last two arguments say whether the dialect has a handshake and whether the choice is
    // automatic.
    state.start(ours, 0, handshake, true);
    state.connected(10);
    EXPECT_TRUE(state.canSwitch());
    return state;
}

// sign runs twice on the same state, before and after the switch, so it has to take any deadline
// it needs from the state it is given.
struct SwitchCase {
    const char* name;
    bool handshake;
    std::function<SessionStep(RecognitionSessionState&)> sign;
};

void PrintTo(const SwitchCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class SignOfTheOtherDialect : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SignOfTheOtherDialect, SwitchesOnceBeforeAnyAnswer)
{
    RecognitionSessionState state = probing(GetParam().handshake);
    const SessionStep step = GetParam().sign(state);
    ASSERT_TRUE(step.switchDialect.has_value());
    EXPECT_FALSE(step.ended());
    // The one switch is used up by the step itself, before restart() is called.
    EXPECT_FALSE(state.canSwitch());

    // The other dialect's connection gets no second switch: the same sign now ends the session
    // (or is ignored), and its deadlines are the normal ones.
    state.restart(theirs, 40, !GetParam().handshake);
    EXPECT_EQ(state.phase(), Phase::handshaking);
    EXPECT_EQ(state.sessionID(), theirs);
    state.connected(45);
    // 45 + 100, the full connection timeout. A second probe would give 45 + 30 = 75.
    EXPECT_EQ(state.deadline(), 145);
    EXPECT_FALSE(GetParam().sign(state).switchDialect.has_value());
}

// Errors are tried in both directions, since a dialect with a handshake is still connecting at
// that time and one without is already streaming. The last case asks the state for its deadline,
// 40 on the first connection and 145 on the second, because deadlineReached() does nothing at an
// earlier time.
INSTANTIATE_TEST_SUITE_P(
    Signs, SignOfTheOtherDialect,
    ::testing::Values(
        SwitchCase{"ErrorFrameToEventFrames", true,
                   [](RecognitionSessionState& s) { return s.message(said(ServerMessage::Kind::error, false), 20); }},
        SwitchCase{"ErrorFrameToSequenceFrames", false,
                   [](RecognitionSessionState& s) { return s.message(said(ServerMessage::Kind::error, false), 20); }},
        SwitchCase{"AnswerInTheOtherFraming", true,
                   [](RecognitionSessionState& s) { return s.message(said(ServerMessage::Kind::foreign, false), 20); }},
        SwitchCase{"CloseBeforeTheFirstAnswer", false,
                   [](RecognitionSessionState& s) {
                       // Even a normal close with code 1000 is a sign as long as nothing has been
                       // answered; once the dialect is settled, the same close is a failure.
                       return s.connectionLost(ASRError::connectionClosed(1000, QString()), 20);
                   }},
        SwitchCase{"NoAnswerWithinTheProbeTime", true,
                   [](RecognitionSessionState& s) { return s.deadlineReached(s.deadline().value_or(0)); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RecognitionSessionStateSwitching, AnyAnswerInTheDialectSettlesIt)
{
    RecognitionSessionState event = probing(true);
    on(event, EventResponse{777, ours, std::nullopt}, 15); // unknown, but framed as the event dialect frames
    EXPECT_FALSE(event.canSwitch());
    EXPECT_EQ(event.deadline(), 110); // the connection timeout, no probe any more
    // The error frame that would have caused a switch before the first answer now ends the session
    // with the service's error.
    EXPECT_EQ(event.message(said(ServerMessage::Kind::error, false), 20).failure,
              ASRError::serviceError(45000001, QStringLiteral("bad request")));

    RecognitionSessionState sequence = probing(false);
    EXPECT_EQ(sequence.phase(), Phase::streaming); // no handshake: audio flows at once
    EXPECT_EQ(sequence.deadline(), 40);            // the probe, long before the connection timeout
    sequence.message(said(ServerMessage::Kind::acknowledged), 15);
    EXPECT_FALSE(sequence.canSwitch());
    EXPECT_EQ(sequence.deadline(), std::nullopt); // answered: streaming waits for nothing
    // After an answer in the dialect, a frame in the other framing is only noted and the session
    // goes on.
    const SessionStep foreign = sequence.message(said(ServerMessage::Kind::foreign, false), 20);
    EXPECT_FALSE(foreign.switchDialect.has_value());
    EXPECT_TRUE(foreign.note.has_value());
    const SessionStep lost = sequence.connectionLost(ASRError::connectionClosed(1000, QString()), 30);
    EXPECT_EQ(lost.failure, ASRError::connectionClosed(1000, QString()));
}

TEST(RecognitionSessionStateSwitching, NothingSwitchesWithoutTheAutomaticChoice)
{
    RecognitionSessionState state(switching);
    state.start(ours, 0, false, false);
    state.connected(10);
    EXPECT_FALSE(state.canSwitch());
    EXPECT_EQ(state.deadline(), 110); // the first answer within the connection timeout, no probe
    EXPECT_EQ(state.message(said(ServerMessage::Kind::error, false), 20).failure,
              ASRError::serviceError(45000001, QStringLiteral("bad request")));
}

TEST(RecognitionSessionStateSwitching, TheNetworkFailingBeforeTheUpgradeIsNoSign)
{
    RecognitionSessionState state(switching);
    state.start(ours, 0, true, true);
    // connected() was not called, so nothing has been learned about the dialect, and the network
    // error must reach the caller as it is.
    const SessionStep step = state.connectionLost(ASRError(ASRError::Kind::transportFailed, QStringLiteral("x")), 5);
    EXPECT_FALSE(step.switchDialect.has_value());
    EXPECT_TRUE(step.failure.has_value());
}

TEST(RecognitionSessionStateSwitching, FinishBeforeTheSwitchEndsTheAudioOnTheNewConnectionWithinTheSameDeadline)
{
    RecognitionSessionState state = probing(true);
    EXPECT_FALSE(state.finish(20).sendFinish); // still waiting for ConnectionStarted
    // The probe ends at 10 + 30 = 40. finish() at 20 has also set the final limit of 1020, which
    // must survive the switch.
    EXPECT_TRUE(state.deadlineReached(40).switchDialect.has_value());
    state.restart(theirs, 40, false);
    const SessionStep connected = state.connected(60);
    // The new dialect has no handshake, so audio may flow as soon as the connection is up, and the
    // finish asked for earlier goes out in the same step.
    EXPECT_TRUE(connected.flushAudio);
    EXPECT_TRUE(connected.sendFinish);
    EXPECT_EQ(state.phase(), Phase::finishing);
    EXPECT_EQ(state.deadline(), 160); // the first answer's; the final's stays at 20 + 1000
    state.message(said(ServerMessage::Kind::partial, true, result("你")), 70);
    // The partial is the first answer, so the wait until 160 is over and the older limit of 20 +
    // 1000 applies.
    EXPECT_EQ(state.deadline(), 1020);
    EXPECT_EQ(state.message(said(ServerMessage::Kind::final, true, QStringLiteral("{}")), 80).transcript,
              QStringLiteral("你"));
}

} // namespace
