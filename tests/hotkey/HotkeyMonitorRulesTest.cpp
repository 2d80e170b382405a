// The monitor's decisions, driven through recording fakes of its key sources, as the coordinator
// hears them through the composite hotkey.
#include "app/CompositeHotkeySource.h"
#include "hotkey/FakeKeySources.h"
#include "hotkey/HotkeyMonitor.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Linux evdev key codes, written out as numbers so that these tests do not need the kernel's input
// header.
constexpr int keySpace = 57;
constexpr int keyEscape = 1;
constexpr int keyRightMeta = 126;
constexpr int keyRightAlt = 100;
constexpr int keyA = 30;

// The default masks are also what the fake desktop source returns from modifierMasks(), so flags
// built from them mean the same to the monitor as to the tests.
const ModifierMasks masks;
const quint32 shift = masks.shift;
const quint32 control = masks.control;
const quint32 alt = masks.alt;
const quint32 super = masks.super;
const quint32 locks = masks.capsLock | masks.numLock;

using Status = HotkeySource::Status;

// The flags are the modifier state from before the event. A modifier's own press therefore comes
// without its flag and its release with it.
KeyEvent down(int code, quint32 flags = 0)
{
    return {code, true, false, flags};
}
// A repeat is also a key down; the third field is what sets it apart from a new press.
KeyEvent repeat(int code, quint32 flags = 0)
{
    return {code, true, true, flags};
}
KeyEvent up(int code, quint32 flags = 0)
{
    return {code, false, false, flags};
}

// Drives the monitor through the composite and collects its callbacks in order as plain words.
// Tests call create(), adjust the fakes, then call start(), since the monitor asks the fakes for
// grabs and raw events while it starts.
class HotkeyMonitorRules : public ::testing::Test {
protected:
    void create(HotkeyChoice choice)
    {
        auto global = std::make_unique<FakeGlobalKeySource>();
        auto raw = std::make_unique<FakeRawKeyboardSource>();
        // The addresses must be taken before the fakes are moved into the monitor, which owns them
        // from then on. The pointers are valid for as long as m_monitor exists.
        m_global = global.get();
        m_raw = raw.get();
        m_monitor = std::make_unique<HotkeyMonitor>(m_log, std::move(global), std::move(raw));
        m_hotkey.addKeyboard(*m_monitor);
        m_hotkey.setCallbacks({[this] { m_callbacks.append(QStringLiteral("pressed")); },
                               [this] { m_callbacks.append(QStringLiteral("released")); },
                               [this] { m_callbacks.append(QStringLiteral("cancel")); }});
        m_choice = choice;
    }

    // Through the composite, as the lifecycle starts it; true when the keyboard listens.
    bool start() { return m_hotkey.start(m_choice).isListening(HotkeySourceKind::Keyboard); }

    // Runs the queued callbacks, then returns everything collected since the test began. The list
    // is not emptied between calls, so a later expectation has to include the earlier callbacks
    // too.
    QStringList delivered()
    {
        QCoreApplication::processEvents();
        return m_callbacks;
    }

    RecordingDiagnosticLog m_log;
    FakeGlobalKeySource* m_global = nullptr;
    FakeRawKeyboardSource* m_raw = nullptr;
    std::unique_ptr<HotkeyMonitor> m_monitor;
    // Declared after the monitor: goes first, while the monitor it listens to still exists.
    CompositeHotkeySource m_hotkey;
    HotkeyChoice m_choice = HotkeyChoice::RightSuper;
    QStringList m_callbacks;
};

struct ChordCase {
    const char* name;
    HotkeyChoice choice;
    std::vector<KeyEvent> events;
    QStringList expected;
};

// Each case runs twice, once as grabbed keys and once as raw events in listen-only mode, and must
// give the same callbacks both ways.
class ChordRules : public HotkeyMonitorRules, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(ChordRules, GrabbedKeysGiveExactlyTheseCallbacks)
{
    create(GetParam().choice);
    ASSERT_TRUE(start());
    for (const KeyEvent& event : GetParam().events) {
        m_global->grabbed(event);
    }
    EXPECT_EQ(delivered(), GetParam().expected);
}

