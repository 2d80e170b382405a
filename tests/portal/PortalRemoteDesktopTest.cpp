/*
 * Drives PortalRemoteDesktopKeys against a substitute portal process on the session bus and checks
 * it from outside: by the state it reports, the lines the substitute prints, the stored restore
 * token and the log. Each test starts the substitute first, with arguments that choose how it
 * answers, then builds the keys object, calls start() and runs the event loop until a state is
 * reached. control() makes things happen in mid-test, such as the desktop closing the session. The
 * printed lines add up over a test, so later checks count or index past those of earlier sessions.
 */
#include "portal/PortalRemoteDesktopKeys.h"
#include "portal/PortalSubstituteProcess.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QDBusConnection>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using State = PortalRemoteDesktopKeys::State;
using namespace std::chrono_literals;

// The settings entry the class under test uses itself, so a test can plant a token there or check
// that none was stored.
const QString tokenKey = QString::fromLatin1(PortalRemoteDesktopKeys::restoreTokenKey);

// GoogleTest builds a new fixture for each test, so no token, log line or substitute carries over.
// The keys objects are locals of the test bodies and are gone before the settings and the log they
// work with.
class PortalRemoteDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        // A fatal failure in SetUp() keeps the test body from running, so makeKeys() never
        // dereferences an empty settings pointer.
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    // Objects made in the same test share one settings file and one log: that is how a second one
    // finds the token the first one stored.
    std::unique_ptr<PortalRemoteDesktopKeys> makeKeys(PortalRemoteDesktopKeys::Policy policy = quickPolicy())
    {
        // The short deadlines let a portal that stays silent end in State::Failed well within the
        // 5000 ms that waitForState() allows.
        return std::make_unique<PortalRemoteDesktopKeys>(QDBusConnection::sessionBus(), *settings, log, policy,
                                                         Portal::Deadlines{2000ms, 400ms});
    }

    // The real waits, shortened.
    static PortalRemoteDesktopKeys::Policy quickPolicy()
    {
        PortalRemoteDesktopKeys::Policy policy;
        policy.warmUp = 50ms;
        policy.retryDelay = 50ms;
        return policy;
    }

    // Runs the event loop while it waits, which the D-Bus answers and timers need. It looks at the
    // current state only, so a state passed through quickly can be missed; a test that cares about
    // the sequence records stateChanged instead.
    static bool waitForState(const PortalRemoteDesktopKeys& keys, State state, int boundMs = 5000)
    {
        return QTest::qWaitFor([&] { return keys.state() == state; }, boundMs);
    }

    // Members are destroyed from the last to the first: the substitute ends before the log and
    // settings go, and QSettings writes its pending changes while the folder still exists.
    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    RecordingDiagnosticLog log;
    PortalSubstituteProcess portal;
};

TEST_F(PortalRemoteDesktopTest, FirstStartStoresTheRestoreTokenAndTheNextOnePassesItBack)
{
    ASSERT_TRUE(portal.start());
    {
        // The inner block destroys the first object before the second is made, which is what has
        // to close its session.
        auto keys = makeKeys();
        keys->start();
        ASSERT_TRUE(waitForState(*keys, State::Started));
        EXPECT_TRUE(keys->canPost());
    }
    // Comparing the whole list also proves that the devices were selected exactly once.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")),
              QStringList{QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=none")});
    EXPECT_EQ(settings->value(tokenKey).toString(), QStringLiteral("restore-1"));
    // Going away gives the session back.
    EXPECT_FALSE(portal.waitForLine(QStringLiteral("SESSION_CLOSED_BY_CLIENT")).isEmpty());

    auto again = makeKeys();
    again->start();
    ASSERT_TRUE(waitForState(*again, State::Started));
    // Index 1 is the second session's call. value() gives an empty string when that line is
    // missing, so the check fails instead of stopping the program.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")).value(1),
              QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=restore-1"));
    // Tokens are single-use: the new one replaces it.
    EXPECT_EQ(settings->value(tokenKey).toString(), QStringLiteral("restore-2"));
    // The token must stay out of the log; the common prefix catches both restore-1 and restore-2.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("restore-"))) << line.toStdString();
    }
    EXPECT_EQ(portal.violations(), QStringList());
}

