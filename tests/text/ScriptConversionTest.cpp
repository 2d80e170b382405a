#include "app/AppCoordinator.h"
#include "support/fakes/PipelineFakes.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "text/OpenCCScriptConverter.h"
#include "text/TextShaper.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ScriptCase {
    const char* name;
    OutputScript script;
    QString simplified;
    QString expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenCCConversionTest : public ::testing::TestWithParam<ScriptCase> {};

// OpenCC with the dictionaries the system has: phrases, not characters one by one.
TEST_P(OpenCCConversionTest, convertsPhraseByPhrase)
{
    const ScriptCase& c = GetParam();
    OpenCCScriptConverter converter;
    ASSERT_EQ(converter.unavailableReason(c.script).toStdString(), "");
    const std::optional<QString> converted = converter.convert(c.simplified, c.script);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenCCConversionTest,
    ::testing::Values(
        // Taiwan's own words, not only its characters.
        ScriptCase{"taiwan_phrases", OutputScript::TraditionalTaiwan, QStringLiteral("这个软件的鼠标支持很好。"),
                   QStringLiteral("這個軟體的滑鼠支援很好。")},
        // One simplified character, two traditional ones, chosen by the phrase.
        ScriptCase{"taiwan_one_to_many", OutputScript::TraditionalTaiwan, QStringLiteral("头发发财"),
                   QStringLiteral("頭髮發財")},
        ScriptCase{"hongkong", OutputScript::TraditionalHongKong, QStringLiteral("这个软件很好用"),
                   QStringLiteral("這個軟件很好用")},
        // Latin text, digits, emoji and line breaks go through untouched.
        ScriptCase{"mixed_text_untouched", OutputScript::TraditionalTaiwan,
                   QStringLiteral("用 GitHub 发布 v2.0 版本 👍\n第二行"),
                   QStringLiteral("用 GitHub 釋出 v2.0 版本 👍\n第二行")},
        ScriptCase{"simplified_is_the_text_itself", OutputScript::Simplified, QStringLiteral("软件"),
                   QStringLiteral("软件")}),
    [](const ::testing::TestParamInfo<ScriptCase>& param) { return std::string(param.param.name); });

TEST(OpenCCConversion, missingDictionariesLeaveTheTextAsItIsAndSaySo)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    OpenCCScriptConverter converter(empty.path());
    EXPECT_FALSE(converter.convert(QStringLiteral("软件"), OutputScript::TraditionalTaiwan).has_value());
    EXPECT_TRUE(converter.unavailableReason(OutputScript::TraditionalTaiwan).contains(QStringLiteral("s2twp.json")));
    EXPECT_EQ(converter.unavailableReason(OutputScript::Simplified), QString());

    RecordingDiagnosticLog log;
    const TextShaper shaper(
        converter, [] { return OutputScript::TraditionalTaiwan; }, log);
    EXPECT_EQ(shaper.shape(QStringLiteral("软件")), QStringLiteral("软件"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("text not converted to traditional-taiwan: ")));
}

// The whole dictation with the real conversion: the window and the history get the chosen script,
// the recogniser and the polish model the vocabulary as the user wrote it.
TEST(OpenCCConversion, aDictationGoesOutInTheChosenScript)
{
    CoordinatorFakes fakes;
    OpenCCScriptConverter converter;
    OutputScript script = OutputScript::TraditionalTaiwan;
    const TextShaper shaper(
        converter, [&script] { return script; }, fakes.log);
    CoordinatorComponents components = fakes.components();
    components.pipeline.finalText = &shaper;
    AppCoordinator coordinator(std::move(components));

    fakes.settings.hotkeyChoice = HotkeyChoice::RightSuper;
    fakes.settings.polishConfigured = true;
    fakes.vocabulary.hotwords = {QStringLiteral("软件")};
    fakes.vocabulary.allWords = {QStringLiteral("软件")};
    coordinator.handleHotkeyPressed();
    fakes.clock.advance(1);
    coordinator.handleHotkeyPressed();
    fakes.recognizer.complete(Outcome::success(QStringLiteral("这个软件的鼠标很好")));
    ASSERT_EQ(fakes.polisher.requests.size(), 1u);
    fakes.polisher.complete(Outcome::success(QStringLiteral("这个软件的鼠标很好。")));

    ASSERT_EQ(fakes.inserter.insertions.size(), 1u);
    EXPECT_EQ(fakes.inserter.insertions[0].text, QStringLiteral("這個軟體的滑鼠很好。"));
    ASSERT_EQ(fakes.history.records.size(), 1u);
    EXPECT_EQ(fakes.history.records[0].rawText, QStringLiteral("这个软件的鼠标很好"));
    EXPECT_EQ(fakes.history.records[0].finalText, QStringLiteral("這個軟體的滑鼠很好。"));
    ASSERT_EQ(fakes.recognizer.starts.size(), 1u);
    EXPECT_EQ(fakes.recognizer.starts[0].hotwords, QStringList{QStringLiteral("软件")});
    EXPECT_EQ(fakes.polisher.requests[0].settings.vocabulary, QStringList{QStringLiteral("软件")});
}

} // namespace
