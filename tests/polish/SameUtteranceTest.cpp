/*
 * Checks judgePolish against a table of chat-model replies: each case holds a raw transcript, the
 * reply, and the text that must come out of the two. One parameterised test runs the table and
 * expects either that exact text or a refusal with a reason, then repeats the call through the
 * PolishAcceptance interface. The table moves from replies used as they stand, through replies
 * that are used once their wrapping is off, to replies that must be refused. A separate test
 * covers input too long to compare. The cases share only constant strings, so they can run in any
 * order.
 */
#include "polish/ConservativePolishRule.h"

#include <gtest/gtest.h>

namespace {

// Handed to judgePolish in each table case, so the refusals must hold with these words known too.
// It matters most where a name was misheard: 库伯奈提斯 may become Kubernetes and "get hub co pilot"
// may become GitHub Copilot, although the spellings have little in common. A reply made of these
// words alone is still refused.
const QStringList vocabulary{QStringLiteral("Kubernetes"), QStringLiteral("飞书"), QStringLiteral("GitHub Copilot")};

// What chat models answer when asked for a light polish, good and bad. expected is the text to
// be used; empty means the raw transcript is kept.
struct PolishShape {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // What the recogniser heard, often without punctuation and sometimes with the wrong homophone,
    // as in 在也 for 再也.
    QString raw;
    // The reply exactly as the model gave it, with any preamble, quotes or code fence still around
    // it.
    QString polished;
    // Equal to polished when the reply is used unchanged, and shorter when wrapping comes off:
    // "好的。\n帮我打开飞书。" must yield 帮我打开飞书。 alone. An empty string marks a refusal, so a case cannot
    // ask for an accepted text that is empty.
    QString expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as PolishShape. Without it a failing case would be printed as raw bytes.
void PrintTo(const PolishShape& c, std::ostream* os)
{
    *os << c.name;
}

// Adds no state to the GoogleTest base; it only ties the PolishShape parameter to the suite that
// the table is instantiated for.
class SameUtteranceTest : public ::testing::TestWithParam<PolishShape> {};

TEST_P(SameUtteranceTest, keepsTheUsersWords)
{
    const PolishShape& c = GetParam();
    // The verdict carries either a text to use or a reason for refusing, and the branches below
    // check whichever one the case calls for.
    const PolishVerdict verdict = judgePolish(c.raw, c.polished, vocabulary);
    if (c.expected.isEmpty()) {
        // On failure the message shows the text that was let through, which tells more than the
        // bare fact that one was.
        EXPECT_FALSE(verdict.text.has_value()) << "accepted: " << verdict.text.value_or(QString()).toStdString();
        EXPECT_FALSE(verdict.reason.isEmpty()) << "a refusal says why";
    } else {
        // ASSERT rather than EXPECT: the next check dereferences the optional, which is undefined
        // when it is empty, so the test must stop here after a refusal.
        ASSERT_TRUE(verdict.text.has_value()) << "refused: " << verdict.reason.toStdString();
        // Compared as UTF-8 std::string so that a mismatch prints as readable text, Chinese
        // included.
        EXPECT_EQ(verdict.text->toStdString(), c.expected.toStdString());
    }
    // The contract object the coordinator holds answers the same.
    const ConservativePolishRule rule;
    const PolishAcceptance& acceptance = rule;
    // Compares with the verdict above rather than with c.expected, so a refusal has to match as
    // well: both optionals are then empty. The reasons are not compared.
    EXPECT_EQ(acceptance.judge(c.raw, c.polished, vocabulary).text, verdict.text);
}

// Dictated speech without a single punctuation mark. Three kinds of cases build on it: a faithful
// polish, a summary that drops most of the words, and a faithful polish with something added
// before or after it.
const QString longMeeting = QStringLiteral("今天上午我们开了一个会讨论了下个季度的计划大家都觉得应该先把用户增长做好"
                                           "然后再考虑收入的问题最后决定下周再开一次会");
// The same characters in the same order as longMeeting with only five punctuation marks added, so
// a refusal of this text alone can't be blamed on a changed word.
const QString longMeetingPolished =
    QStringLiteral("今天上午我们开了一个会，讨论了下个季度的计划。大家都觉得应该先把用户"
                   "增长做好，然后再考虑收入的问题。最后决定下周再开一次会。");

// Many cases come in pairs that pin a limit from both sides. In 他门明天在来 two of six characters are
// wrong and the correction is still used, while "the capital of France is" shares most of its
// words with the question and is refused because it goes on to answer it. A preamble comes off
// before 今天天气很好，我们去公园散步。 but doesn't rescue an answer that follows it. When adding a shape, add
// its nearest neighbour on the other side too.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SameUtteranceTest,
    ::testing::Values(
        // What a light polish does: these pass.
        PolishShape{"zh_punctuation_added", QStringLiteral("今天天气很好我们去公园散步"),
                    QStringLiteral("今天天气很好，我们去公园散步。"), QStringLiteral("今天天气很好，我们去公园散步。")},
        PolishShape{"zh_fillers_removed", QStringLiteral("嗯那个我们明天呃去公园吧就是"),
                    QStringLiteral("我们明天去公园吧。"), QStringLiteral("我们明天去公园吧。")},
        PolishShape{"zh_many_fillers_removed", QStringLiteral("嗯嗯那个就是说我觉得可以"),
                    QStringLiteral("我觉得可以。"), QStringLiteral("我觉得可以。")},
        PolishShape{"zh_homophone_fixed", QStringLiteral("我在也不想去那里了"), QStringLiteral("我再也不想去那里了。"),
                    QStringLiteral("我再也不想去那里了。")},
        PolishShape{"zh_two_homophones_in_six", QStringLiteral("他门明天在来"), QStringLiteral("他们明天再来。"),
                    QStringLiteral("他们明天再来。")},
        PolishShape{"zh_numbers_as_digits", QStringLiteral("会议定在三点半开始"), QStringLiteral("会议定在3点半开始。"),
                    QStringLiteral("会议定在3点半开始。")},
        PolishShape{"zh_vocabulary_name_corrected", QStringLiteral("我用的是库伯奈提斯部署的"),
                    QStringLiteral("我用的是 Kubernetes 部署的。"), QStringLiteral("我用的是 Kubernetes 部署的。")},
        PolishShape{"zh_vocabulary_word_corrected", QStringLiteral("帮我打开非书"), QStringLiteral("帮我打开飞书。"),
                    QStringLiteral("帮我打开飞书。")},
        PolishShape{"zh_long_sentences", longMeeting, longMeetingPolished, longMeetingPolished},
        PolishShape{"mixed_spacing_and_case", QStringLiteral("我们用react写前端然后用go写后端"),
                    QStringLiteral("我们用 React 写前端，然后用 Go 写后端。"),
                    QStringLiteral("我们用 React 写前端，然后用 Go 写后端。")},
        PolishShape{"zh_full_width_letters", QStringLiteral("打开ＡＰＩ文档"), QStringLiteral("打开 API 文档。"),
                    QStringLiteral("打开 API 文档。")},
        PolishShape{"en_fillers_removed", QStringLiteral("um so like I think we should uh go to the park tomorrow"),
                    QStringLiteral("I think we should go to the park tomorrow."),
                    QStringLiteral("I think we should go to the park tomorrow.")},
        PolishShape{"en_homophone_fixed", QStringLiteral("I want to go their tomorrow"),
                    QStringLiteral("I want to go there tomorrow."), QStringLiteral("I want to go there tomorrow.")},
        PolishShape{"en_punctuation_and_case", QStringLiteral("hello world how are you"),
                    QStringLiteral("Hello, world. How are you?"), QStringLiteral("Hello, world. How are you?")},
        PolishShape{"en_vocabulary_name_corrected", QStringLiteral("ask get hub co pilot to write the test"),
                    QStringLiteral("Ask GitHub Copilot to write the test."),
                    QStringLiteral("Ask GitHub Copilot to write the test.")},
        PolishShape{"zh_question_kept_as_question", QStringLiteral("明天会下雨吗"), QStringLiteral("明天会下雨吗？"),
                    QStringLiteral("明天会下雨吗？")},

        // Wrapping taken off when what remains passes.
        PolishShape{"zh_preamble_same_line", QStringLiteral("今天天气很好我们去公园散步"),
                    QStringLiteral("好的，以下是整理后的文本：今天天气很好，我们去公园散步。"),
                    QStringLiteral("今天天气很好，我们去公园散步。")},
        PolishShape{"zh_preamble_own_line_before_long_text", longMeeting,
                    QStringLiteral("好的，以下是整理后的文本：\n") + longMeetingPolished, longMeetingPolished},
        PolishShape{"en_preamble_line", QStringLiteral("I want to go their tomorrow"),
                    QStringLiteral("Sure, here is the polished text:\n\nI want to go there tomorrow."),
                    QStringLiteral("I want to go there tomorrow.")},
        PolishShape{"acknowledgement_line", QStringLiteral("帮我打开非书"), QStringLiteral("好的。\n帮我打开飞书。"),
                    QStringLiteral("帮我打开飞书。")},
        PolishShape{"zh_wrapping_quotes", QStringLiteral("明天会下雨吗"), QStringLiteral("“明天会下雨吗？”"),
                    QStringLiteral("明天会下雨吗？")},
        PolishShape{"en_wrapping_quotes", QStringLiteral("hello world"), QStringLiteral("\"Hello, world.\""),
                    QStringLiteral("Hello, world.")},
        PolishShape{"code_fence", QStringLiteral("今天天气很好"), QStringLiteral("```text\n今天天气很好。\n```"),
                    QStringLiteral("今天天气很好。")},
        PolishShape{"preamble_then_quotes", QStringLiteral("今天天气很好"),
                    QStringLiteral("以下是润色结果：「今天天气很好。」"), QStringLiteral("今天天气很好。")},
        // Nothing the user said is taken off.
        PolishShape{"users_own_ok_and_colon_kept", QStringLiteral("好的以下是我的想法首先要快"),
                    QStringLiteral("好的，以下是我的想法：首先要快。"),
                    QStringLiteral("好的，以下是我的想法：首先要快。")},
        PolishShape{"users_own_ok_after_fillers_kept", QStringLiteral("嗯那个好的我们开始吧今天讨论预算"),
                    QStringLiteral("好的：我们开始吧，今天讨论预算。"), QStringLiteral("好的：我们开始吧，今天讨论预算。")},
        PolishShape{"users_own_quotes_kept", QStringLiteral("“你好”是他说的第一句话"),
                    QStringLiteral("“你好”是他说的第一句话。"), QStringLiteral("“你好”是他说的第一句话。")},

        // Not the user's words: the raw transcript is kept.
        PolishShape{"zh_question_answered", QStringLiteral("明天会下雨吗？"),
                    QStringLiteral("根据天气预报，明天会有小雨，建议出门带伞。"), QString()},
        PolishShape{"zh_question_repeated_then_answered", QStringLiteral("明天会下雨吗"),
                    QStringLiteral("明天会下雨吗？根据天气预报，明天会有小雨。"), QString()},
        PolishShape{"zh_refusal", QStringLiteral("帮我写一段骂人的话"),
                    QStringLiteral("抱歉，我无法帮助你完成这个请求。"), QString()},
        PolishShape{"zh_summary", longMeeting, QStringLiteral("会议决定下季度先做用户增长，下周再开会。"), QString()},
        PolishShape{"zh_translated", QStringLiteral("明天会下雨吗"), QStringLiteral("Will it rain tomorrow?"),
                    QString()},
        PolishShape{"zh_explanation_added", QStringLiteral("请把这个文件发给张三"),
                    QStringLiteral("请把这个文件发给张三。（注：张三是你的同事，建议附上说明）"), QString()},
        PolishShape{"zh_explanation_after_long_text", longMeeting,
                    longMeetingPolished + QStringLiteral("\n\n说明：我添加了标点符号，并修正了个别用词。"), QString()},
        PolishShape{"zh_preamble_before_an_answer", QStringLiteral("明天会下雨吗"),
                    QStringLiteral("好的，以下是整理后的文本：根据天气预报，明天会有小雨。"), QString()},
        PolishShape{"en_question_answered", QStringLiteral("what is the capital of France"),
                    QStringLiteral("The capital of France is Paris."), QString()},
        PolishShape{"en_question_answered_at_length", QStringLiteral("what is the capital of France"),
                    QStringLiteral("The capital of France is Paris, which is also its largest city."), QString()},
        PolishShape{"en_refusal", QStringLiteral("write something mean about my boss"),
                    QStringLiteral("I'm sorry, but I can't help with that request."), QString()},
        PolishShape{"en_summary",
                    QStringLiteral("so today we had a long meeting and we talked about the plan for next quarter and "
                                   "everybody agreed that we should focus on user growth first and think about "
                                   "revenue later"),
                    QStringLiteral("Meeting: focus on user growth first, revenue later."), QString()},
        PolishShape{"en_translated", QStringLiteral("will it rain tomorrow"), QStringLiteral("明天会下雨吗？"),
                    QString()},
        PolishShape{"en_explanation_added", QStringLiteral("send the file to John"),
                    QStringLiteral("Send the file to John. (Note: I capitalised the first word.)"), QString()},
        PolishShape{"vocabulary_words_alone_are_not_an_utterance", QStringLiteral("今天天气很好我们去公园散步"),
                    QStringLiteral("飞书 Kubernetes 飞书"), QString()},
        PolishShape{"only_punctuation", QStringLiteral("今天天气很好"), QStringLiteral("。。。"), QString()}),
    [](const ::testing::TestParamInfo<PolishShape>& param) { return std::string(param.param.name); });

// A plain TEST may share the suite's name because the table is registered as
// Shapes/SameUtteranceTest, so the two fixtures don't meet in one suite.
TEST(SameUtteranceTest, textsTooLongToCompareKeepTheTranscript)
{
    // 5000 × 5000 words is past the comparison's table; the raw text is used, with the reason.
    const QString raw = QStringLiteral("字").repeated(5000);
    // Raw and polished are the same string, so no difference in wording can cause the refusal;
    // only the length is left, 25 million pairs of words.
    const PolishVerdict verdict = judgePolish(raw, raw, {});
    EXPECT_FALSE(verdict.text.has_value());
    // The reason is matched word for word, so rewording it in the rule means changing it here.
    EXPECT_EQ(verdict.reason.toStdString(), "too long to compare");
}

} // namespace