// The expected keys nest: modifiers go down first and come up in reverse order around the v.
// Control is 0xffe3, Shift 0xffe1 and v 0x76, with state 1 for press and 0 for release.
TEST_F(PortalRemoteDesktopTest, PostsControlVAndControlShiftVAsKeysyms)
{
    ASSERT_TRUE(portal.start());
    auto keys = makeKeys();
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));

    const struct {
        bool withShift;
        QStringList expected;
    } cases[] = {
        {false,
         {QStringLiteral("KEY keysym=0xffe3 state=1"), QStringLiteral("KEY keysym=0x76 state=1"),
          QStringLiteral("KEY keysym=0x76 state=0"), QStringLiteral("KEY keysym=0xffe3 state=0")}},
        {true,
         {QStringLiteral("KEY keysym=0xffe3 state=1"), QStringLiteral("KEY keysym=0xffe1 state=1"),
          QStringLiteral("KEY keysym=0x76 state=1"), QStringLiteral("KEY keysym=0x76 state=0"),
          QStringLiteral("KEY keysym=0xffe1 state=0"), QStringLiteral("KEY keysym=0xffe3 state=0")}},
    };
    // Everything expected so far, because the substitute's lines are never reset: 4 after the
    // first paste, 4 + 6 = 10 after the second.
    QStringList all;
    for (const auto& c : cases) {
        EXPECT_TRUE(keys->postPaste(c.withShift));
        all += c.expected;
        // postPaste() returns before the keys have arrived, so each paste is waited for before the
        // next one begins.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return portal.linesStartingWith(QStringLiteral("KEY")).size() == all.size(); }, 3000));
    }
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")), all);
    EXPECT_EQ(portal.violations(), QStringList());
}

// KDE's portal backend handles key calls that arrive together in any order (a paste became a
// stuck "v"): each key goes only once the portal answered the one before.
TEST_F(PortalRemoteDesktopTest, EachKeyWaitsForTheAnswerToTheOneBefore)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--hold-key-answers")}));
    auto keys = makeKeys();
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));
    EXPECT_TRUE(keys->postPaste(true));
    // Control+Shift+V is three presses and three releases, hence six rounds. In round 3, say,
    // exactly three keys may have arrived, and the fourth may follow only after AnswerKey.
    for (int sent = 1; sent <= 6; ++sent) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return portal.linesStartingWith(QStringLiteral("KEY")).size() == sent; }, 3000));
        // Gives a key sent too early the time to show up; without the pause the count would be
        // checked the moment it was reached and would nearly always match.
        QTest::qWait(50);
        EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")).size(), sent) << "a key went before its turn";
        ASSERT_TRUE(portal.control(QStringLiteral("AnswerKey")));
    }
    // The last key releases Control, so no modifier stays held down.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")).last(), QStringLiteral("KEY keysym=0xffe3 state=0"));
    EXPECT_EQ(portal.violations(), QStringList());
}

TEST_F(PortalRemoteDesktopTest, NothingIsClaimedAsPostedBeforeTheSessionStarts)
{
    // The Start dialog is still up: no Response yet.
    ASSERT_TRUE(portal.start({QStringLiteral("--start"), QStringLiteral("silent")}));
    auto keys = makeKeys();
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(false));
    keys->start();
    // Once START has been printed the request has reached the portal, so the checks below really
    // run while the question is open.
    ASSERT_FALSE(portal.waitForLine(QStringLiteral("START")).isEmpty());
    EXPECT_EQ(keys->state(), State::Starting);
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(true));
    ASSERT_TRUE(waitForState(*keys, State::Failed));
    EXPECT_FALSE(keys->postPaste(false));
    // Longer than the 50 ms warm-up and the 50 ms retry delay together, so a paste that had been
    // queued instead of refused would show as KEY lines.
    QTest::qWait(150);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")), QStringList());
    EXPECT_FALSE(settings->contains(tokenKey));
}

