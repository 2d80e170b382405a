/*
 * Checks the sentences PolishError::errorDescription composes for the user. Each row builds an
 * error through one of the factory functions and compares the complete sentence, punctuation
 * included. Some sentences are fixed; others carry foreign text, such as a server's body or a
 * library's message, which must come out as one plain line of at most 240 characters. Characters
 * are counted as a reader sees them, not as UTF-16 units.
 */
#include "polish/PolishError.h"

#include <gtest/gtest.h>

namespace {

struct DescriptionCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    PolishError error;
    QString description;
};

// Prints the row's name in failure messages in place of the struct's raw bytes.
void PrintTo(const DescriptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolishErrorDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(PolishErrorDescriptionTest, composesTheUserMessage)
{
    EXPECT_EQ(GetParam().error.errorDescription(), GetParam().description);
}

// Expected when the parser gave no words: the brackets must vanish along with the missing detail.
const QString invalidResponseText = QStringLiteral("豆包轻度整理返回了无法解析的数据。");
// Does not count towards the limit: after this prefix a body of 240 characters is still kept
// whole.
const QString prefix401 = QStringLiteral("豆包轻度整理 API 错误（HTTP 401）：");
// Added after the 240 kept characters, so a shortened body is 241 characters long.
const QString ellipsis = QStringLiteral("…");
// Two code points, each a surrogate pair: four UTF-16 units that count as one character.
const QString thumbsUpMedium = QStringLiteral("👍🏽");
// Three emoji held together by two zero-width joiners: 3 * 2 + 2 = 8 UTF-16 units, still one
// character. A cut by units or code points could leave part of the family behind.
const QString family = QStringLiteral("👨‍👩‍👧");

INSTANTIATE_TEST_SUITE_P(
    Table, PolishErrorDescriptionTest,
    ::testing::Values(
        DescriptionCase{"invalidEndpoint", PolishError::invalidEndpoint(), QStringLiteral("轻度整理接口地址无效。")},
        DescriptionCase{"invalidKey", PolishError::invalidKey(),
                        QStringLiteral("轻度整理 API Key 含有换行等无法发送的字符。")},
        DescriptionCase{"invalidResponse", PolishError::invalidResponse(),
                        QStringLiteral("豆包轻度整理返回了无法解析的数据。")},
        DescriptionCase{"emptyResponse", PolishError::emptyResponse(), QStringLiteral("豆包轻度整理没有返回文字。")},
        DescriptionCase{"server_empty_body", PolishError::server(500, QString()),
                        QStringLiteral("豆包轻度整理 API 错误（HTTP 500）：")},
        DescriptionCase{"server_short_body", PolishError::server(429, QStringLiteral("{\"error\":\"slow down\"}")),
                        QStringLiteral("豆包轻度整理 API 错误（HTTP 429）：{\"error\":\"slow down\"}")},
        DescriptionCase{"server_body_of_exactly_240_kept_whole",
                        PolishError::server(401, QString(240, QLatin1Char('x'))),
                        prefix401 + QString(240, QLatin1Char('x'))},
        DescriptionCase{"server_body_of_241_shortened", PolishError::server(401, QString(241, QLatin1Char('x'))),
                        prefix401 + QString(240, QLatin1Char('x')) + ellipsis},
        DescriptionCase{"server_body_of_300_shortened", PolishError::server(401, QString(300, QLatin1Char('y'))),
                        prefix401 + QString(240, QLatin1Char('y')) + ellipsis},
        DescriptionCase{"server_chinese_body_counts_characters",
                        PolishError::server(401, QStringLiteral("错").repeated(300)),
                        prefix401 + QStringLiteral("错").repeated(240) + ellipsis},
        // The service's words are one plain line: breaks and tabs become spaces, controls go.
        DescriptionCase{"server_body_made_one_plain_line",
                        PolishError::server(400, QStringLiteral("模型\r\n不存在\t\x1b[31m！\u202e")),
                        QStringLiteral("豆包轻度整理 API 错误（HTTP 400）：模型 不存在 [31m！")},
        // 240 emoji with modifiers are 960 UTF-16 units but 240 characters: nothing is cut.
        DescriptionCase{"server_emoji_body_of_240_kept_whole", PolishError::server(401, thumbsUpMedium.repeated(240)),
                        prefix401 + thumbsUpMedium.repeated(240)},
        // Shortening never splits an emoji from its modifier or a joined sequence.
        DescriptionCase{"server_emoji_body_cut_on_character_boundaries",
                        PolishError::server(401, family.repeated(239) + thumbsUpMedium.repeated(2)),
                        prefix401 + family.repeated(239) + thumbsUpMedium + ellipsis},
        DescriptionCase{"not_json", PolishError::notJson(QStringLiteral("illegal value")),
                        QStringLiteral("豆包轻度整理返回了无法解析的数据（illegal value）。")},
        DescriptionCase{"not_json_without_words", PolishError::notJson(QString()), invalidResponseText},
        // Below HTTP: a Chinese sentence says what failed, the library's words follow shortened.
        DescriptionCase{
            "transport_refused",
            PolishError::transport(PolishError::Transport::connectionRefused, QStringLiteral("Connection refused")),
            QStringLiteral("无法连接轻度整理服务：服务器拒绝连接（Connection refused）。")},
        DescriptionCase{
            "transport_host_not_found",
            PolishError::transport(PolishError::Transport::hostNotFound,
                                   QStringLiteral("Host ark.cn-beijing.volces.com not found")),
            QStringLiteral("无法连接轻度整理服务：找不到服务器（Host ark.cn-beijing.volces.com not found）。")},
        DescriptionCase{"transport_closed", PolishError::transport(PolishError::Transport::connectionClosed, {}),
                        QStringLiteral("无法连接轻度整理服务：服务器断开了连接。")},
        DescriptionCase{"transport_tls", PolishError::transport(PolishError::Transport::tlsFailed, QStringLiteral(" ")),
                        QStringLiteral("无法连接轻度整理服务：TLS 握手失败。")},
        DescriptionCase{"transport_timeout",
                        PolishError::transport(PolishError::Transport::timedOut, QStringLiteral("timed out")),
                        QStringLiteral("无法连接轻度整理服务：连接超时（timed out）。")},
        DescriptionCase{"transport_proxy",
                        PolishError::transport(PolishError::Transport::proxyFailed, QStringLiteral("proxy")),
                        QStringLiteral("无法连接轻度整理服务：代理服务器出错（proxy）。")},
        DescriptionCase{"transport_other_detail_made_one_short_line",
                        PolishError::transport(PolishError::Transport::failed,
                                               QStringLiteral("bad\r\nthing\u202e") + QString(300, QLatin1Char('z'))),
                        QStringLiteral("无法连接轻度整理服务：网络错误（bad thing") + QString(231, QLatin1Char('z')) +
                            ellipsis + QStringLiteral("）。")}),
    [](const ::testing::TestParamInfo<DescriptionCase>& param) { return std::string(param.param.name); });

} // namespace