TEST_P(ChordRules, ListenOnlyRawEventsGiveTheSameCallbacks)
{
    create(GetParam().choice);
    // Must be set before start(), which is when the monitor asks for the grab. With the grab
    // refused, start() still succeeds because raw events are available.
    m_global->grantGrabs = false;
    ASSERT_TRUE(start());
    for (const KeyEvent& event : GetParam().events) {
        m_global->raw(event);
    }
    EXPECT_EQ(delivered(), GetParam().expected);
}

const QStringList pressedReleased{QStringLiteral("pressed"), QStringLiteral("released")};

// Modifiers must match exactly for a press, apart from the lock keys: Alt+Shift+Space is not
// Alt+Space, while Alt+Space with Caps Lock and Num Lock on is. The release is looser. In
// AltReleasedBeforeSpace the space key comes up with flags 0 and still ends the press, otherwise
// the hotkey would stay held. Repeats neither start a press nor add to one, and a second down
// without an up between is silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChordRules,
    ::testing::Values(
        ChordCase{"AltSpaceWithRepeats",
                  HotkeyChoice::AltSpace,
                  {down(keySpace, alt), repeat(keySpace, alt), repeat(keySpace, alt), up(keySpace, alt)},
                  pressedReleased},
        ChordCase{"AltReleasedBeforeSpace",
                  HotkeyChoice::AltSpace,
                  {down(keySpace, alt), repeat(keySpace, alt), up(keySpace, 0)},
                  pressedReleased},
        ChordCase{"ShiftAltSpaceIsNotTheHotkey",
                  HotkeyChoice::AltSpace,
                  {down(keySpace, alt | shift), up(keySpace, alt | shift)},
                  {}},
        ChordCase{"LockKeysAreIgnored",
                  HotkeyChoice::AltSpace,
                  {down(keySpace, alt | locks), up(keySpace, alt | locks)},
                  pressedReleased},
        ChordCase{"SecondPressWhileDownIsSilent",
                  HotkeyChoice::AltSpace,
                  {down(keySpace, alt), down(keySpace, alt), up(keySpace, alt)},
                  pressedReleased},
        ChordCase{"ReleaseWithoutPressIsNothing", HotkeyChoice::AltSpace, {up(keySpace, alt)}, {}},
        ChordCase{"RepeatAloneNeverPresses", HotkeyChoice::AltSpace, {repeat(keySpace, alt)}, {}},
        ChordCase{"OtherKeysAreIgnored", HotkeyChoice::AltSpace, {down(keyA, alt), up(keyA, alt)}, {}},
        ChordCase{"ControlSpace",
                  HotkeyChoice::ControlSpace,
                  {down(keySpace, control), up(keySpace, control)},
                  pressedReleased},
        ChordCase{"ControlSpaceRejectsAlt", HotkeyChoice::ControlSpace, {down(keySpace, alt), up(keySpace, alt)}, {}},
        ChordCase{"SuperShiftSpace",
                  HotkeyChoice::SuperShiftSpace,
                  {down(keySpace, super | shift), up(keySpace, super | shift)},
                  pressedReleased},
        ChordCase{"SuperShiftSpaceNeedsShift",
                  HotkeyChoice::SuperShiftSpace,
                  {down(keySpace, super), up(keySpace, super)},
                  {}},
        ChordCase{"SuperShiftSpaceRejectsControl",
                  HotkeyChoice::SuperShiftSpace,
                  {down(keySpace, super | shift | control), up(keySpace, super | shift | control)},
                  {}}),
    [](const ::testing::TestParamInfo<ChordCase>& testCase) { return std::string(testCase.param.name); });

