// The x11 module on a real X server: a chord typed while the user still holds other modifiers,
// seen by a focused window; the connection and extension checks against servers that lack things.
#include "x11/X11KeyStrokes.h"

#include "hotkey/KeyRecorderWindow.h"
#include "support/TestEnvironment.h"
#include "support/XTestKeys.h"
#include "x11/X11Display.h"
#include "x11/X11Extensions.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// X modifier bits as the test server's default keymap assigns them.
constexpr quint32 shiftMask = 0x01;
constexpr quint32 controlMask = 0x04;
// Caps Lock and Num Lock (Mod2) say nothing about the chord.
constexpr quint32 chordMask = 0xFF & ~0x02U & ~0x10U;

// One row of the table. expectedState is what the window must see on the press of v: Control_L and
// Shift_L posted give 0x04 | 0x01 = 0x05, whatever is held.
struct HeldCase {
    const char* name;
    QStringList held;   // keys the user holds while the chord is typed, by key symbol
    QStringList posted; // the chord's modifiers
    quint32 expectedState;
};

// m_keys plays the user's hands, while m_display is the connection handed to postChord.
class HeldModifiers : public ::testing::TestWithParam<HeldCase> {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        // A fatal failure here skips the test body, but TearDown still runs; m_pressed is then
        // empty and nothing is released.
        ASSERT_TRUE(m_keys.isOpen());
        ASSERT_TRUE(m_display.isOpen());
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ends the body early. A key left down would stay down on the
        // server and spoil the next case.
        for (const QString& name : m_pressed) {
            m_keys.release(name);
        }
    }

    X11KeyStrokes::KeyCode keycode(const QString& keysymName) const
    {
        // X keycodes lie 8 above the evdev codes: evdev 29 becomes keycode 37.
        return static_cast<X11KeyStrokes::KeyCode>(m_keys.evdevCodeOf(keysymName) + 8);
    }

    XTestKeys m_keys;
    X11Display m_display;
    // Holds only keys whose press succeeded, so TearDown releases nothing that was not pressed.
    QStringList m_pressed;
};

TEST_P(HeldModifiers, TheWindowSeesOnlyTheChordAndTheHeldKeysAreDownAgainAfterwards)
{
    KeyRecorderWindow target;
    ASSERT_TRUE(target.showFocused());
    for (const QString& name : GetParam().held) {
        ASSERT_TRUE(m_keys.press(name)) << name.toStdString();
        m_pressed.append(name);
    }
    std::vector<X11KeyStrokes::KeyCode> modifiers;
    for (const QString& name : GetParam().posted) {
        modifiers.push_back(keycode(name));
    }
    // Kept as an evdev code, because the window's records and isDown use that numbering; postChord
    // takes X keycodes, hence keycode() below.
    const int v = m_keys.evdevCodeOf(QStringLiteral("v"));
    ASSERT_TRUE(X11KeyStrokes::postChord(m_display.get(), modifiers, keycode(QStringLiteral("v"))));
    // The release follows the press, so once it has arrived the press is already among the
    // recorded events.
    ASSERT_TRUE(target.waitForRelease(v));

    std::vector<quint32> states;
    for (const KeyRecorderWindow::Received& received : target.all()) {
        if (received.keyCode == v && received.isDown) {
            // The mask comes to 0xED, so a state of 0x14, Control with Num Lock on, counts as
            // 0x04.
            states.push_back(received.modifiers & chordMask);
        }
    }
    // Comparing with a one-element list also checks that v went down exactly once; a second press
    // would add a second state.
    EXPECT_EQ(states, std::vector<quint32>{GetParam().expectedState});
    for (const QString& name : GetParam().held) {
        EXPECT_TRUE(m_keys.isDown(m_keys.evdevCodeOf(name))) << name.toStdString() << " is no longer held";
    }
    for (const QString& name : GetParam().posted) {
        // A modifier that the user was holding as well is exempt: in SameControlHeld, Control_L
        // has to be down at the end, which the loop above checks.
        if (!GetParam().held.contains(name)) {
            EXPECT_FALSE(m_keys.isDown(m_keys.evdevCodeOf(name))) << name.toStdString() << " was left down";
        }
    }
}

