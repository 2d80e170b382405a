/*
 * Drives PortalGlobalShortcutsSource over the session bus against a substitute portal, from the
 * request for a shortcut to the press and release events. Tests start the portal first, then the
 * source through the composite hotkey, and wait for a State while the event loop delivers the
 * answers. Control calls make the portal send signals, and its printed lines show what the source
 * asked of it. Results are judged by three things: the recorded events, the diagnostic log and the
 * portal's lines. Checks that something did not happen need a pause first, as signals arrive later
 * than the calls that cause them.
 */
#include "app/CompositeHotkeySource.h"
#include "portal/PortalGlobalShortcutsSource.h"
#include "portal/PortalSubstituteProcess.h"
#include "support/TestEnvironment.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QDBusConnection>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using State = PortalGlobalShortcutsSource::State;
using Status = HotkeySource::Status;
using namespace std::chrono_literals;

// The two words that `events` can hold, so comparing it with {P, R} checks the order of the
// callbacks as well as their number.
const QString P = QStringLiteral("pressed");
const QString R = QStringLiteral("released");

class PortalGlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        // Heard as the coordinator hears it, through the composite hotkey.
        hotkey.add(HotkeySourceKind::GlobalShortcutsPortal, source);
        // The third callback stays empty; these tests record presses and releases only.
        hotkey.setCallbacks({[this] { events.append(P); }, [this] { events.append(R); }, {}});
    }

    // What the source answered to the start, for the current choice.
    Status start()
    {
        // Takes its own copy of the entry, since the report it comes from is a temporary. A report
        // without an entry for the portal counts as Stopped.
        const std::optional<HotkeyStartReport::Entry> entry =
            hotkey.start(choice).find(HotkeySourceKind::GlobalShortcutsPortal);
        return entry ? entry->status : Status::Stopped;
    }

    bool waitForState(State state, int boundMs = 5000)
    {
        // Keeps the event loop running, without which no D-Bus answer would reach the source.
        // Returns false when the bound passes first.
        return QTest::qWaitFor([&] { return source.state() == state; }, boundMs);
    }

    // Lets queued callbacks and stray signals arrive before a "nothing happened" check.
    static void settle() { QTest::qWait(150); }

    // Returns the matching lines instead of a yes or no, so a test can demand that something was
    // logged exactly once.
    QStringList logged(const QString& fragment) const
    {
        QStringList found;
        for (const QString& line : log.lines()) {
            if (line.contains(fragment)) {
                found << line;
            }
        }
        return found;
    }

    // The order of these members matters: destruction runs backwards, so the composite goes before
    // the source added to it, and the source before the log it was given.
    RecordingDiagnosticLog log;
    PortalSubstituteProcess portal;
    // Short deadlines let the cases with a silent portal end well inside the bounds of
    // waitForState().
    PortalGlobalShortcutsSource source{QDBusConnection::sessionBus(), log, Portal::Deadlines{2000ms, 400ms}};
    CompositeHotkeySource hotkey;
    HotkeyChoice choice = HotkeyChoice::ControlSpace;
    QStringList events;
};