// The held state changes at once, inside the source's call, but the callback waits for the event
// loop. Code that reacts to a callback therefore does not run in the middle of the source's own
// event handling.
TEST_F(HotkeyMonitorRules, CallbacksAreQueuedNotCalledFromInsideTheSource)
{
    create(HotkeyChoice::ControlSpace);
    ASSERT_TRUE(start());
    m_global->grabbed(down(keySpace, control));
    EXPECT_TRUE(m_callbacks.isEmpty());
    EXPECT_TRUE(m_hotkey.held());
    EXPECT_EQ(delivered(), QStringList{QStringLiteral("pressed")});
}

struct SingleModifierCase {
    const char* name;
    HotkeyChoice choice;
    int keyCode;
};

class SingleModifierRules : public HotkeyMonitorRules, public ::testing::WithParamInterface<SingleModifierCase> {};

// One press reaches the monitor by the grab, the raw events and the raw keyboard. The first report
// counts and the others are absorbed, whichever source it is: here the grab is first with the
// press and the raw keyboard first with the release. The super flag is passed for Right Alt as
// well, so the result must not hinge on the flags matching the key.
TEST_P(SingleModifierRules, EverySourceReportingTheSameChangeGivesOneCallback)
{
    create(GetParam().choice);
    ASSERT_TRUE(start());
    EXPECT_EQ(m_raw->openedKeyCode, GetParam().keyCode);
    const int code = GetParam().keyCode;
    m_global->grabbed(down(code, 0));
    m_global->raw(down(code, 0));
    m_raw->report(true);
    m_global->grabbed(repeat(code, super));
    EXPECT_EQ(delivered(), QStringList{QStringLiteral("pressed")});
    m_raw->report(false);
    m_global->grabbed(up(code, super));
    m_global->raw(up(code, super));
    EXPECT_EQ(delivered(), pressedReleased);
}

// Every report is logged although the callbacks are merged, so the log shows which sources saw the
// key. In listen-only mode one raw event gives both a tap line and a fallback line. Flags are
// logged in decimal: 0x10 appears as 16 and 0x50 as 80. The system log writes isDown as 1 where
// the diagnostic log writes true.
TEST_P(SingleModifierRules, ListenOnlyLogsEachSourceAndStillReportsOnce)
{
    create(GetParam().choice);
    m_global->grantGrabs = false;
    ASSERT_TRUE(start());
    const int code = GetParam().keyCode;
    const QString raw = HotkeyChoices::rawValue(GetParam().choice);
    m_global->raw(down(code, 0x10));
    m_raw->report(true);
    m_global->raw(up(code, 0x50));
    m_raw->report(false);
    EXPECT_EQ(delivered(), pressedReleased);
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("tap flagsChanged")),
              (QStringList{QStringLiteral("tap flagsChanged keyCode=%1 flags=16 isDown=true").arg(code),
                           QStringLiteral("tap flagsChanged keyCode=%1 flags=80 isDown=false").arg(code)}));
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("fallback flagsChanged")),
              (QStringList{QStringLiteral("fallback flagsChanged keyCode=%1 flags=16").arg(code),
                           QStringLiteral("fallback flagsChanged keyCode=%1 flags=80").arg(code)}));
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("raw HID ") + raw),
              (QStringList{QStringLiteral("raw HID %1 isDown=true").arg(raw),
                           QStringLiteral("raw HID %1 isDown=false").arg(raw)}));
    EXPECT_TRUE(m_log.systemLines().contains(
        QStringLiteral("Voxmere hotkey tap: flagsChanged keyCode=%1 flags=16 isDown=1").arg(code)));
    EXPECT_TRUE(m_log.systemLines().contains(
        QStringLiteral("Voxmere hotkey fallback: flagsChanged keyCode=%1 flags=80").arg(code)));
}

// A start that reports failure still leaves the raw keyboard open for a single-modifier choice, so
// press and release get through. Callers must not take the negative answer to mean that no
// callback can come.
TEST_P(SingleModifierRules, RawKeyboardAloneStillWorksWithoutADisplay)
{
    create(GetParam().choice);
    m_global->displayPresent = false;
    EXPECT_FALSE(start()); // nothing to install on a core application without a display
    m_raw->report(true);
    m_raw->report(false);
    EXPECT_EQ(delivered(), pressedReleased);
}

