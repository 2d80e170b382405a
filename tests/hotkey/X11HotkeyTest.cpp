// The monitor on a real X server: keys typed by a separate XTest client, a real focused window. The
// callbacks are heard through the composite hotkey, as the coordinator hears them.
#include "app/CompositeHotkeySource.h"
#include "hotkey/FakeKeySources.h"
#include "hotkey/HotkeyMonitor.h"
#include "hotkey/KeyRecorderWindow.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeys.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// These are evdev codes. X key codes are 8 higher, and KeyRecorderWindow takes the 8 off again (A
// arrives as 38 and is recorded as 30), so one set of constants serves for typing and for
// checking.
constexpr int keyEscape = 1;
constexpr int keyA = 30;
constexpr int keyLeftCtrl = 29;
constexpr int keyLeftShift = 42;
constexpr int keyLeftAlt = 56;
constexpr int keyLeftMeta = 125;
constexpr int keySpace = 57;

// One hotkey choice and the keys that produce it. A choice made of a single key has no modifiers.
struct ChoiceKeys {
    const char* name;
    HotkeyChoice choice;
    std::vector<int> modifiers; // held around the key, pressed in this order
    int key;
};

// Runs each test once per hotkey choice, with a real monitor behind the composite hotkey. The
// callbacks go into one list as words, so a test can check their order and number together.
class X11Hotkey : public ::testing::TestWithParam<ChoiceKeys> {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        ASSERT_TRUE(m_keyboard.isOpen());
        m_monitor = std::make_unique<HotkeyMonitor>(m_log);
        m_hotkey.addKeyboard(*m_monitor);
        m_hotkey.setCallbacks({[this] { m_callbacks.append(QStringLiteral("pressed")); },
                               [this] { m_callbacks.append(QStringLiteral("released")); },
                               [this] { m_callbacks.append(QStringLiteral("cancel")); }});
    }

    bool start() { return m_hotkey.start(GetParam().choice).isListening(HotkeySourceKind::Keyboard); }

    void TearDown() override
    {
        // googletest calls TearDown even when SetUp stopped at an assertion, and then there may be
        // no monitor yet.
        if (m_monitor) {
            m_monitor->stop();
        }
    }

    // The hotkey down, the key pressed again while held (what a repeat looks like to the server),
    // then up in the same order.
    void typeHotkey(bool withRepeat)
    {
        for (int modifier : GetParam().modifiers) {
            m_keyboard.press(modifier);
        }
        m_keyboard.press(GetParam().key);
        if (withRepeat) {
            // Two more presses with no release between them; the monitor still has to report a
            // single press.
            m_keyboard.press(GetParam().key);
            m_keyboard.press(GetParam().key);
        }
        m_keyboard.release(GetParam().key);
        // The modifiers go up last to first, after the key. Super+Shift+Space is released as
        // Space, Shift, Super.
        for (auto it = GetParam().modifiers.rbegin(); it != GetParam().modifiers.rend(); ++it) {
            m_keyboard.release(*it);
        }
    }

    // Returns once at least this many callbacks are in, or false after five seconds. A surplus
    // passes, so the tests compare the whole list afterwards.
    bool waitForCallbacks(qsizetype count)
    {
        return QTest::qWaitFor([&] { return m_callbacks.size() >= count; }, 5000);
    }

    XTestKeys m_keyboard;
    // Declared before the monitor that is given it, so it is destroyed later.
    RecordingDiagnosticLog m_log;
    std::unique_ptr<HotkeyMonitor> m_monitor;
    // Declared after the monitor: goes first, while the monitor it listens to still exists.
    CompositeHotkeySource m_hotkey;
    QStringList m_callbacks;
};

// What one full use of the hotkey adds to the list; tests with two rounds expect it twice.
const QStringList pressedReleased{QStringLiteral("pressed"), QStringLiteral("released")};

TEST_P(X11Hotkey, PressRepeatAndReleaseGiveExactlyOnePressedAndOneReleased)
{
    ASSERT_TRUE(start());
    // True when the monitor holds the grab, so the hotkey is kept from other windows; the fallback
    // test below expects false.
    EXPECT_TRUE(m_monitor->suppressesHotkeyEvents());
    typeHotkey(true);
    // A second round proves nothing else was queued by the first.
    ASSERT_TRUE(waitForCallbacks(2));
    // Had the repeats queued an extra callback, it would land between the two pairs and break the
    // comparison of all four.
    typeHotkey(false);
    ASSERT_TRUE(waitForCallbacks(4));
    EXPECT_EQ(m_callbacks, pressedReleased + pressedReleased);
    const QString choice = HotkeyChoices::rawValue(GetParam().choice);
    // The whole list is compared, so a second "listening" line would fail as well.
    EXPECT_EQ(
        m_log.linesStartingWith(QStringLiteral("listening")),
        QStringList{QStringLiteral("listening choice=%1 keyCode=%2 inputMonitoring=true suppressesHotkeyEvents=true")
                        .arg(choice)
                        .arg(HotkeyChoices::keyCode(GetParam().choice))});
}

