#include "app/AppCoordinator.h"
#include "app/AppRules.h"
#include "support/fakes/PipelineFakes.h"
#include "text/OpenCCScriptConverter.h"
#include "text/PunctuationStyle.h"
#include "text/TextShaper.h"

#include <gtest/gtest.h>

namespace {

struct StyleCase {
    const char* name;
    QString text;
    QString expected;
};

void PrintTo(const StyleCase& c, std::ostream* os)
{
    *os << c.name;
}

class HalfWidthTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(HalfWidthTest, changesOnlyPunctuation)
{
    EXPECT_EQ(PunctuationStyle::halfWidth(GetParam().text).toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HalfWidthTest,
    ::testing::Values(
        StyleCase{"sentence", QStringLiteral("你好，世界。再见！"), QStringLiteral("你好, 世界. 再见!")},
        StyleCase{"question_colon_semicolon", QStringLiteral("为什么？原因：一；二"),
                  QStringLiteral("为什么? 原因: 一; 二")},
        StyleCase{"quotes_and_brackets", QStringLiteral("他说“好的”然后（笑）走了"),
                  QStringLiteral("他说 \"好的\" 然后 (笑) 走了")},
        StyleCase{"single_quotes", QStringLiteral("叫‘小明’的人"), QStringLiteral("叫 '小明' 的人")},
        StyleCase{"ellipsis_one_or_two", QStringLiteral("嗯…好……吧"), QStringLiteral("嗯... 好... 吧")},
        // A full-width comma between digits is a list, never the number 3,5 or 3.5.
        StyleCase{"list_of_digits", QStringLiteral("选3，5和7。"), QStringLiteral("选3, 5和7.")},
        StyleCase{"ascii_numbers_untouched", QStringLiteral("共1,000元，约3.5万"),
                  QStringLiteral("共1,000元, 约3.5万")},
        StyleCase{"no_space_before_closing_or_at_end", QStringLiteral("（好。）"), QStringLiteral("(好.)")},
        StyleCase{"url_untouched", QStringLiteral("打开https://example.com/a，b?q=1。看看"),
                  QStringLiteral("打开https://example.com/a, b?q=1. 看看")},
        StyleCase{"code_span_untouched", QStringLiteral("运行`echo “你好”，好`，然后"),
                  QStringLiteral("运行`echo “你好”，好`, 然后")},
        StyleCase{"unmatched_backtick_protects_nothing", QStringLiteral("一个`号，好"), QStringLiteral("一个`号, 好")},
        StyleCase{"taiwan_corner_quotes", QStringLiteral("他說「好」"), QStringLiteral("他說 \"好\"")},
        StyleCase{"empty", QString(), QString()}),
    [](const ::testing::TestParamInfo<StyleCase>& param) { return std::string(param.param.name); });

class SpaceHanLatinTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(SpaceHanLatinTest, putsOneSpaceWhereHanMeetsLatin)
{
    EXPECT_EQ(PunctuationStyle::spaceHanLatin(GetParam().text).toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpaceHanLatinTest,
    ::testing::Values(
        StyleCase{"both_sides", QStringLiteral("用GitHub发布v2版本"), QStringLiteral("用 GitHub 发布 v2 版本")},
        StyleCase{"digits", QStringLiteral("共3个"), QStringLiteral("共 3 个")},
        StyleCase{"existing_space_kept_single", QStringLiteral("用 GitHub 发布"), QStringLiteral("用 GitHub 发布")},
        StyleCase{"punctuation_between_gets_none", QStringLiteral("好，OK。"), QStringLiteral("好，OK。")},
        StyleCase{"url_edges_spaced", QStringLiteral("看https://example.com/v2版本"),
                  QStringLiteral("看 https://example.com/v2 版本")},
        StyleCase{"url_end_spaced", QStringLiteral("打开www.example.com看看"),
                  QStringLiteral("打开 www.example.com 看看")},
        StyleCase{"code_span_inside_untouched", QStringLiteral("运行`ls目录`就行"), QStringLiteral("运行`ls目录`就行")},
        StyleCase{"traditional_han", QStringLiteral("這個App很好"), QStringLiteral("這個 App 很好")},
        StyleCase{"supplementary_han", QStringLiteral("𠀀A"), QStringLiteral("𠀀 A")},
        StyleCase{"latin_only", QStringLiteral("a1 b2"), QStringLiteral("a1 b2")}),
    [](const ::testing::TestParamInfo<StyleCase>& param) { return std::string(param.param.name); });

class FixedRules final : public AppRuleBook {
public:
    AppRules rules;
    QStringList noted;
    AppRules appRules() const override { return rules; }
    void noteWindow(const WindowIdentity& window) override { noted.append(window.windowClass); }
};

class FixedWindow final : public ActiveWindowClass {
public:
    WindowIdentity window;
    WindowIdentity activeWindow() const override { return window; }
};

struct RuledDictation {
    CoordinatorFakes fakes;
    OpenCCScriptConverter converter;
    TextShaper shaper{converter, [] { return OutputScript::TraditionalTaiwan; }, fakes.log};
    FixedRules rules;
    FixedWindow front;
    std::unique_ptr<AppCoordinator> coordinator;