INSTANTIATE_TEST_SUITE_P(Choices, SingleModifierRules,
                         ::testing::Values(SingleModifierCase{"RightSuper", HotkeyChoice::RightSuper, keyRightMeta},
                                           SingleModifierCase{"RightAlt", HotkeyChoice::RightAlt, keyRightAlt}),
                         [](const ::testing::TestParamInfo<SingleModifierCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// One physical tap of the single-modifier key as the sources may deliver it. Steps: G = the X
// grab, R = XInput2 raw events, E = the evdev devices; + down, - up, * a repeat; "|" lets the event
// loop run. Without "|" the GUI thread is stalled and every event queues before any callback runs.
struct TapOrderCase {
    const char* name;
    bool grabbed; // else listen-only: raw events are the primary path
    const char* steps;
    QStringList expected;
};

// Checks that several sources reporting the same physical tap, in different orders, do not add up
// to several taps.
class TapOrders : public HotkeyMonitorRules, public ::testing::WithParamInterface<TapOrderCase> {};

TEST_P(TapOrders, GiveExactlyTheExpectedCallbacks)
{
    create(HotkeyChoice::RightAlt);
    m_global->grantGrabs = GetParam().grabbed;
    ASSERT_TRUE(start());
    // Steps are separated by single spaces; a doubled space would give an empty step, which the
    // size check below rejects.
    for (const QString& step : QString::fromLatin1(GetParam().steps).split(QLatin1Char(' '))) {
        if (step == QLatin1String("|")) {
            QCoreApplication::processEvents();
            continue;
        }
        ASSERT_EQ(step.size(), 2) << step.toStdString();
        // Anything but a minus counts as down, so "*" is a down too. For E it is then an ordinary
        // second down, because the raw keyboard's callback carries no repeat mark.
        const bool isDown = step.at(1) != QLatin1Char('-');
        // Alt is set on the release and not on the press, because the flags show the state before
        // the key's own change.
        const KeyEvent event{keyRightAlt, isDown, step.at(1) == QLatin1Char('*'), isDown ? 0U : alt};
        switch (step.at(0).toLatin1()) {
        case 'G':
            m_global->grabbed(event);
            break;
        case 'R':
            m_global->raw(event);
            break;
        case 'E':
            m_raw->report(isDown);
            break;
        default:
            // Ends the test at a mistyped step, which would otherwise be skipped and could let a
            // case pass by accident.
            FAIL() << "unknown source in " << step.toStdString();
        }
    }
    EXPECT_EQ(delivered(), GetParam().expected);
    // Even where the callbacks are right, a source that lags behind must not leave the key marked
    // as held.
    EXPECT_FALSE(m_hotkey.held());
}

const QStringList twoTaps{QStringLiteral("pressed"), QStringLiteral("released"), QStringLiteral("pressed"),
                          QStringLiteral("released")};

// The expectations amount to pairing taps by their order within each source: the first tap of one
// source is the first tap of the other, however late it arrives. "G+ G- E+ E-" is thus one tap,
// while "E+ E- | E+ E-" is two, since one source does not report the same tap twice. In
// TwoTapsGrabAhead the grab delivers both taps before the devices deliver any, and the four late
// events add nothing. A doubled down without an up between, as in DuplicatesAndRepeats, is still
// the same press.
INSTANTIATE_TEST_SUITE_P(
    OneTap, TapOrders,
    ::testing::Values(TapOrderCase{"AllDownsThenAllUpsStalled", true, "G+ R+ E+ G- R- E-", pressedReleased},
                      TapOrderCase{"GrabTapThenDevicesTapStalled", true, "G+ G- E+ E-", pressedReleased},
                      TapOrderCase{"GrabTapThenDevicesTapLive", true, "G+ | G- | E+ | E- |", pressedReleased},
                      TapOrderCase{"DevicesTapThenGrabTapLive", true, "E+ | E- | G+ | G- |", pressedReleased},
                      TapOrderCase{"DevicesFirstUpsCrossed", true, "E+ G+ E- G-", pressedReleased},
                      TapOrderCase{"ReleasedByTheLaterSource", true, "G+ | E+ E- | G-", pressedReleased},
                      TapOrderCase{"GrabLateForBothEdges", true, "E+ | G+ G- | E-", pressedReleased},
                      TapOrderCase{"DuplicatesAndRepeats", true, "G+ G* G+ E+ E+ | G- G- E- E-", pressedReleased},
                      TapOrderCase{"ReleaseNeverPressed", true, "G- E- R-", {}},
                      TapOrderCase{"ListenOnlyInterleaved", false, "R+ E+ R- E-", pressedReleased},
                      TapOrderCase{"ListenOnlyRawTapThenDevicesTap", false, "R+ R- E+ E-", pressedReleased},
                      TapOrderCase{"ListenOnlyDevicesLiveRawLate", false, "E+ | E- | R+ R* R- |", pressedReleased},
                      // Two real taps stay two, however far one source runs ahead of the other.
                      TapOrderCase{"TwoTapsGrabAhead", true, "G+ G- G+ G- E+ E- E+ E-", twoTaps},
                      TapOrderCase{"TwoTapsAlternating", true, "G+ G- E+ E- | G+ G- E+ E-", twoTaps},
                      TapOrderCase{"TwoTapsSeenOnlyByTheDevices", true, "E+ E- | E+ E-", twoTaps}),
    [](const ::testing::TestParamInfo<TapOrderCase>& testCase) { return std::string(testCase.param.name); });

// After clearPressed() the releases still to come from both sources belong to a press that no
// longer counts, so they give no callback. The next down is a new press. The first "pressed" was
// already queued when the press was cleared and is still delivered, which is why the list holds
// two presses and no release.
TEST_F(HotkeyMonitorRules, ClearedPressStartsAfresh)
{
    create(HotkeyChoice::RightAlt);
    ASSERT_TRUE(start());
    m_global->grabbed(down(keyRightAlt));
    m_raw->report(true);
    m_hotkey.clearPressed();
    EXPECT_FALSE(m_hotkey.held());
    m_global->grabbed(up(keyRightAlt, alt));
    m_raw->report(false);
    m_global->grabbed(down(keyRightAlt));
    EXPECT_TRUE(m_hotkey.held());
    EXPECT_EQ(delivered(), (QStringList{QStringLiteral("pressed"), QStringLiteral("pressed")}));
}

TEST_F(HotkeyMonitorRules, EscapeIsGrabbedAndReportedOnlyWhileCancellingIsEnabled)
{
    create(HotkeyChoice::RightAlt);
    ASSERT_TRUE(start());
    // Drops the calls made during start, so that the list compared below holds the Escape grab
    // alone.
    m_global->calls.clear();

    // Raw events show every key, so Escape is visible here even without a grab; it must be ignored
    // until cancelling is enabled.
    m_global->raw(down(keyEscape));
    m_global->raw(up(keyEscape));
    EXPECT_TRUE(delivered().isEmpty());

    m_hotkey.setCancelEnabled(true);
    EXPECT_EQ(m_global->calls, QStringList{QStringLiteral("grab Escape")});
    // Four events describe one keypress and give one cancel: the grabbed down counts, while its
    // raw copy, the repeat and the release do not.
    m_global->grabbed(down(keyEscape));
    m_global->raw(down(keyEscape)); // the raw copy of a grabbed key is not counted again
    m_global->grabbed(repeat(keyEscape));
    m_global->grabbed(up(keyEscape));
    EXPECT_EQ(delivered(), QStringList{QStringLiteral("cancel")});
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("tap Escape")),
              QStringList{QStringLiteral("tap Escape pressed; cancelling recording")});

    m_hotkey.setCancelEnabled(false);
    EXPECT_EQ(m_global->calls.last(), QStringLiteral("ungrab Escape"));
    m_global->raw(down(keyEscape));
    // The list still holds the one cancel from before; the new Escape has added nothing.
    EXPECT_EQ(delivered(), QStringList{QStringLiteral("cancel")});
}