TEST_P(X11Hotkey, GrabbedKeysNeverReachTheFocusedWindowWhileOtherKeysDo)
{
    KeyRecorderWindow target;
    // The window needs the focus before anything is typed, or the keys would go to some other
    // window and prove nothing.
    ASSERT_TRUE(target.showFocused());
    ASSERT_TRUE(start());
    typeHotkey(true);
    // A is a marker typed after the hotkey. Keys reach the window in order, so by the time A's
    // release is in, a hotkey event that had slipped through would have been recorded too.
    m_keyboard.tap(keyA);
    ASSERT_TRUE(target.waitForRelease(keyA));
    ASSERT_TRUE(waitForCallbacks(2));
    // Only the main key is checked. A chord's modifiers are left out, since they may reach the
    // window.
    EXPECT_FALSE(target.received(GetParam().key, true));
    EXPECT_FALSE(target.received(GetParam().key, false));
    EXPECT_EQ(m_callbacks, pressedReleased);

    // Once stopped, the key belongs to the focused window again.
    m_hotkey.stop();
    // The key is typed without its modifiers, so plain Space stands in for the chords. Its release
    // count was zero just above, so the wait can only be met by this tap.
    m_keyboard.tap(GetParam().key);
    EXPECT_TRUE(target.waitForRelease(GetParam().key));
}

TEST_P(X11Hotkey, EscapeIsSwallowedAndReportedOnlyWhileCancellingIsEnabled)
{
    KeyRecorderWindow target;
    ASSERT_TRUE(target.showFocused());
    ASSERT_TRUE(start());

    // Cancelling is still off, so this Escape belongs to the window. It is the one press counted
    // further down.
    m_keyboard.tap(keyEscape);
    ASSERT_TRUE(target.waitForRelease(keyEscape));

    m_hotkey.setCancelEnabled(true);
    m_keyboard.tap(keyEscape);
    ASSERT_TRUE(waitForCallbacks(1));
    // The marker again: with A's release in, an Escape that was not swallowed would have been
    // counted before it.
    m_keyboard.tap(keyA);
    ASSERT_TRUE(target.waitForRelease(keyA));
    EXPECT_EQ(target.count(keyEscape, true), 1);
    EXPECT_EQ(m_callbacks, QStringList{QStringLiteral("cancel")});

    m_hotkey.setCancelEnabled(false);
    m_keyboard.tap(keyEscape);
    // Two releases in total: one from before cancelling was enabled and one from now. The
    // swallowed tap in between adds none.
    ASSERT_TRUE(target.waitForRelease(keyEscape, 2));
    typeHotkey(false);
    // One cancel and one pressed/released pair make three. The last Escape, typed with cancelling
    // off, must not add a fourth.
    ASSERT_TRUE(waitForCallbacks(3));
    EXPECT_EQ(m_callbacks, QStringList{QStringLiteral("cancel")} + pressedReleased);
    // Escape was tapped three times but logged once, for the tap that cancelled.
    EXPECT_EQ(m_log.linesStartingWith(QStringLiteral("tap Escape")),
              QStringList{QStringLiteral("tap Escape pressed; cancelling recording")});
}

TEST_P(X11Hotkey, FallsBackToListeningWhenAnotherClientHoldsTheHotkey)
{
    XTestKeys other;
    ASSERT_TRUE(other.isOpen());
    // The other client has to take the key before the monitor starts, so that the monitor's own
    // grab is refused.
    other.grabKey(GetParam().key);

    // A refused grab is no failure: the keyboard still counts as listening, only without keeping
    // the key from others.
    ASSERT_TRUE(start());
    EXPECT_FALSE(m_monitor->suppressesHotkeyEvents());
    const QString choice = HotkeyChoices::rawValue(GetParam().choice);
    EXPECT_EQ(
        m_log.linesStartingWith(QStringLiteral("listening")),
        QStringList{QStringLiteral("listening choice=%1 keyCode=%2 inputMonitoring=true suppressesHotkeyEvents=false")
                        .arg(choice)
                        .arg(HotkeyChoices::keyCode(GetParam().choice))});
    // The same two rounds as with a grab. Listening alone must also fold repeats into one press.
    typeHotkey(true);
    ASSERT_TRUE(waitForCallbacks(2));
    typeHotkey(false);
    ASSERT_TRUE(waitForCallbacks(4));
    EXPECT_EQ(m_callbacks, pressedReleased + pressedReleased);

    // The other client keeps its grab: stopping the monitor must not have taken it away.
    m_monitor->stop();
    other.ungrabKey(GetParam().key);
}

