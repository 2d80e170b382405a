/*
 * Checks that TextUnits counts and cuts text by what a reader sees as one character, not by UTF-16
 * units. Each row is decoded from UTF-8 and run through the same four checks.
 */
#include "app/TextUnits.h"

#include <gtest/gtest.h>

namespace {

struct GraphemeRow {
    const char* text;
    qsizetype count;
    qsizetype prefixOf2Length; // UTF-16 length of the first two user-perceived characters
};

class GraphemeTest : public ::testing::TestWithParam<GraphemeRow> {};

TEST_P(GraphemeTest, CountsAndCutsWhatTheUserSees)
{
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(TextUnits::graphemeCount(text), GetParam().count);
    // The emoji with a skin tone takes four UTF-16 units, so a prefix of two of them has size 8.
    // The family sequence takes eight and the "a" one more, which gives 9.
    EXPECT_EQ(TextUnits::graphemePrefix(text, 2).size(), GetParam().prefixOf2Length);
    EXPECT_EQ(TextUnits::graphemePrefix(text, 1000), text);
    EXPECT_EQ(TextUnits::graphemePrefix(text, 0), QString());
}

INSTANTIATE_TEST_SUITE_P(Texts, GraphemeTest,
                         ::testing::Values(GraphemeRow{"", 0, 0}, GraphemeRow{"abc", 3, 2},
                                           GraphemeRow{"声笺输入法", 5, 2},
                                           GraphemeRow{"👍🏽👍🏽", 2, 8},    // emoji with skin tone modifier
                                           GraphemeRow{"e\u0301x", 2, 3},            // combining accent
                                           GraphemeRow{"👨‍👩‍👧a", 2, 9}, // family ZWJ sequence
                                           GraphemeRow{"\r\n\r\n", 2, 4}));

} // namespace
