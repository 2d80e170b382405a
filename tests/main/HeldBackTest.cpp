#include "main/HeldBack.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct ArgumentRow {
    const char* name;
    std::vector<const char*> arguments; // after the program path
    long firstWindowMs;
    long accessibilityEventsMs;
};

class HeldBackArguments : public ::testing::TestWithParam<ArgumentRow> {};

// Only exactly "FLAG=DIGITS" within the bound counts; anything else is as if not given.
TEST_P(HeldBackArguments, TakesOnlyWellFormedBoundedValues)
{
    std::vector<const char*> argv{"voxmere"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const HeldBack::Delays delays = HeldBack::fromArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(delays.firstWindow.count(), GetParam().firstWindowMs);
    EXPECT_EQ(delays.accessibilityEvents.count(), GetParam().accessibilityEventsMs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldBackArguments,
    ::testing::Values(ArgumentRow{"none", {}, 0, 0},
                      ArgumentRow{
                          "both", {"--hold-first-window-ms=4000", "--hold-accessibility-events-ms=5000"}, 4000, 5000},
                      ArgumentRow{"withOtherArguments", {"--background", "--hold-first-window-ms=250"}, 250, 0},
                      ArgumentRow{"atTheBound", {"--hold-first-window-ms=60000"}, 60000, 0},
                      ArgumentRow{"overTheBound", {"--hold-first-window-ms=60001"}, 0, 0},
                      ArgumentRow{"huge", {"--hold-first-window-ms=99999999999999999999"}, 0, 0},
                      ArgumentRow{"negative", {"--hold-first-window-ms=-5"}, 0, 0},
                      ArgumentRow{"notANumber", {"--hold-first-window-ms=4s"}, 0, 0},
                      ArgumentRow{"empty", {"--hold-first-window-ms="}, 0, 0},
                      ArgumentRow{"noValue", {"--hold-first-window-ms"}, 0, 0},
                      ArgumentRow{"longerFlag", {"--hold-first-window-msx=10"}, 0, 0}),
    [](const ::testing::TestParamInfo<ArgumentRow>& row) { return std::string(row.param.name); });

} // namespace