// When the Escape grab is refused, the raw events take its place, and the log line starts with
// "fallback" instead of "tap". The repeat must not cancel a second time.
TEST_F(HotkeyMonitorRules, EscapeHeldByAnotherClientIsSeenThroughRawEvents)
{
    create(HotkeyChoice::AltSpace);
    m_global->grantEscape = false;
    ASSERT_TRUE(start());
    m_hotkey.setCancelEnabled(true);
    m_global->raw(down(keyEscape));
    m_global->raw(repeat(keyEscape));
    m_global->raw(up(keyEscape));
    EXPECT_EQ(delivered(), QStringList{QStringLiteral("cancel")});
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("fallback Escape")),
              QStringList{QStringLiteral("fallback Escape pressed; cancelling recording")});
}

// Without grabs the raw events are the sole source of Escape. Down, up, down is two separate
// presses, so two cancels are right; four would mean that each press had been counted on both the
// tap and the fallback path.
TEST_F(HotkeyMonitorRules, ListenOnlyEscapeSeenByBothPathsCancelsOnce)
{
    create(HotkeyChoice::AltSpace);
    m_global->grantGrabs = false;
    ASSERT_TRUE(start());
    m_hotkey.setCancelEnabled(true);
    EXPECT_FALSE(m_global->calls.contains(QStringLiteral("grab Escape"))); // listening only swallows nothing
    m_global->raw(down(keyEscape));
    m_global->raw(up(keyEscape));
    m_global->raw(down(keyEscape));
    EXPECT_EQ(delivered(), (QStringList{QStringLiteral("cancel"), QStringLiteral("cancel")}));
}