TEST_F(PortalGlobalShortcutsTest, GrantedShortcutDeliversPressAndRelease)
{
    ASSERT_TRUE(portal.start());
    // The portal answers asynchronously, so the start itself can only report Pending; the outcome
    // shows later in the state.
    EXPECT_EQ(start(), Status::Pending);
    ASSERT_TRUE(waitForState(State::Bound));
    EXPECT_EQ(source.status(), Status::Listening);
    // The shortcut goes with the session (KDE Plasma 5.27 binds only those) and to BindShortcuts
    // (where newer portals read it); the session has the same name on every run.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("SESSION_SHORTCUT")),
              QStringList{QStringLiteral(
                  "SESSION_SHORTCUT id=dictate description=声笺输入法：录音 preferred_trigger=CTRL+space")});
    const QStringList created = portal.linesStartingWith(QStringLiteral("CREATE_SESSION GlobalShortcuts"));
    // Has to stop the test, because first() below needs a list that is not empty.
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(created.first().endsWith(QStringLiteral("/voxmere"))) << created.first().toStdString();
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("BIND")),
              QStringList{QStringLiteral("BIND id=dictate description=声笺输入法：录音 preferred_trigger=CTRL+space")});
    EXPECT_EQ(logged(QStringLiteral("bound, trigger CTRL+space")).size(), 1);
    EXPECT_EQ(source.trigger(), QStringLiteral("CTRL+space"));
    EXPECT_FALSE(source.triggerTaken());

    // A repeated Activated (key repeat) is one press; a second Deactivated is nothing.
    ASSERT_TRUE(portal.control(QStringLiteral("Activate"), QStringLiteral("dictate")));
    ASSERT_TRUE(portal.control(QStringLiteral("Activate"), QStringLiteral("dictate")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, 2000));
    ASSERT_TRUE(portal.control(QStringLiteral("Deactivate"), QStringLiteral("dictate")));
    ASSERT_TRUE(portal.control(QStringLiteral("Deactivate"), QStringLiteral("dictate")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 2000));
    // Reaching two events does not prove that there is no third. The pause gives a wrongly
    // reported repeat time to arrive, so the four signals must end as exactly {P, R}.
    settle();
    EXPECT_EQ(events, (QStringList{P, R}));
    // Starting again with the same choice keeps the session instead of asking the user again.
    EXPECT_EQ(start(), Status::Listening);
    settle();
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 1);
    EXPECT_EQ(portal.violations(), QStringList());
}

// Sends three signals that must not count as a press: an unknown shortcut id, a foreign one and a
// malformed one. The good signal at the end shows that ignoring them did not stop the source from
// listening.
TEST_F(PortalGlobalShortcutsTest, SignalsThatAreNotOursAreIgnored)
{
    ASSERT_TRUE(portal.start());
    start();
    ASSERT_TRUE(waitForState(State::Bound));
    ASSERT_TRUE(portal.control(QStringLiteral("Activate"), QStringLiteral("someone-else")));
    ASSERT_TRUE(portal.control(QStringLiteral("ActivateForeign"), QStringLiteral("dictate")));
    ASSERT_TRUE(portal.control(QStringLiteral("ActivateMalformed")));
    settle();
    EXPECT_EQ(events, QStringList());
    EXPECT_EQ(logged(QStringLiteral("ignored unknown shortcut someone-else")).size(), 1);
    // Still working afterwards.
    ASSERT_TRUE(portal.control(QStringLiteral("Activate"), QStringLiteral("dictate")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == QStringList{P}; }, 2000));
}

TEST_F(PortalGlobalShortcutsTest, LoneModifierChoicesAskForSuperShiftSpaceAndSaySo)
{
    ASSERT_TRUE(portal.start());
    choice = HotkeyChoice::RightAlt;
    start();
    ASSERT_TRUE(waitForState(State::Bound));
    // value(0) gives an empty string when there is no BIND line, so the comparison fails cleanly.
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("BIND")).value(0),
              QStringLiteral("BIND id=dictate description=声笺输入法：录音 preferred_trigger=LOGO+SHIFT+space"));
    EXPECT_EQ(logged(QStringLiteral("a lone modifier cannot be bound")).size(), 1);
}

// A refusal is remembered together with the hotkey it was given for. Four starts with the first
// choice therefore create one session, and the change to AltSpace creates the second.
TEST_F(PortalGlobalShortcutsTest, RefusalIsReportedOnceAndNotAskedAgainForTheSameHotkey)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--bind"), QStringLiteral("deny")}));
    EXPECT_EQ(start(), Status::Pending);
    ASSERT_TRUE(waitForState(State::Refused));
    // Read from the composite's report without another start, so the refusal must have reached it
    // by itself.
    EXPECT_EQ(hotkey.report().find(HotkeySourceKind::GlobalShortcutsPortal)->status, Status::Unavailable);
    EXPECT_EQ(logged(QStringLiteral("the user declined the shortcut")).size(), 1);
    // The half-made session is given back.
    EXPECT_FALSE(portal.waitForLine(QStringLiteral("SESSION_CLOSED_BY_CLIENT")).isEmpty());

    // The answer is Unavailable at once and not Pending, which shows that the portal is not being
    // asked again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(start(), Status::Unavailable);
    }
    settle();
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 1);

    // A different hotkey is a new question.
    choice = HotkeyChoice::AltSpace;
    EXPECT_EQ(start(), Status::Pending);
    // The portal still denies each binding, so the new question ends in a refusal too.
    ASSERT_TRUE(waitForState(State::Refused));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 2);
    EXPECT_EQ(events, QStringList());
}