// The expected state follows from the posted modifiers alone; what is held must not show in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldModifiers,
    ::testing::Values(
        HeldCase{"NothingHeld", {}, {QStringLiteral("Control_L")}, controlMask},
        HeldCase{"RightAltHotkeyHeld", {QStringLiteral("Alt_R")}, {QStringLiteral("Control_L")}, controlMask},
        HeldCase{"LeftAltHeld", {QStringLiteral("Alt_L")}, {QStringLiteral("Control_L")}, controlMask},
        HeldCase{"RightSuperHeld", {QStringLiteral("Super_R")}, {QStringLiteral("Control_L")}, controlMask},
        HeldCase{"ShiftAndOtherControlHeld",
                 {QStringLiteral("Shift_L"), QStringLiteral("Control_R")},
                 {QStringLiteral("Control_L")},
                 controlMask},
        HeldCase{"SameControlHeld", {QStringLiteral("Control_L")}, {QStringLiteral("Control_L")}, controlMask},
        HeldCase{"TerminalChordWithAltHeld",
                 {QStringLiteral("Alt_R")},
                 {QStringLiteral("Control_L"), QStringLiteral("Shift_L")},
                 controlMask | shiftMask}),
    [](const ::testing::TestParamInfo<HeldCase>& testCase) { return std::string(testCase.param.name); });

TEST(HeldModifierKeys, AreTheHeldModifierKeysWithoutLockKeys)
{
    VOXMERE_REQUIRE_DESKTOP();
    XTestKeys keys;
    X11Display display;
    ASSERT_TRUE(display.isOpen());
    // The starting point must be empty, or a key left down earlier would show up in the comparison
    // below.
    EXPECT_TRUE(X11KeyStrokes::heldModifierKeys(display.get()).empty());

    const int altL = keys.evdevCodeOf(QStringLiteral("Alt_L"));
    const int superR = keys.evdevCodeOf(QStringLiteral("Super_R"));
    const int capsLock = keys.evdevCodeOf(QStringLiteral("Caps_Lock"));
    const int a = keys.evdevCodeOf(QStringLiteral("a"));
    ASSERT_TRUE(keys.press(altL) && keys.press(superR) && keys.press(capsLock) && keys.press(a));
    const std::vector<X11KeyStrokes::KeyCode> held = X11KeyStrokes::heldModifierKeys(display.get());
    // Pressing Caps Lock toggled its lock; the second press and its release put it back.
    keys.release(a);
    keys.release(capsLock);
    keys.tap(capsLock);
    keys.release(superR);
    keys.release(altL);
    // The letter a and Caps Lock were down too but are not expected in the answer.
    std::vector<X11KeyStrokes::KeyCode> expected{static_cast<X11KeyStrokes::KeyCode>(altL + 8),
                                                 static_cast<X11KeyStrokes::KeyCode>(superR + 8)};
    // The vectors are compared element by element, so heldModifierKeys has to answer in ascending
    // keycode order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(held, expected);
}

// The first half passes on what get() returns for a connection that did not open; each function
// must answer no instead of failing on it.
TEST(X11Connection, ServersThatAreGoneOrLackExtensionsAnswerNo)
{
    VOXMERE_REQUIRE_DESKTOP();
    const X11Display unreachable(QByteArrayLiteral(":999"));
    EXPECT_FALSE(unreachable.isOpen());
    EXPECT_FALSE(X11Extensions::hasXTest(unreachable.get()));
    EXPECT_FALSE(X11Extensions::xInput2Opcode(unreachable.get()).has_value());
    EXPECT_FALSE(X11KeyStrokes::postChord(unreachable.get(), {37}, 55));

    // The same checks against a working server must say yes, which shows that the refusals above
    // come from the missing connection.
    const X11Display desktop;
    ASSERT_TRUE(desktop.isOpen());
    EXPECT_TRUE(X11Extensions::hasXTest(desktop.get()));
    EXPECT_TRUE(X11Extensions::xInput2Opcode(desktop.get()).has_value());
}

} // namespace