TEST_P(X11Hotkey, AnotherClientsKeyboardGrabDuringAHoldDoesNotLeaveItHeld)
{
    // A screen locker or a game takes the whole keyboard while the hotkey is held, and the key is
    // let go before it gives the keyboard back. Both with our grab and listening only.
    const int key = GetParam().key;
    // The fixture's monitor is used for both rounds, so each one starts it anew and stops it at
    // the end.
    for (const bool listenOnly : {false, true}) {
        SCOPED_TRACE(listenOnly ? "listening only" : "grabbed");
        XTestKeys other;
        XTestKeys locker;
        ASSERT_TRUE(other.isOpen() && locker.isOpen());
        // Holding the key from another client is what pushes the monitor into listening only.
        if (listenOnly) {
            other.grabKey(key);
        }
        // The counts below start from zero in each round, so the callbacks of the first must go.
        m_callbacks.clear();
        ASSERT_TRUE(start());
        // Makes sure the round really tests the mode it is meant for.
        ASSERT_EQ(m_monitor->suppressesHotkeyEvents(), !listenOnly);

        for (int modifier : GetParam().modifiers) {
            m_keyboard.press(modifier);
        }
        m_keyboard.press(key);
        // The press must have been reported before the keyboard is taken away, or there would be
        // no hold to end.
        ASSERT_TRUE(waitForCallbacks(1));
        // The status is kept only for the failure message, to tell a refused grab from a lost
        // release.
        const int grab = locker.grabKeyboard();
        m_keyboard.release(key);
        for (auto it = GetParam().modifiers.rbegin(); it != GetParam().modifiers.rend(); ++it) {
            m_keyboard.release(*it);
        }
        locker.ungrabKeyboard();
        // Callback two is the release of the interrupted hold. It is waited for only after the
        // keyboard has been given back.
        EXPECT_TRUE(waitForCallbacks(2)) << "grab status " << grab;
        // And the next press is a press, not taken for a repeat of a key still thought down.
        typeHotkey(false);
        EXPECT_TRUE(waitForCallbacks(4));
        // One pair from the interrupted hold and one from the use after it. A key still thought
        // down would swallow the second press.
        EXPECT_EQ(m_callbacks, pressedReleased + pressedReleased);
        // Stopped before the other client lets go of the key, and ready for the next round's start
        // in the other mode.
        m_monitor->stop();
        if (listenOnly) {
            other.ungrabKey(key);
        }
    }
}

// 126 and 100 are the evdev codes of right Meta and right Alt. These two choices are single keys;
// the other three are Space with modifiers.
INSTANTIATE_TEST_SUITE_P(
    Choices, X11Hotkey,
    ::testing::Values(ChoiceKeys{"RightSuper", HotkeyChoice::RightSuper, {}, 126},
                      ChoiceKeys{"RightAlt", HotkeyChoice::RightAlt, {}, 100},
                      ChoiceKeys{"AltSpace", HotkeyChoice::AltSpace, {keyLeftAlt}, keySpace},
                      ChoiceKeys{"ControlSpace", HotkeyChoice::ControlSpace, {keyLeftCtrl}, keySpace},
                      ChoiceKeys{
                          "SuperShiftSpace", HotkeyChoice::SuperShiftSpace, {keyLeftMeta, keyLeftShift}, keySpace}),
    [](const ::testing::TestParamInfo<ChoiceKeys>& testCase) { return std::string(testCase.param.name); });