struct MisbehaviourCase {
    const char* name;
    // Command-line options that make the substitute portal misbehave.
    QStringList arguments;
    State outcome;
    // A part of the log line that gives the reason; it has to appear exactly once.
    QString logged;
};

void PrintTo(const MisbehaviourCase& c, std::ostream* out)
{
    *out << c.name;
}

// The base fixture is already a Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class PortalGlobalShortcutsMisbehaviourTest : public PortalGlobalShortcutsTest,
                                              public ::testing::WithParamInterface<MisbehaviourCase> {};

// Runs one misbehaviour from start to outcome. The bound of 4 s leaves room above the longest
// single deadline of 2 s, and in none of these cases may an event be recorded, not even where the
// binding succeeds.
TEST_P(PortalGlobalShortcutsMisbehaviourTest, EndsWithinTheDeadlineAndSaysWhy)
{
    const MisbehaviourCase& c = GetParam();
    ASSERT_TRUE(portal.start(c.arguments));
    EXPECT_EQ(start(), Status::Pending);
    // Deadlines are 2 s for a reply and 0.4 s for a Response; nothing may wait longer.
    ASSERT_TRUE(waitForState(c.outcome, 4000)) << static_cast<int>(source.state());
    EXPECT_EQ(logged(c.logged).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(events, QStringList());
}

// The first two rows differ in what is missing: with no-reply the method call itself goes
// unanswered and D-Bus reports the error, while with silent the call returns but the Response
// never comes. A denied session ends as Refused, the other failures as Failed. The Bind rows get
// as far as a session, so their texts speak of the binding.
INSTANTIATE_TEST_SUITE_P(
    Portal, PortalGlobalShortcutsMisbehaviourTest,
    ::testing::Values(MisbehaviourCase{"CreateNeverAnswered",
                                       {QStringLiteral("--create"), QStringLiteral("no-reply")},
                                       State::Failed,
                                       QStringLiteral("unavailable: org.freedesktop.DBus.Error.NoReply")},
                      MisbehaviourCase{"CreateWithoutResponse",
                                       {QStringLiteral("--create"), QStringLiteral("silent")},
                                       State::Failed,
                                       QStringLiteral("unavailable: the portal did not answer in time")},
                      MisbehaviourCase{"CreateRefused",
                                       {QStringLiteral("--create"), QStringLiteral("deny")},
                                       State::Refused,
                                       QStringLiteral("session refused")},
                      MisbehaviourCase{"CreateGarbage",
                                       {QStringLiteral("--create"), QStringLiteral("garbage")},
                                       State::Failed,
                                       QStringLiteral("no usable session handle")},
                      MisbehaviourCase{"BindWithoutResponse",
                                       {QStringLiteral("--bind"), QStringLiteral("silent")},
                                       State::Failed,
                                       QStringLiteral("binding failed: the portal did not answer in time")},
                      MisbehaviourCase{"BindOtherError",
                                       {QStringLiteral("--bind"), QStringLiteral("other")},
                                       State::Failed,
                                       QStringLiteral("binding ended without a shortcut")},
                      // Results of the wrong type do not undo a granted binding; only the description is lost.
                      MisbehaviourCase{"BindGarbage",
                                       {QStringLiteral("--bind"), QStringLiteral("garbage")},
                                       State::Bound,
                                       QStringLiteral("bound, trigger not described")}),
    [](const ::testing::TestParamInfo<MisbehaviourCase>& param) { return std::string(param.param.name); });

// An older desktop's portal, without GlobalShortcuts: one error answer, no waiting.
TEST_F(PortalGlobalShortcutsTest, ADesktopWithoutTheInterfaceFailsAtOnce)
{
    ASSERT_TRUE(portal.start({QStringLiteral("--without-global-shortcuts")}));
    EXPECT_EQ(start(), Status::Pending);
    // The bound of 1 s lies below the reply deadline of 2 s, so a source that waited that deadline
    // out would fail here.
    ASSERT_TRUE(waitForState(State::Failed, 1000));
    EXPECT_EQ(
        logged(QStringLiteral("global shortcuts portal unavailable: org.freedesktop.DBus.Error.UnknownMethod")).size(),
        1);
}

TEST_F(PortalGlobalShortcutsTest, RebindingInTheDesktopSettingsIsLoggedAndKeepsWorking)
{
    ASSERT_TRUE(portal.start());
    start();
    ASSERT_TRUE(waitForState(State::Bound));
    ASSERT_TRUE(portal.control(QStringLiteral("ChangeTrigger"), QStringLiteral("Ctrl+Alt+D")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !logged(QStringLiteral("trigger changed to Ctrl+Alt+D")).isEmpty(); }, 2000));
    // The settings page names the key the desktop now says.
    EXPECT_EQ(source.trigger(), QStringLiteral("Ctrl+Alt+D"));
    // A malformed change must be logged and otherwise leave the binding alone; the press at the
    // end proves that it still works.
    ASSERT_TRUE(portal.control(QStringLiteral("ChangeTriggerMalformed"), QStringLiteral("oops")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logged(QStringLiteral("malformed ShortcutsChanged")).isEmpty(); }, 2000));
    EXPECT_EQ(source.state(), State::Bound);
    ASSERT_TRUE(portal.control(QStringLiteral("Activate"), QStringLiteral("dictate")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == QStringList{P}; }, 2000));
}