// One way for the start to go wrong: the substitute's arguments, the state it must end in and a
// piece of text that some log line must contain. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct StartCase {
    const char* name;
    QStringList arguments;
    State outcome;
    QString logged;
};

// GoogleTest finds this through the type's namespace and prints the name; otherwise a failing case
// would be shown as raw bytes.
void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class PortalRemoteDesktopStartTest : public PortalRemoteDesktopTest, public ::testing::WithParamInterface<StartCase> {};

// Whatever goes wrong, the outcome is the same for callers: nothing can be posted, no token is
// kept and the log names the cause.
TEST_P(PortalRemoteDesktopStartTest, FailsHonestlyAndStoresNothing)
{
    const StartCase& c = GetParam();
    ASSERT_TRUE(portal.start(c.arguments));
    auto keys = makeKeys();
    keys->start();
    ASSERT_TRUE(waitForState(*keys, c.outcome, 4000)) << static_cast<int>(keys->state());
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(false));
    EXPECT_FALSE(settings->contains(tokenKey));
    bool found = false;
    for (const QString& line : log.lines()) {
        found = found || line.contains(c.logged);
    }
    // On failure the whole log is printed, so the message that came instead can be read off.
    EXPECT_TRUE(found) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Only a user's refusal ends in State::Refused; trouble with the portal ends in State::Failed.
// Results that make no sense are treated like a session without a keyboard, so those two cases
// share their log text.
INSTANTIATE_TEST_SUITE_P(
    Portal, PortalRemoteDesktopStartTest,
    ::testing::Values(StartCase{"UserDeclines",
                                {QStringLiteral("--start"), QStringLiteral("deny")},
                                State::Refused,
                                QStringLiteral("the user declined keyboard access")},
                      StartCase{"NoKeyboardGranted",
                                {QStringLiteral("--no-keyboard")},
                                State::Failed,
                                QStringLiteral("started without a keyboard")},
                      StartCase{"GarbageResults",
                                {QStringLiteral("--start"), QStringLiteral("garbage")},
                                State::Failed,
                                QStringLiteral("started without a keyboard")},
                      StartCase{"SelectNeverAnswered",
                                {QStringLiteral("--select"), QStringLiteral("no-reply")},
                                State::Failed,
                                QStringLiteral("selecting the keyboard failed: org.freedesktop.DBus.Error.NoReply")},
                      StartCase{"CreateWithoutResponse",
                                {QStringLiteral("--create"), QStringLiteral("silent")},
                                State::Failed,
                                QStringLiteral("unavailable: the portal did not answer in time")}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// Covers a space, a line break and a token one character over the limit. A bad token is dropped
// but does not stop the start: the session opens as if none had been stored.
TEST_F(PortalRemoteDesktopTest, ATokenThatCouldNotHaveComeFromAPortalIsNotSent)
{
    ASSERT_TRUE(portal.start());
    for (const QString& stored : {QStringLiteral("two words"), QStringLiteral("line\nbreak"),
                                  QString(PortalRemoteDesktopKeys::maxTokenLength + 1, QLatin1Char('x'))}) {
        // Set anew in every round, since a successful start replaces the entry with the portal's
        // own token.
        settings->setValue(tokenKey, stored);
        auto keys = makeKeys();
        keys->start();
        ASSERT_TRUE(waitForState(*keys, State::Started));
    }
    // Three equal entries, one for each stored token.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")),
              QStringList(3, QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=none")));
}

TEST_F(PortalRemoteDesktopTest, SessionClosedByTheDesktopIsReopenedWithTheStoredTokenButNotInALoop)
{
    ASSERT_TRUE(portal.start());
    auto keys = makeKeys();
    QList<State> states;
    // Starts as true so that the check below also fails if Idle is never reported.
    bool postableWhenIdle = true;
    QObject::connect(keys.get(), &PortalRemoteDesktopKeys::stateChanged, keys.get(), [&](State state) {
        states.append(state);
        if (state == State::Idle) {
            // Asked inside the signal, because soon afterwards the session is open again and
            // canPost() would be true.
            postableWhenIdle = keys->canPost();
        }
    });
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));

    ASSERT_TRUE(portal.control(QStringLiteral("CloseSessions")));
    // Waiting for Started alone could be satisfied by the first session; five recorded changes
    // prove that it was closed and opened again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() == 5 && keys->state() == State::Started; }, 5000));
    EXPECT_EQ(states, (QList<State>{State::Starting, State::Started, State::Idle, State::Starting, State::Started}));
    EXPECT_FALSE(postableWhenIdle);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SELECT_DEVICES")).value(1),
              QStringLiteral("SELECT_DEVICES types=1 persist_mode=2 restore_token=restore-1"));
    EXPECT_TRUE(keys->postPaste(false));
    // The keys go one after another, each once the one before was answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.linesStartingWith(QStringLiteral("KEY")).size() == 4; }, 3000));

    // Closed again at once: left closed, nothing posted, no third session.
    ASSERT_TRUE(portal.control(QStringLiteral("CloseSessions")));
    ASSERT_TRUE(waitForState(*keys, State::Idle));
    // Four times the retry delay, enough for an unwanted third session to show.
    QTest::qWait(200);
    EXPECT_EQ(keys->state(), State::Idle);
    EXPECT_FALSE(keys->canPost());
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 2);
    EXPECT_EQ(portal.violations(), QStringList());
}

