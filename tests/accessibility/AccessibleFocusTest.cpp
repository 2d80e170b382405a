// The front window as folded from the accessibility bus's events: only what the bus said last
// counts, whatever order the applications' events arrive in.

#include "accessibility/AccessibleFocus.h"

#include <gtest/gtest.h>

namespace {

using Window = AccessibleFocus::Window;

const Window editor{QStringLiteral(":1.20"), QStringLiteral("/org/a11y/atspi/accessible/4")};
const Window editorSecond{QStringLiteral(":1.20"), QStringLiteral("/org/a11y/atspi/accessible/9")};
const Window terminal{QStringLiteral(":1.31"), QStringLiteral("/org/a11y/atspi/accessible/2")};

struct Step {
    enum class Kind { Activated, Deactivated, Focused, Gone } kind;
    Window window;
    bool terminal = false;
};

struct FocusCase {
    const char* name;
    std::vector<Step> steps;
    // Expected: which window is in front (nothing: unknown), its application, a terminal focused.
    std::optional<Window> front;
    QString application;
    bool focusInTerminal;
};

QString applicationOf(const Window& window)
{
    return window.bus == terminal.bus ? QStringLiteral("gnome-terminal-server") : QStringLiteral("gedit");
}

class AccessibleFocusFolding : public ::testing::TestWithParam<FocusCase> {};

TEST_P(AccessibleFocusFolding, KnowsTheFrontWindowOnlyWhileTheBusSaysSo)
{
    AccessibleFocus focus;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Kind::Activated:
            focus.windowActivated(step.window, applicationOf(step.window));
            break;
        case Step::Kind::Deactivated:
            focus.windowDeactivated(step.window);
            break;
        case Step::Kind::Focused:
            focus.widgetFocused(step.window, step.terminal);
            break;
        case Step::Kind::Gone:
            focus.applicationGone(step.window.bus);
            break;
        }
    }
    const WindowIdentity identity = focus.identity();
    EXPECT_EQ(focus.activeWindow(), GetParam().front);
    EXPECT_EQ(identity.isKnown(), GetParam().front.has_value());
    EXPECT_EQ(identity.windowClass, GetParam().application);
    EXPECT_EQ(identity.focusInTerminal, GetParam().focusInTerminal);
}

using K = Step::Kind;

INSTANTIATE_TEST_SUITE_P(
    Events, AccessibleFocusFolding,
    ::testing::Values(
        FocusCase{"NothingSaidYet", {}, std::nullopt, QString(), false},
        FocusCase{"ActivatedWindow", {{K::Activated, editor}}, editor, QStringLiteral("gedit"), false},
        // GTK 3 reports the focused widget before the window; Qt the other way round.
        FocusCase{"TerminalFocusedBeforeItsWindowIsActive",
                  {{K::Focused, terminal, true}, {K::Activated, terminal}},
                  terminal,
                  QStringLiteral("gnome-terminal-server"),
                  true},
        FocusCase{"TerminalFocusedAfterItsWindowIsActive",
                  {{K::Activated, terminal}, {K::Focused, terminal, true}},
                  terminal,
                  QStringLiteral("gnome-terminal-server"),
                  true},
        FocusCase{"FocusMovesFromTheTerminalToAnotherWidget",
                  {{K::Activated, terminal}, {K::Focused, terminal, true}, {K::Focused, terminal, false}},
                  terminal,
                  QStringLiteral("gnome-terminal-server"),
                  false},
        // The old window's "inactive" arrives after the new one's "active": the new one stays.
        FocusCase{"LateDeactivationOfThePreviousWindow",
                  {{K::Activated, editor}, {K::Activated, terminal}, {K::Deactivated, editor}},
                  terminal,
                  QStringLiteral("gnome-terminal-server"),
                  false},
        // A window nobody on the bus speaks for took the front: unknown, not the last one known.
        FocusCase{"DeactivatedWithoutASuccessor",
                  {{K::Activated, editor}, {K::Deactivated, editor}},
                  std::nullopt,
                  QString(),
                  false},
        FocusCase{"FocusInAnotherWindowDoesNotMakeItTheFront",
                  {{K::Activated, editor}, {K::Focused, terminal, true}},
                  editor,
                  QStringLiteral("gedit"),
                  false},
        FocusCase{"SecondWindowOfTheSameApplication",
                  {{K::Activated, editor}, {K::Activated, editorSecond}, {K::Deactivated, editor}},
                  editorSecond,
                  QStringLiteral("gedit"),
                  false},
        FocusCase{
            "FrontApplicationQuit", {{K::Activated, terminal}, {K::Gone, terminal}}, std::nullopt, QString(), false},
        FocusCase{"AnotherApplicationQuit",
                  {{K::Activated, editor}, {K::Focused, terminal, true}, {K::Gone, terminal}},
                  editor,
                  QStringLiteral("gedit"),
                  false}),
    [](const ::testing::TestParamInfo<FocusCase>& focusCase) { return std::string(focusCase.param.name); });

TEST(AccessibleFocus, WindowsHaveStableDistinctIdentities)
{
    AccessibleFocus focus;
    focus.windowActivated(editor, QStringLiteral("gedit"));
    const WindowIdentity first = focus.identity();
    focus.windowActivated(editorSecond, QStringLiteral("gedit"));
    const WindowIdentity second = focus.identity();
    focus.windowActivated(editor, QStringLiteral("gedit"));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(focus.identity().id, first.id);
}

// The name is another program's choice: it reaches the log bounded, printable and in one word.
TEST(AccessibleFocus, ApplicationNamesAreCleanedAndBounded)
{
    EXPECT_EQ(AccessibleFocus::cleanApplicationName(QStringLiteral("gnome-terminal-server")),
              QStringLiteral("gnome-terminal-server"));
    EXPECT_EQ(AccessibleFocus::cleanApplicationName(QStringLiteral("evil\nname\x1b[31m\tx")),
              QStringLiteral("evilname[31mx"));
    EXPECT_EQ(AccessibleFocus::cleanApplicationName(QString(5000, QLatin1Char('a'))).size(),
              AccessibleFocus::maxApplicationName);
}

TEST(AccessibleFocus, RemembersABoundedNumberOfWindows)
{
    AccessibleFocus focus;
    for (int i = 0; i < 3 * AccessibleFocus::maxRememberedWindows; ++i) {
        focus.widgetFocused({QStringLiteral(":1.5"), QStringLiteral("/w/%1").arg(i)}, true);
    }
    // The last one is still known after the table was emptied on the way.
    const Window last{QStringLiteral(":1.5"),
                      QStringLiteral("/w/%1").arg(3 * AccessibleFocus::maxRememberedWindows - 1)};
    focus.windowActivated(last, QStringLiteral("konsole"));
    EXPECT_TRUE(focus.identity().focusInTerminal);
}

} // namespace