// The portal closes the session while the key is held and never sends Deactivated, so the release
// has to come from the source. Without it a listener would go on believing that the key is down.
TEST_F(PortalGlobalShortcutsTest, SessionClosedByTheDesktopReleasesAHeldKeyAndCanStartAgain)
{
    ASSERT_TRUE(portal.start());
    start();
    ASSERT_TRUE(waitForState(State::Bound));
    ASSERT_TRUE(portal.control(QStringLiteral("Activate"), QStringLiteral("dictate")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events == QStringList{P}; }, 2000));
    ASSERT_TRUE(portal.control(QStringLiteral("CloseSessions")));
    ASSERT_TRUE(waitForState(State::Failed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events == (QStringList{P, R}); }, 2000));
    EXPECT_EQ(logged(QStringLiteral("the desktop closed the session")).size(), 1);

    // The next start (a saved setting, say) opens a new session.
    EXPECT_EQ(start(), Status::Pending);
    ASSERT_TRUE(waitForState(State::Bound));
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("CREATE_SESSION")).size(), 2);
}

// Stops through the composite and checks both sides: the source reports Stopped, and the portal
// sees its session closed by the client.
TEST_F(PortalGlobalShortcutsTest, StopGivesTheSessionBackAndHearsNothingMore)
{
    ASSERT_TRUE(portal.start());
    start();
    ASSERT_TRUE(waitForState(State::Bound));
    hotkey.stop();
    EXPECT_EQ(source.status(), Status::Stopped);
    EXPECT_FALSE(portal.waitForLine(QStringLiteral("SESSION_CLOSED_BY_CLIENT")).isEmpty());
    // The result is not checked, as only the absence of an event counts once the session is gone.
    portal.control(QStringLiteral("Activate"), QStringLiteral("dictate"));
    settle();
    EXPECT_EQ(events, QStringList());
    EXPECT_EQ(portal.violations(), QStringList());
}

} // namespace