// A desktop that asks for every session and hands back no token (GNOME 43): the session is never
// opened behind the user's back, a new one gets a harmless key first, and each state says why a
// paste was only copied.
class PortalRemoteDesktopAskingDesktopTest : public PortalRemoteDesktopTest {
protected:
    // The longer warm-up leaves a gap between the tap's arrival and State::Started, in which a
    // test can still see State::Starting and a refused paste.
    static PortalRemoteDesktopKeys::Policy askingPolicy()
    {
        PortalRemoteDesktopKeys::Policy policy = quickPolicy();
        policy.asksEverySession = true;
        policy.warmUpKey = true;
        policy.warmUp = 300ms;
        return policy;
    }
};

TEST_F(PortalRemoteDesktopAskingDesktopTest, AControlTapGoesFirstAndTheRealKeysWaitForIt)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--no-restore-token")}));
    auto keys = makeKeys(askingPolicy());
    keys->start();
    ASSERT_FALSE(portal.waitForLine(QStringLiteral("START")).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.linesStartingWith(QStringLiteral("KEY")).size() == 2; }, 3000));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")),
              (QStringList{QStringLiteral("KEY keysym=0xffe3 state=1"), QStringLiteral("KEY keysym=0xffe3 state=0")}));
    // Until the tap has settled nothing is claimed as pasted.
    EXPECT_EQ(keys->state(), State::Starting);
    EXPECT_FALSE(keys->postPaste(false));
    ASSERT_TRUE(waitForState(*keys, State::Started));
    EXPECT_TRUE(keys->postPaste(false));
    // Two keys from the tap and four from the paste. mid(2) then skips the tap, and the exact
    // match shows that the paste refused earlier was not sent late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.linesStartingWith(QStringLiteral("KEY")).size() == 6; }, 3000));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("KEY")).mid(2),
              (QStringList{QStringLiteral("KEY keysym=0xffe3 state=1"), QStringLiteral("KEY keysym=0x76 state=1"),
                           QStringLiteral("KEY keysym=0x76 state=0"), QStringLiteral("KEY keysym=0xffe3 state=0")}));
    EXPECT_FALSE(settings->contains(tokenKey));
    EXPECT_EQ(portal.violations(), QStringList());
}

