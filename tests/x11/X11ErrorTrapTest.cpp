// The error trap on a real X server: an error is caught whether the request that caused it has a
// reply or not, and whether it comes before or after the trap's last look; Xlib's default handler,
// which ends the process, never sees it.
// GoogleTest first: Xlib defines None, a name GoogleTest uses.
// clang-format off
// GoogleTest before Xlib: Xlib defines None, a name GoogleTest uses.
#include <gtest/gtest.h>
#include "support/TestEnvironment.h"
#include "x11/X11Display.h"
#include "x11/X11ErrorTrap.h"
#include <functional>
// clang-format on

namespace {

// A window id that no client owns: every request on it fails with BadWindow.
constexpr Window noSuchWindow = 0x1fffff;

struct TrapCase {
    const char* name;
    std::function<void(Display*)> failing;
};

class X11ErrorTrapTest : public ::testing::TestWithParam<TrapCase> {
protected:
    void SetUp() override { VOXMERE_REQUIRE_DESKTOP(); }
};

TEST_P(X11ErrorTrapTest, CatchesTheErrorAndLeavesLaterRequestsAlone)
{
    const X11Display display;
    ASSERT_TRUE(display.isOpen());
    {
        X11ErrorTrap trap(display.get());
        GetParam().failing(display.get());
        EXPECT_EQ(trap.sync(), BadWindow);
        // A request after the last look that fails too is caught when the trap ends.
        XMapWindow(display.get(), noSuchWindow);
    }
    X11ErrorTrap clean(display.get());
    XWindowAttributes root{};
    EXPECT_NE(XGetWindowAttributes(display.get(), DefaultRootWindow(display.get()), &root), 0);
    EXPECT_EQ(clean.sync(), Success);
}

INSTANTIATE_TEST_SUITE_P(Requests, X11ErrorTrapTest,
                         ::testing::Values(TrapCase{"WithoutReply", [](Display* d) { XMapWindow(d, noSuchWindow); }},
                                           TrapCase{"WithReply",
                                                    [](Display* d) {
                                                        XWindowAttributes attributes{};
                                                        XGetWindowAttributes(d, noSuchWindow, &attributes);
                                                    }},
                                           TrapCase{"WithoutReplyThenAReply",
                                                    [](Display* d) {
                                                        XMapWindow(d, noSuchWindow);
                                                        XWindowAttributes attributes{};
                                                        XGetWindowAttributes(d, DefaultRootWindow(d), &attributes);
                                                    }}),
                         [](const ::testing::TestParamInfo<TrapCase>& row) { return std::string(row.param.name); });

} // namespace
