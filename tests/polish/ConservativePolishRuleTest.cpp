#include "polish/ConservativePolishRule.h"

#include <gtest/gtest.h>

namespace {

QString repeated(const QString& unit, int count)
{
    return unit.repeated(count);
}

QString han(int count)
{
    return repeated(QStringLiteral("字"), count);
}

struct RuleCase {
    const char* name;
    QString raw;
    QString polished;
    bool accepted;
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConservativePolishRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ConservativePolishRuleTest, judgesByTrimmedCharacterCounts)
{
    const RuleCase& c = GetParam();
    EXPECT_EQ(isConservativePolish(c.raw, c.polished), c.accepted) << c.name;
    // The contract object the coordinator holds answers the same.
    const ConservativePolishRule rule;
    const PolishAcceptance& acceptance = rule;
    EXPECT_EQ(acceptance.isConservativePolish(c.raw, c.polished), c.accepted) << c.name;
}

const QString thumbsUpMedium = QStringLiteral("👍🏽");     // emoji + skin-tone modifier
const QString family = QStringLiteral("👨‍👩‍👧");   // zero-width-joiner sequence
const QString flag = QStringLiteral("🇨🇳");                     // regional-indicator pair
const QString accentedE = QStringLiteral("e") + QChar(0x0301); // e + combining acute

INSTANTIATE_TEST_SUITE_P(
    Table, ConservativePolishRuleTest,
    ::testing::Values(
        // Short utterances: any non-empty polish up to 80 characters, no lower bound.
        RuleCase{"raw19_polished80_accepted", han(19), han(80), true},
        RuleCase{"raw19_polished81_rejected", han(19), han(81), false},
        RuleCase{"raw10_polished1_accepted", han(10), han(1), true},
        RuleCase{"raw0_polished1_accepted", QString(), han(1), true},
        // r >= 20: 60 % to 200 %, both ends inclusive, in exact integer arithmetic.
        RuleCase{"raw20_polished12_accepted", han(20), han(12), true},
        RuleCase{"raw20_polished11_rejected", han(20), han(11), false},
        RuleCase{"raw20_polished40_accepted", han(20), han(40), true},
        RuleCase{"raw20_polished41_rejected", han(20), han(41), false},
        RuleCase{"raw50_polished30_accepted", han(50), han(30), true},
        RuleCase{"raw50_polished29_rejected", han(50), han(29), false},
        RuleCase{"raw50_polished100_accepted", han(50), han(100), true},
        RuleCase{"raw50_polished101_rejected", han(50), han(101), false},
        RuleCase{"raw100_polished60_accepted", han(100), han(60), true},
        RuleCase{"raw100_polished59_rejected", han(100), han(59), false},
        RuleCase{"raw100_polished200_accepted", han(100), han(200), true},
        RuleCase{"raw100_polished201_rejected", han(100), han(201), false},
        // 0.6 * 21 = 12.6: 12 is below the band even though it rounds to it.
        RuleCase{"raw21_polished12_rejected", han(21), han(12), false},
        RuleCase{"raw21_polished13_accepted", han(21), han(13), true},
        // A polish of nothing but blanks is never used.
        RuleCase{"empty_polish_rejected", han(5), QString(), false},
        RuleCase{"blank_polish_short_raw_rejected", han(5), QStringLiteral("  \n\t \r\n"), false},
        RuleCase{"blank_polish_long_raw_rejected", han(50), QStringLiteral(" \n \n "), false},
        RuleCase{"ideographic_space_polish_rejected", han(5), QStringLiteral("\u3000\u3000"), false},
        // Surrounding blanks do not count: 20 characters with 5 spaces around is 20, not 25
        // (as 25 it would reject 12 and accept 41).
        RuleCase{"raw_surrounding_spaces_not_counted_lower", QStringLiteral("   ") + han(20) + QStringLiteral("  "),
                 han(12), true},
        RuleCase{"raw_surrounding_spaces_not_counted_upper", QStringLiteral("   ") + han(20) + QStringLiteral("  "),
                 han(41), false},
        RuleCase{"raw_surrounding_line_breaks_not_counted", QStringLiteral("\n\n") + han(20) + QStringLiteral("\r\n"),
                 han(41), false},
        RuleCase{"raw_ideographic_space_not_counted", QStringLiteral("\u3000") + han(20), han(41), false},
        RuleCase{"polished_surrounding_blanks_not_counted", han(20),
                 QStringLiteral("\n\n ") + han(40) + QStringLiteral(" \n"), true},
        RuleCase{"polished_surrounding_blanks_not_counted_short", han(19),
                 QStringLiteral("\n") + han(80) + QStringLiteral("   \n\n"), true},
        // Inner spaces do count: 11 characters with 10 spaces between them is 21 characters.
        RuleCase{"raw_inner_spaces_count", repeated(QStringLiteral("字 "), 10).trimmed() + QStringLiteral(" 字"),
                 han(11), false},
        RuleCase{"polished_inner_spaces_count", han(20), repeated(QStringLiteral("字 "), 20) + QStringLiteral("字"),
                 false},
        // User-perceived characters: an emoji with its modifiers, a joined family, a flag and a
        // letter with a combining accent each count 1.
        RuleCase{"emoji_with_modifier_counts_one_raw", repeated(thumbsUpMedium, 20), han(12), true},
        RuleCase{"emoji_with_modifier_counts_one_polished", han(20), repeated(thumbsUpMedium, 40), true},
        RuleCase{"emoji_with_modifier_counts_one_polished_over", han(20), repeated(thumbsUpMedium, 41), false},
        RuleCase{"zwj_family_counts_one", han(20), repeated(family, 40), true},
        RuleCase{"flag_counts_one", repeated(flag, 20), han(12), true},
        RuleCase{"combining_accent_counts_one", repeated(accentedE, 20), han(12), true},
        RuleCase{"latin_letters_count_one_each", QStringLiteral("abcdefghijklmnopqrst"), QStringLiteral("abcdefghijkl"),
                 true}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

} // namespace
