#include "ui/TextFitting.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    const char* text;
    int maxLines;
};

class TextFittingTest : public ::testing::TestWithParam<FitCase> {};

// A library's English reason inside a Chinese message, cut for a narrow card: every line fits,
// nothing is cut inside a word, and what is left out is marked.
TEST_P(TextFittingTest, CutsBetweenWordsAndMarksTheCut)
{
    QFont font;
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromUtf8(GetParam().text);
    const qreal width = metrics.horizontalAdvance(QStringLiteral("豆包连接失败：Connection refu"));

    const QStringList lines = TextFitting::fitLines(text, metrics, width, GetParam().maxLines);
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_LE(lines.size(), GetParam().maxLines);
    QString shown;
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        shown += line + QLatin1Char(' ');
    }
    ASSERT_TRUE(lines.last().endsWith(QStringLiteral("…"))) << "the text is longer than the lines";
    // Every Latin word shown is a whole word of the text.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]+"));
    QStringList given;
    for (const QRegularExpressionMatch& match : latinWord.globalMatch(text)) {
        given.append(match.captured());
    }
    for (const QRegularExpressionMatch& match : latinWord.globalMatch(shown)) {
        EXPECT_TRUE(given.contains(match.captured())) << "cut inside a word: " << match.captured().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextFittingTest,
    ::testing::Values(
        FitCase{"oneLine", "豆包连接失败：Connection refused by the remote host while opening", 1},
        FitCase{"twoLines", "豆包连接失败：Connection refused by the remote host while opening the handshake again", 2},
        FitCase{"lineBreaksCountAsSpaces", "豆包连接失败：Connection\nrefused by the remote host again", 1}),
    [](const ::testing::TestParamInfo<FitCase>& param) { return std::string(param.param.name); });

TEST(TextFitting, ShortTextIsKeptWholeAndAWordWiderThanTheLineIsCutBetweenCharacters)
{
    QFont font;
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(TextFitting::fitLines(QStringLiteral("已保存"), metrics, 200, 2), QStringList{QStringLiteral("已保存")});
    EXPECT_TRUE(TextFitting::fitLines(QString(), metrics, 200, 2).isEmpty());

    const QString long_ = QStringLiteral("wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async_and_more_and_more");
    const QStringList lines = TextFitting::fitLines(long_, metrics, 120, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("…")));
    EXPECT_LE(metrics.horizontalAdvance(lines.first()), 120);
    EXPECT_TRUE(long_.startsWith(lines.first().chopped(1)));
}

} // namespace