TEST(X11Chords, ModifierReleasedBeforeSpaceStillReleasesAndOtherChordsPassThrough)
{
    VOXMERE_REQUIRE_DESKTOP();
    RecordingDiagnosticLog log;
    HotkeyMonitor monitor(log);
    CompositeHotkeySource hotkey;
    hotkey.addKeyboard(monitor);
    QStringList callbacks;
    hotkey.setCallbacks({[&] { callbacks.append(QStringLiteral("pressed")); },
                         [&] { callbacks.append(QStringLiteral("released")); },
                         {}});
    KeyRecorderWindow target;
    ASSERT_TRUE(target.showFocused());
    ASSERT_TRUE(hotkey.start(HotkeyChoice::AltSpace).isListening(HotkeySourceKind::Keyboard));

    XTestKeys keyboard;
    // Shift+Alt+Space is not the hotkey: the window gets the Space.
    keyboard.press(keyLeftShift);
    keyboard.press(keyLeftAlt);
    keyboard.tap(keySpace);
    keyboard.release(keyLeftAlt);
    keyboard.release(keyLeftShift);
    // This wait finishes the foreign chord before the real one starts, and its Space is the one
    // press counted at the end.
    ASSERT_TRUE(target.waitForRelease(keySpace));

    keyboard.press(keyLeftAlt);
    keyboard.press(keySpace);
    // Alt goes up first, so by the time Space is released the keys no longer form the chord. The
    // release must be reported all the same.
    keyboard.release(keyLeftAlt);
    keyboard.release(keySpace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return callbacks.size() >= 2; }, 5000));
    // A marks the end: once it is in, a Space from the second chord would have been counted.
    keyboard.tap(keyA);
    ASSERT_TRUE(target.waitForRelease(keyA));
    // A single pair, so Shift+Alt+Space caused no callback.
    EXPECT_EQ(callbacks, pressedReleased);
    EXPECT_EQ(target.count(keySpace, true), 1);
    monitor.stop();
}

TEST(OwnWindowFilter, EscapeToOurOwnWindowIsTakenOnlyWhileCancellingIsEnabled)
{
    VOXMERE_REQUIRE_DESKTOP();
    auto global = std::make_unique<FakeGlobalKeySource>();
    global->displayPresent = false;
    RecordingDiagnosticLog log;
    // The fake raw source opens with status 0 but is never told to report a key, and the fake
    // desktop source has no display. The callbacks can therefore only come from events sent to the
    // window below.
    HotkeyMonitor monitor(log, std::move(global), std::make_unique<FakeRawKeyboardSource>());
    CompositeHotkeySource hotkey;
    hotkey.addKeyboard(monitor);
    QStringList callbacks;
    hotkey.setCallbacks({[&] { callbacks.append(QStringLiteral("pressed")); },
                         [&] { callbacks.append(QStringLiteral("released")); },
                         [&] { callbacks.append(QStringLiteral("cancel")); }});
    // Without a desktop key source the filter on our own windows is what there is.
    EXPECT_TRUE(hotkey.start(HotkeyChoice::RightAlt).isListening(HotkeySourceKind::Keyboard));

    KeyRecorderWindow window;
    ASSERT_TRUE(window.showFocused());
    // Builds a key event as X would number it: Escape is 1, sent as 9 and recorded as 1 again. The
    // native modifiers are zero. It goes to the QWindow behind the widget, and sendEvent returns
    // only after delivery, so the counts can be read at once.
    auto send = [&](QEvent::Type type, int key, int evdevCode) {
        QKeyEvent event(type, key, Qt::NoModifier, static_cast<quint32>(evdevCode + 8), 0, 0);
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    };
    send(QEvent::KeyPress, Qt::Key_Escape, keyEscape);
    send(QEvent::KeyRelease, Qt::Key_Escape, keyEscape);
    EXPECT_EQ(window.count(keyEscape, true), 1);

    hotkey.setCancelEnabled(true);
    send(QEvent::KeyPress, Qt::Key_Escape, keyEscape);
    send(QEvent::KeyRelease, Qt::Key_Escape, keyEscape);
    // Both counts stay at the one from before cancelling was enabled: the release is taken along
    // with the press, so the window never sees half a tap.
    EXPECT_EQ(window.count(keyEscape, true), 1);
    EXPECT_EQ(window.count(keyEscape, false), 1);

    // 100 is right Alt, the choice started above, so the same two events must reach the window and
    // also give the callbacks.
    send(QEvent::KeyPress, Qt::Key_AltGr, 100);
    send(QEvent::KeyRelease, Qt::Key_AltGr, 100);
    EXPECT_TRUE(window.received(100, true)); // modifier changes are only watched, never taken
    ASSERT_TRUE(QTest::qWaitFor([&] { return callbacks.size() >= 3; }, 2000));
    EXPECT_EQ(callbacks,
              (QStringList{QStringLiteral("cancel"), QStringLiteral("pressed"), QStringLiteral("released")}));
    // The Escape sent while cancelling was off leaves no line. The two flagsChanged lines are the
    // press and the release of right Alt.
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("fallback")),
              (QStringList{QStringLiteral("fallback Escape pressed; cancelling recording"),
                           QStringLiteral("fallback flagsChanged keyCode=100 flags=0"),
                           QStringLiteral("fallback flagsChanged keyCode=100 flags=0")}));
    monitor.stop();
}

} // namespace
