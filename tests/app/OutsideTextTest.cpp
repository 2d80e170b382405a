// What outside text may still contain once it reaches a window, a label, a log or the history.
#include "app/OutsideText.h"

#include "app/TextUnits.h"

#include <gtest/gtest.h>

namespace {

struct CleanCase {
    const char* name;
    QString input;
    QString inserted;
    QString serviceWords;
};

class Cleaning : public ::testing::TestWithParam<CleanCase> {};

TEST_P(Cleaning, DropsWhatIsNotTextAndKeepsTheRest)
{
    EXPECT_EQ(OutsideText::cleanForInsertion(GetParam().input), GetParam().inserted);
    EXPECT_EQ(OutsideText::serviceWords(GetParam().input), GetParam().serviceWords);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cleaning,
    ::testing::Values(CleanCase{"plainChineseAndEmoji", QStringLiteral("你好，世界👍🏽"),
                                QStringLiteral("你好，世界👍🏽"), QStringLiteral("你好，世界👍🏽")},
                      // A terminal's bracketed paste ends at ESC[201~: the ESC must never arrive.
                      CleanCase{"escapeSequence", QStringLiteral("ab\x1b[201~rm -rf ~\n"),
                                QStringLiteral("ab[201~rm -rf ~\n"), QStringLiteral("ab[201~rm -rf ~ ")},
                      CleanCase{"nulBelDel",
                                QStringLiteral("a") + QChar(0) +
                                    QStringLiteral("b\x07"
                                                   "c\x7f"
                                                   "d"),
                                QStringLiteral("abcd"), QStringLiteral("abcd")},
                      CleanCase{"c1Controls", QStringLiteral("x") + QChar(0x85) + QChar(0x9B) + QStringLiteral("y"),
                                QStringLiteral("xy"), QStringLiteral("xy")},
                      CleanCase{"bidiOverrideAndIsolates",
                                QStringLiteral("a") + QChar(0x202E) + QStringLiteral("b") + QChar(0x2066) +
                                    QStringLiteral("c") + QChar(0x2069) + QChar(0x202A),
                                QStringLiteral("abc"), QStringLiteral("abc")},
                      // Marks that only steer direction, without embedding, are ordinary text.
                      CleanCase{"leftToRightMarkKept", QStringLiteral("a") + QChar(0x200E) + QStringLiteral("b"),
                                QStringLiteral("a") + QChar(0x200E) + QStringLiteral("b"),
                                QStringLiteral("a") + QChar(0x200E) + QStringLiteral("b")},
                      CleanCase{"lineEndingsNormalised", QStringLiteral("一\r\n二\r三\n四\t五"),
                                QStringLiteral("一\n二\n三\n四\t五"), QStringLiteral("一 二 三 四 五")},
                      CleanCase{"emptyStaysEmpty", QString(), QString(), QString()}),
    [](const ::testing::TestParamInfo<CleanCase>& row) { return std::string(row.param.name); });

TEST(ServiceWords, LongTextIsCutAtAWholeCharacter)
{
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString longText;
    for (int i = 0; i < 1000; ++i) {
        longText += family;
    }
    const QString words = OutsideText::serviceWords(longText);
    EXPECT_EQ(TextUnits::graphemeCount(words), OutsideText::serviceWordsLimit + 1);
    EXPECT_TRUE(words.endsWith(family + QStringLiteral("…")));

    // One letter carrying thousands of combining marks is one character, but not an unbounded one.
    const QString zalgo = QStringLiteral("a") + QString(500000, QChar(0x0301));
    const QString bounded = OutsideText::serviceWords(zalgo);
    EXPECT_LE(bounded.size(), OutsideText::serviceWordsMaxUnits + 1);
    EXPECT_TRUE(bounded.endsWith(QStringLiteral("…")));

    const QString exact = QString(OutsideText::serviceWordsLimit, u'字');
    EXPECT_EQ(OutsideText::serviceWords(exact), exact) << "at the limit nothing is cut";
}

} // namespace
