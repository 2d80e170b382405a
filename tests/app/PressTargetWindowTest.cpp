#include "app/PressTargetWindow.h"

#include "app/OwnWindowFocus.h"

#include <gtest/gtest.h>

namespace {

const WindowIdentity usersWindow{0x2a00003, QStringLiteral("kitty")};
const WindowIdentity ourWindow{0x3c00004, QStringLiteral("voxmere"), false, true};

struct TargetRow {
    const char* name;
    WindowIdentity desktop;
    bool ownTextFieldFocused;
    WindowIdentity target;
};

class PressTargetRules : public ::testing::TestWithParam<TargetRow> {};

TEST_P(PressTargetRules, OurWindowsAreATargetOnlyForOurOwnTextFields)
{
    const TargetRow& row = GetParam();
    const WindowIdentity target = PressTargetWindow::target(row.desktop, row.ownTextFieldFocused);
    EXPECT_EQ(target.id, row.target.id);
    EXPECT_EQ(target.windowClass, row.target.windowClass);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PressTargetRules,
    ::testing::Values(TargetRow{"theUsersWindow", usersWindow, false, usersWindow},
                      // A field of ours keeps the focus where Qt thinks it is: the desktop decides.
                      TargetRow{"theUsersWindowWhatever", usersWindow, true, usersWindow},
                      TargetRow{"ourFieldHasTheFocus", ourWindow, true, ourWindow},
                      // Our page in front with nothing to type into, or a report naming ours after
                      // our windows lost the focus: the text goes where the user is when it arrives.
                      TargetRow{"ourPageWithoutAField", ourWindow, false, {}},
                      TargetRow{"nothingKnown", {}, false, {}}),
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