TEST_F(PortalRemoteDesktopAskingDesktopTest, ASessionTheDesktopClosedStaysClosedUntilTheUserAsks)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--no-restore-token")}));
    auto keys = makeKeys(askingPolicy());
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));

    ASSERT_TRUE(portal.control(QStringLiteral("CloseSessions")));
    ASSERT_TRUE(waitForState(*keys, State::Idle));
    EXPECT_TRUE(keys->closedByDesktop());
    // A paste now is not the moment for the desktop's question.
    EXPECT_FALSE(keys->canPost());
    EXPECT_FALSE(keys->postPaste(false));
    // An automatic reopening would come after the 50 ms retry delay and so show up within this
    // pause.
    QTest::qWait(200);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 1);
    EXPECT_TRUE(keys->unavailableReason().startsWith(QStringLiteral("桌面已结束模拟按键的许可，文字已复制")))
        << keys->unavailableReason().toStdString();

    // The user asks again (the settings page): a new session.
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Started));
    // The new session clears the mark, so it speaks only of the latest closing.
    EXPECT_FALSE(keys->closedByDesktop());
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 2);
    EXPECT_EQ(portal.violations(), QStringList());
}

// What the copied-not-pasted message says while the question is open, after a refusal and before
// anything was asked; a failure of the portal itself leaves it to the general message.
TEST_F(PortalRemoteDesktopAskingDesktopTest, EachWaitingStateSaysWhyTheTextWasOnlyCopied)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--start"), QStringLiteral("silent")}));
    auto keys = makeKeys(askingPolicy());
    EXPECT_TRUE(keys->unavailableReason().startsWith(QStringLiteral("还没有申请模拟按键的许可")));
    keys->start();
    ASSERT_FALSE(portal.waitForLine(QStringLiteral("START")).isEmpty());
    EXPECT_EQ(keys->unavailableReason(), QStringLiteral("桌面还在询问是否允许模拟按键，文字已复制，可手动粘贴。"));
    ASSERT_TRUE(waitForState(*keys, State::Failed));
    EXPECT_EQ(keys->unavailableReason(), QString());

    PortalSubstituteProcess declining;
    // The first substitute has to give up the portal's bus name before the second one can own it.
    portal.stop();
    ASSERT_TRUE(declining.start({QStringLiteral("--start"), QStringLiteral("deny")}));
    auto refused = makeKeys(askingPolicy());
    refused->start();
    ASSERT_TRUE(waitForState(*refused, State::Refused));
    EXPECT_EQ(refused->unavailableReason(),
              QStringLiteral(
                  "没有获得模拟按键的许可，文字已复制，可手动粘贴；在设置页点击“申请所需权限”可重新允许自动粘贴。"));
}

// KDE's portal answers "other" at once until it has learnt the screens: asked again a few times,
// then given up; an "other" a person could have given is not asked again.
TEST_F(PortalRemoteDesktopTest, AQuickOtherAnswerIsAskedAgainAFewTimes)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--start"), QStringLiteral("other")}));
    auto keys = makeKeys();
    keys->start();
    ASSERT_TRUE(waitForState(*keys, State::Failed));
    // The first attempt plus the retries, each with a session of its own.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 1 + quickPolicy().retries);
    int retried = 0;
    for (const QString& line : log.lines()) {
        retried += line == QStringLiteral("remote desktop portal: Start ended at once; asking again") ? 1 : 0;
    }
    EXPECT_EQ(retried, quickPolicy().retries);

    PortalRemoteDesktopKeys::Policy slowPerson = quickPolicy();
    // With a limit of zero no answer counts as quick, so this object tries once. Added to the
    // earlier 1 + retries sessions that makes 2 + retries.
    slowPerson.quickAnswer = 0ms;
    auto answered = makeKeys(slowPerson);
    answered->start();
    ASSERT_TRUE(waitForState(*answered, State::Failed));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 2 + quickPolicy().retries);
}

} // namespace