// One row describes what the fakes allow and what the monitor must then answer and log. An
// expectedResult of true stands for Listening, false for Unavailable.
struct StartCase {
    const char* name;
    HotkeyChoice choice;
    bool display;
    bool grabs;
    bool raw;
    int rawKeyboardStatus;
    bool expectedResult;
    QStringList expectedLines;
    QStringList expectedSystemLines;
};

class StartLogging : public HotkeyMonitorRules, public ::testing::WithParamInterface<StartCase> {};

// Starts the monitor directly, not through the composite, to see its own status. Both logs are
// compared as a whole, so an extra, missing or reordered line fails the test.
TEST_P(StartLogging, AnswersAndLogsWhatCouldBeInstalled)
{
    const StartCase& c = GetParam();
    create(c.choice);
    m_global->displayPresent = c.display;
    m_global->grantGrabs = c.grabs;
    m_global->rawAvailable = c.raw;
    m_raw->status = c.rawKeyboardStatus;
    EXPECT_EQ(m_monitor->start(c.choice), c.expectedResult ? Status::Listening : Status::Unavailable);
    EXPECT_EQ(m_monitor->status(), c.expectedResult ? Status::Listening : Status::Unavailable);
    EXPECT_EQ(m_log.lines(), c.expectedLines);
    EXPECT_EQ(m_log.systemLines(), c.expectedSystemLines);
    // Hotkey events are kept from other applications only when the grab itself worked, which takes
    // both a display and a granted grab.
    EXPECT_EQ(m_monitor->suppressesHotkeyEvents(), c.display && c.grabs);
}

