/*
 * Feeds reply bodies to DoubaoPolishClient::extractText and checks the Outcome: the assistant's
 * text on success, the error description on failure. A table covers bodies that are valid JSON,
 * where an unusable shape must give one fixed sentence. A separate test covers bodies the JSON
 * parser rejects, where the description must be the parser's own message for the same bytes.
 */
#include "polish/DoubaoPolishClient.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <gtest/gtest.h>

namespace {

// Written out instead of being taken from the client, so a change of wording makes the failing
// rows fail. The parser test uses it as the text it must not get.
const QString invalidResponse = QStringLiteral("豆包轻度整理返回了无法解析的数据。");

struct ExtractCase {
    const char* name;
    QByteArray body;
    bool success;
    QString expected; // the text, or the error description
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside ExtractCase;
// without it a failing row is printed as raw bytes.
void PrintTo(const ExtractCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtractTextTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTextTest, readsTheAssistantText)
{
    const ExtractCase& c = GetParam();
    const Outcome outcome = DoubaoPolishClient::extractText(c.body);
    // Must stop the test on a mismatch: the next line calls value() on the strength of c.success
    // alone.
    ASSERT_EQ(outcome.isSuccess(), c.success) << outcome.errorDescription().toStdString();
    EXPECT_EQ(c.success ? outcome.value() : outcome.errorDescription(), c.expected);
}

// Texts of content parts are joined with nothing between them: "前半" and "后半" give "前半后半". An array
// without usable text is still a success with empty text, while null content is a failure. One
// entry of choices that is no object spoils the reply, even when the first entry is fine. Row
// names become test names, so they must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractTextTest,
    ::testing::Values(
        ExtractCase{"content_string", R"({"choices":[{"message":{"content":"整理后的文字"}}]})", true,
                    QStringLiteral("整理后的文字")},
        // extractText returns the content unchanged; trimming is the caller's step.
        ExtractCase{"content_string_untrimmed", R"({"choices":[{"message":{"content":"\n 文字 \n"}}]})", true,
                    QStringLiteral("\n 文字 \n")},
        ExtractCase{"only_first_choice", R"({"choices":[{"message":{"content":"一"}},{"message":{"content":"二"}}]})",
                    true, QStringLiteral("一")},
        ExtractCase{"content_parts_text_then_content",
                    R"({"choices":[{"message":{"content":[{"type":"text","text":"前半"},{"content":"后半"}]}}]})", true,
                    QStringLiteral("前半后半")},
        ExtractCase{"content_parts_text_wins_over_content",
                    R"({"choices":[{"message":{"content":[{"text":"甲","content":"乙"}]}}]})", true,
                    QStringLiteral("甲")},
        ExtractCase{"content_parts_non_string_text_falls_back_to_content",
                    R"({"choices":[{"message":{"content":[{"text":5,"content":"乙"}]}}]})", true, QStringLiteral("乙")},
        ExtractCase{"content_parts_without_text_give_empty",
                    R"({"choices":[{"message":{"content":[{"type":"image_url"},{"text":null}]}}]})", true, QString()},
        ExtractCase{"content_parts_empty_array", R"({"choices":[{"message":{"content":[]}}]})", true, QString()},
        ExtractCase{"content_parts_with_non_object", R"({"choices":[{"message":{"content":["甲"]}}]})", false,
                    invalidResponse},
        ExtractCase{"choices_empty", R"({"choices":[]})", false, invalidResponse},
        ExtractCase{"choices_missing", R"({"id":"x"})", false, invalidResponse},
        ExtractCase{"choices_not_array", R"({"choices":{"message":{"content":"x"}}})", false, invalidResponse},
        ExtractCase{"choices_with_non_object", R"({"choices":[{"message":{"content":"x"}},3]})", false,
                    invalidResponse},
        ExtractCase{"message_missing", R"({"choices":[{"delta":{"content":"x"}}]})", false, invalidResponse},
        ExtractCase{"message_not_object", R"({"choices":[{"message":"x"}]})", false, invalidResponse},
        ExtractCase{"content_number", R"({"choices":[{"message":{"content":42}}]})", false, invalidResponse},
        ExtractCase{"content_null", R"({"choices":[{"message":{"content":null}}]})", false, invalidResponse},
        ExtractCase{"content_missing", R"({"choices":[{"message":{"role":"assistant"}}]})", false, invalidResponse},
        ExtractCase{"top_level_array", R"([{"choices":[]}])", false, invalidResponse}),
    [](const ::testing::TestParamInfo<ExtractCase>& param) { return std::string(param.param.name); });

// A body that is not JSON at all fails with the parser's own message, not a PolishError.
TEST(ExtractTextParserError, reportsTheParsersOwnMessage)
{
    const QList<QByteArray> bodies{"<html><body>502 Bad Gateway</body></html>", "{\"choices\":[", "\xff\xfe{}"};
    for (const QByteArray& body : bodies) {
        QJsonParseError parseError{};
        QJsonDocument::fromJson(body, &parseError);
        // Guards the comparison below: for a body that did parse, errorString() would only say
        // that no error occurred.
        ASSERT_NE(parseError.error, QJsonParseError::NoError);
        const Outcome outcome = DoubaoPolishClient::extractText(body);
        ASSERT_FALSE(outcome.isSuccess());
        EXPECT_EQ(outcome.errorDescription(), parseError.errorString()) << body.toStdString();
        EXPECT_NE(outcome.errorDescription(), invalidResponse);
    }
}

} // namespace
