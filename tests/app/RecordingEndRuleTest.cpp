/*
 * A table of cases drives RecordingEndRule::judge, which takes the elapsed time, the latched flag
 * and what was heard, and decides whether a recording ends, for what cause, and which countdown
 * text to show. The time is passed in as a number, so no row waits on a clock or depends on
 * another row. A separate test holds the two settings to their ranges.
 */
#include "app/RecordingEndRule.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Cause = RecordingEndCause;

struct RuleRow {
    const char* name;
    // Empty turns the silence rule off: SilenceOff has 30 s of silence after speech and still
    // expects no end.
    std::optional<RecordingEndRule::Duration> silence;
    double elapsed;
    bool latched;
    bool speech;
    double silenceSeconds;
    std::optional<Cause> end;
    const char* note;
};

class RuleTable : public ::testing::TestWithParam<RuleRow> {};

TEST_P(RuleTable, EndsAndWarnsByTheRow)
{
    const RuleRow& row = GetParam();
    // The limit is not set here, so the rows around 570 and 600 s rest on the ten-minute default
    // and must move with it.
    RecordingEndRule::Timing timing;
    timing.silence = row.silence;
    const RecordingEndRule::Verdict verdict =
        RecordingEndRule::judge(timing, row.elapsed, row.latched, {row.speech, row.silenceSeconds});
    EXPECT_EQ(verdict.end, row.end);
    EXPECT_EQ(verdict.note, QString::fromUtf8(row.note));
}

const char* const none = "";

// Seconds left are rounded up: 598.2 of 600 s leaves 1.8 and reads 2. The silence countdown covers
// only the last three seconds: with a setting of 10 s, 6.5 s of silence leaves 3.5 and gives no
// note, 7.5 s leaves 2.5 and reads 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, RuleTable,
    ::testing::Values(
        // The limit (10 minutes by default) holds for every recording, held or tapped.
        RuleRow{"EarlyNothing", std::nullopt, 10, false, false, 0, std::nullopt, none},
        RuleRow{"JustBeforeTheWarning", std::nullopt, 569.9, false, false, 0, std::nullopt, none},
        RuleRow{"WarningAtThirtySeconds", std::nullopt, 570, false, false, 0, std::nullopt,
                "30 秒后达到录音时长上限，自动结束"},
        RuleRow{"WarningCountsUp", std::nullopt, 598.2, true, false, 0, std::nullopt,
                "2 秒后达到录音时长上限，自动结束"},
        RuleRow{"HeldRecordingEndsAtTheLimit", std::nullopt, 600, false, false, 0, Cause::Limit, none},
        RuleRow{"LongPastTheLimit", std::nullopt, 86400, true, true, 5, Cause::Limit, none},
        // The silence ends only a tapped recording, and only after speech.
        RuleRow{"SilenceOff", std::nullopt, 60, true, true, 30, std::nullopt, none},
        RuleRow{"SilenceBeforeSpeech", 3000ms, 60, true, false, 0, std::nullopt, none},
        RuleRow{"HeldRecordingIgnoresSilence", 3000ms, 60, false, true, 30, std::nullopt, none},
        RuleRow{"TalkingNoCountdown", 3000ms, 60, true, true, 0, std::nullopt, none},
        RuleRow{"CountdownThree", 3000ms, 60, true, true, 0.1, std::nullopt, "静音 3 秒后自动结束 · Esc 取消"},
        RuleRow{"CountdownOne", 3000ms, 60, true, true, 2.5, std::nullopt, "静音 1 秒后自动结束 · Esc 取消"},
        RuleRow{"SilenceEnds", 3000ms, 60, true, true, 3.0, Cause::Silence, none},
        RuleRow{"LongSilenceCountsFromItsLastSeconds", 10000ms, 60, true, true, 6.5, std::nullopt, none},
        RuleRow{"LongSilenceCountdown", 10000ms, 60, true, true, 7.5, std::nullopt, "静音 3 秒后自动结束 · Esc 取消"},
        // Both near: the nearer end is the one the card counts.
        RuleRow{"LimitNearerThanSilence", 3000ms, 599, true, true, 1, std::nullopt, "1 秒后达到录音时长上限，自动结束"},
        RuleRow{"SilenceNearerThanLimit", 3000ms, 590, true, true, 1, std::nullopt, "静音 2 秒后自动结束 · Esc 取消"},
        RuleRow{"LimitWinsWhenBothAreDue", 3000ms, 600, true, true, 5, Cause::Limit, none}),
    [](const ::testing::TestParamInfo<RuleRow>& row) { return std::string(row.param.name); });

// The limit stays within 1 to 30 minutes. The silence is either 0 or 2 to 10 seconds, so 1 goes up
// to 2 while a negative value becomes 0.
TEST(RecordingEndRule, SettingsAreClampedIntoTheirRanges)
{
    EXPECT_EQ(RecordingEndRule::clampLimitMinutes(0), 1);
    EXPECT_EQ(RecordingEndRule::clampLimitMinutes(-5), 1);
    EXPECT_EQ(RecordingEndRule::clampLimitMinutes(10), 10);
    EXPECT_EQ(RecordingEndRule::clampLimitMinutes(31), 30);
    EXPECT_EQ(RecordingEndRule::clampLimitMinutes(1000000), 30);
    EXPECT_EQ(RecordingEndRule::clampSilenceSeconds(-1), 0);
    EXPECT_EQ(RecordingEndRule::clampSilenceSeconds(0), 0);
    EXPECT_EQ(RecordingEndRule::clampSilenceSeconds(1), 2);
    EXPECT_EQ(RecordingEndRule::clampSilenceSeconds(7), 7);
    EXPECT_EQ(RecordingEndRule::clampSilenceSeconds(11), 10);
}

} // namespace