// Two rules show across the rows. The line with the raw keyboard's open result appears for the
// single-modifier choices and not for the chords. And that result does not decide the answer:
// DevicesUnreadable fails with -13 but listens through its grab, while NoDisplay opens with 0 and
// is still Unavailable. The wording of the lines is compared literally, so changing a log text
// means changing it here too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartLogging,
    ::testing::Values(
        StartCase{"Grabbed",
                  HotkeyChoice::AltSpace,
                  true,
                  true,
                  true,
                  0,
                  true,
                  {QStringLiteral(
                      "listening choice=optionSpace keyCode=57 inputMonitoring=true suppressesHotkeyEvents=true")},
                  {QStringLiteral("Voxmere hotkey: listening choice=optionSpace keyCode=57 inputMonitoring=1")}},
        StartCase{
            "GrabRefusedListensOnly",
            HotkeyChoice::SuperShiftSpace,
            true,
            false,
            true,
            0,
            true,
            {QStringLiteral(
                "listening choice=commandShiftSpace keyCode=57 inputMonitoring=true suppressesHotkeyEvents=false")},
            {QStringLiteral("Voxmere hotkey: listening choice=commandShiftSpace keyCode=57 inputMonitoring=1")}},
        StartCase{"DevicesUnreadable",
                  HotkeyChoice::RightSuper,
                  true,
                  true,
                  false,
                  -13,
                  true,
                  {QStringLiteral("raw HID monitor open result=-13"),
                   QStringLiteral(
                       "listening choice=rightCommand keyCode=126 inputMonitoring=false suppressesHotkeyEvents=true")},
                  {QStringLiteral("Voxmere hotkey: listening choice=rightCommand keyCode=126 inputMonitoring=0")}},
        StartCase{"NothingToListenTo",
                  HotkeyChoice::ControlSpace,
                  true,
                  false,
                  false,
                  0,
                  false,
                  {QStringLiteral("CGEventTap unavailable; fallback installed")},
                  {QStringLiteral("Voxmere hotkey: CGEventTap unavailable, using NSEvent fallback")}},
        StartCase{"NoDisplay",
                  HotkeyChoice::RightAlt,
                  false,
                  true,
                  true,
                  0,
                  false,
                  {QStringLiteral("raw HID monitor open result=0"),
                   QStringLiteral("CGEventTap unavailable; fallback installed")},
                  {QStringLiteral("Voxmere hotkey: CGEventTap unavailable, using NSEvent fallback")}}),
    [](const ::testing::TestParamInfo<StartCase>& testCase) { return std::string(testCase.param.name); });

// Stops in the least tidy state, with the key held and Escape being watched, to show that none of
// it survives. A held flag left behind would make the next start begin with a pressed key.
TEST_F(HotkeyMonitorRules, StopReleasesEverythingAndClearsTheState)
{
    create(HotkeyChoice::RightSuper);
    ASSERT_TRUE(start());
    EXPECT_EQ(m_monitor->reach(), (KeyboardHotkeySource::Reach{true, true}));
    m_hotkey.setCancelEnabled(true);
    m_global->grabbed(down(keyRightMeta));
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_hotkey.held());
    // Counted relative to this point, so the test does not depend on whether starting also closes
    // the raw keyboard.
    const int closesBefore = m_raw->closes;

    m_hotkey.stop();
    EXPECT_EQ(m_global->calls.last(), QStringLiteral("close"));
    EXPECT_EQ(m_raw->closes, closesBefore + 1);
    EXPECT_FALSE(m_hotkey.held());
    EXPECT_FALSE(m_monitor->escapeWatched());
    EXPECT_FALSE(m_monitor->suppressesHotkeyEvents());
    EXPECT_EQ(m_monitor->status(), Status::Stopped);
    // A default Reach means that neither of the two parts that were true after the start is left.
    EXPECT_EQ(m_monitor->reach(), KeyboardHotkeySource::Reach{});
}

// Starts again with another choice and without a stop() between. The old key must mean nothing
// afterwards on either source, so of the three downs only Control+Space gives a callback.
TEST_F(HotkeyMonitorRules, RestartUsesTheNewChoice)
{
    create(HotkeyChoice::RightSuper);
    ASSERT_TRUE(start());
    m_choice = HotkeyChoice::ControlSpace;
    ASSERT_TRUE(start());
    EXPECT_TRUE(m_global->calls.contains(QStringLiteral("grab controlSpace")));
    m_global->grabbed(down(keyRightMeta));
    m_raw->report(true); // the raw keyboard belongs to single-modifier choices only
    m_global->grabbed(down(keySpace, control));
    EXPECT_EQ(delivered(), QStringList{QStringLiteral("pressed")});
}

} // namespace