    explicit RuledDictation(const AppRule& rule)
    {
        rules.rules = AppRules({rule});
        CoordinatorComponents components = fakes.components();
        components.pipeline.finalText = &shaper;
        components.pipeline.appRules = &rules;
        components.pipeline.pressWindow = &front;
        coordinator = std::make_unique<AppCoordinator>(std::move(components));
        fakes.settings.hotkeyChoice = HotkeyChoice::RightSuper;
        fakes.settings.polishConfigured = true;
    }

    void dictate(const QString& windowClass, const QString& transcript)
    {
        front.window = WindowIdentity{7, windowClass};
        coordinator->handleHotkeyPressed();
        // The user moves to another window while speaking: the press decided.
        front.window = WindowIdentity{8, QStringLiteral("other")};
        fakes.clock.advance(1);
        coordinator->handleHotkeyPressed();
        fakes.recognizer.complete(Outcome::success(transcript));
    }
};

// The rule of the window in front at the press shapes the text after the script conversion; with
// 轻度整理 off nothing is sent to the polish model.
TEST(AppRuleInPipeline, theRuleOfThePressWindowShapesTheTextAndCanTurnThePolishOff)
{
    AppRule rule;
    rule.application = QStringLiteral("code");
    rule.punctuation = AppRule::Punctuation::HalfWidth;
    rule.spaceHanLatin = true;
    rule.polish = false;
    RuledDictation dictation(rule);

    dictation.dictate(QStringLiteral("Code"), QStringLiteral("这个软件用GitHub，很好。"));
    EXPECT_TRUE(dictation.fakes.polisher.requests.empty());
    ASSERT_EQ(dictation.fakes.inserter.insertions.size(), 1u);
    EXPECT_EQ(dictation.fakes.inserter.insertions[0].text, QStringLiteral("這個軟體用 GitHub, 很好."));
    EXPECT_TRUE(dictation.fakes.log.lines().contains(QStringLiteral("polish skipped: the rule for code has it off")));
    EXPECT_EQ(dictation.rules.noted, QStringList{QStringLiteral("Code")});
    EXPECT_FALSE(dictation.fakes.inserter.insertions[0].copyOnly);

    // Another window: the plain rule, full-width and polished.
    dictation.dictate(QStringLiteral("gedit"), QStringLiteral("软件，好"));
    ASSERT_EQ(dictation.fakes.polisher.requests.size(), 1u);
    dictation.fakes.polisher.complete(Outcome::success(QStringLiteral("软件，好。")));
    ASSERT_EQ(dictation.fakes.inserter.insertions.size(), 2u);
    EXPECT_EQ(dictation.fakes.inserter.insertions[1].text, QStringLiteral("軟體，好。"));
}

// 仅复制 in the window's rule is a copy-only dictation: the inserter is told, so the card says
// copied rather than pasted.
TEST(AppRuleInPipeline, copyOnlyInTheRuleIsACopyOnlyDictation)
{
    AppRule rule;
    rule.application = QStringLiteral("code");
    rule.pasteKeys = AppRule::PasteKeys::CopyOnly;
    rule.polish = false;
    RuledDictation dictation(rule);
    dictation.dictate(QStringLiteral("code"), QStringLiteral("好"));
    ASSERT_EQ(dictation.fakes.inserter.insertions.size(), 1u);
    EXPECT_TRUE(dictation.fakes.inserter.insertions[0].copyOnly);
}

} // namespace
