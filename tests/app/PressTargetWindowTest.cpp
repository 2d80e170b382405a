#include "app/PressTargetWindow.h"

#include "app/OwnWindowFocus.h"

#include <gtest/gtest.h>

namespace {

const WindowIdentity usersWindow{0x2a00003, QStringLiteral("kitty")};
const WindowIdentity ourWindow{0x3c00004, QStringLiteral("voxmere"), false, true};
// Our window as a desktop names it that cannot tell it is ours (an X11 window id, say).
const WindowIdentity ourWindowUnmarked{0x3c00004, QStringLiteral("voxmere")};

struct TargetRow {
    const char* name;
    WindowIdentity desktop;
    bool ownWindowActive;
    bool ownTextFieldFocused;
    WindowIdentity target;
};

class PressTargetRules : public ::testing::TestWithParam<TargetRow> {};

TEST_P(PressTargetRules, OurWindowsAreATargetOnlyForOurOwnTextFields)
{
    const TargetRow& row = GetParam();
    const WindowIdentity target = PressTargetWindow::target(row.desktop, row.ownWindowActive, row.ownTextFieldFocused);
    EXPECT_EQ(target.id, row.target.id);
    EXPECT_EQ(target.windowClass, row.target.windowClass);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PressTargetRules,
    ::testing::Values(TargetRow{"theUsersWindow", usersWindow, false, false, usersWindow},
                      TargetRow{"ourFieldHasTheFocus", ourWindow, true, true, ourWindow},
                      // Our page in front with nothing to type into: the text goes where the user
                      // is when it arrives.
                      TargetRow{"ourPageWithoutAField", ourWindow, true, false, {}},
                      TargetRow{"ourPageWithoutAFieldUnmarked", ourWindowUnmarked, true, false, {}},
                      // The desktop's report is behind: it names ours after our window lost the focus.
                      TargetRow{"aReportThatIsBehind", ourWindow, false, false, {}},
                      TargetRow{"nothingKnown", {}, false, false, {}}),
    [](const ::testing::TestParamInfo<TargetRow>& row) { return std::string(row.param.name); });

// The rule is applied to the desktop's confirmed answer, with our focus as it is then.
TEST(PressTargetWindow, AppliesTheRuleToTheConfirmedAnswer)
{
    class Desktop final : public ActiveWindowClass {
    public:
        WindowIdentity activeWindow() const override { return ourWindow; }
    } desktop;
    class Own final : public OwnWindowFocus {
    public:
        bool windowActive() const override { return false; }
        bool textFieldFocused() const override { return false; }
    } own;
    const PressTargetWindow press(desktop, own);
    std::optional<WindowIdentity> answered;
    press.confirmActiveWindow([&](const WindowIdentity& front) { answered = front; });
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->isKnown());
    // The paste-time view of the desktop is left as it is.
    EXPECT_EQ(press.activeWindow().id, ourWindow.id);
}

} // namespace
