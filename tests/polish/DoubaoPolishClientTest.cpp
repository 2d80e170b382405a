#include "polish/DoubaoPolishClient.h"

#include "PolishSubstituteProcess.h"
#include "polish/PolishRequest.h"
#include "support/TestCertificateAuthority.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString invalidEndpoint = QStringLiteral("轻度整理接口地址无效。");
const QString invalidResponse = QStringLiteral("豆包轻度整理返回了无法解析的数据。");
const QString emptyResponse = QStringLiteral("豆包轻度整理没有返回文字。");
const QString testKey = QStringLiteral("ark-test-key 0123456789");

// Watches one polish() call: how often and where the completion ran, and whether it ran before
// polish() returned.
struct CallRecord {
    int calls = 0;
    bool polishReturned = false;
    bool calledDuringPolish = false;
    bool onGuiThread = true;
    Outcome outcome = Outcome::failure(QStringLiteral("not completed"));
};

void startPolish(DoubaoPolishClient& client, const QString& text, const PolishSettings& settings,
                 const std::shared_ptr<CallRecord>& record)
{
    client.polish(text, settings, [record](const Outcome& outcome) {
        ++record->calls;
        record->calledDuringPolish = record->calledDuringPolish || !record->polishReturned;
        record->onGuiThread = record->onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        record->outcome = outcome;
    });
    record->polishReturned = true;
}

// Runs one call to its end. The wait is only a guard against a hung test, never a protocol timeout.
CallRecord polishAndWait(DoubaoPolishClient& client, const QString& text, const PolishSettings& settings)
{
    auto record = std::make_shared<CallRecord>();
    startPolish(client, text, settings, record);
    if (!QTest::qWaitFor([&record]() { return record->calls > 0; }, 30000)) {
        ADD_FAILURE() << "the completion never ran";
    }
    // Let anything queued behind the answer run, so a second completion would be seen.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    return *record;
}

QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

class DoubaoPolishClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestCertificateAuthority::instance().trustInDefaultConfiguration(); }

    void SetUp() override { ASSERT_TRUE(TestCertificateAuthority::instance().isValid()); }

    static PolishSettings settingsFor(const PolishSubstituteProcess& substitute, QStringList vocabulary = {})
    {
        return PolishSettings{testKey, QStringLiteral("doubao-seed-2-1-lite-260915"), substitute.endpoint(),
                              std::move(vocabulary)};
    }
};

// ---- Answers of the service, as the user sees them ----------------------------------------------

struct ReplyCase {
    const char* name;
    QByteArray script;
    bool success;
    QString expected; // polished text, or the error description
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolishReplyTest : public DoubaoPolishClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PolishReplyTest, deliversTheOutcomeOnceOnTheGuiThread)
{
    const ReplyCase& c = GetParam();
    PolishSubstituteProcess substitute(c.script);
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;

    const CallRecord record = polishAndWait(client, QStringLiteral("嗯那个我们明天开会吧"), settingsFor(substitute));

    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.calledDuringPolish);
    EXPECT_TRUE(record.onGuiThread);
    ASSERT_EQ(record.outcome.isSuccess(), c.success) << record.outcome.errorDescription().toStdString();
    EXPECT_EQ(c.success ? record.outcome.value() : record.outcome.errorDescription(), c.expected);
    EXPECT_EQ(substitute.requests().size(), 1);
    EXPECT_TRUE(substitute.violations().isEmpty()) << substitute.violations().join(QLatin1Char('\n')).toStdString();
}

const QByteArray body300 = "{\"error\":\"" + QByteArray(288, 'e') + "\"}";

INSTANTIATE_TEST_SUITE_P(
    Table, PolishReplyTest,
    ::testing::Values(
        ReplyCase{"content_string", R"({"content":"整理后的文字"})", true, QStringLiteral("整理后的文字")},
        ReplyCase{"surrounding_blank_lines_trimmed", R"({"content":"\n\n  我们明天开会吧。 \n\n"})", true,
                  QStringLiteral("我们明天开会吧。")},
        ReplyCase{"content_parts_concatenated",
                  R"({"contentParts":[{"type":"text","text":"我们明天"},{"content":"开会吧。"},{"type":"image_url"}]})",
                  true, QStringLiteral("我们明天开会吧。")},
        ReplyCase{"blank_content_is_empty_response", R"({"content":"  \n"})", false, emptyResponse},
        ReplyCase{"parts_without_text_are_empty_response", R"({"contentParts":[{"type":"image_url"}]})", false,
                  emptyResponse},
        ReplyCase{"empty_choices_invalid", R"({"emptyChoices":true})", false, invalidResponse},
        ReplyCase{"wrong_shape_invalid", R"({"body":"{\"choices\":[{\"message\":\"x\"}]}"})", false, invalidResponse},
        ReplyCase{"ok_without_body_invalid", R"({"noBody":true})", false, invalidResponse},
        ReplyCase{"unauthorized_with_long_body_shortened",
                  "{\"status\":401,\"body\":" +
                      QJsonDocument(QJsonArray{QString::fromLatin1(body300)})
                          .toJson(QJsonDocument::Compact)
                          .mid(1)
                          .chopped(1) +
                      "}",
                  false,
                  QStringLiteral("豆包轻度整理 API 错误（HTTP 401）：") + QString::fromLatin1(body300.left(240)) +
                      QStringLiteral("…")},
        ReplyCase{"server_error_without_body", R"({"status":500,"noBody":true})", false,
                  QStringLiteral("豆包轻度整理 API 错误（HTTP 500）：")},
        ReplyCase{"bad_request_body_quoted", R"({"status":400,"body":"模型不存在"})", false,
                  QStringLiteral("豆包轻度整理 API 错误（HTTP 400）：模型不存在")},
        ReplyCase{"rate_limited_body_quoted", R"({"status":429,"body":"{\"error\":\"slow down\"}"})", false,
                  QStringLiteral("豆包轻度整理 API 错误（HTTP 429）：{\"error\":\"slow down\"}")},
        ReplyCase{"not_utf8_body_left_out", R"({"status":503,"bodyBase64":"/+7dzA=="})", false,
                  QStringLiteral("豆包轻度整理 API 错误（HTTP 503）：")},
        // Redirects are not followed: the answer is judged by its own status.
        ReplyCase{"redirect_not_followed", R"({"status":302,"body":"moved"})", false,
                  QStringLiteral("豆包轻度整理 API 错误（HTTP 302）：moved")},
        ReplyCase{"success_status_201_accepted", R"({"status":201,"content":"好的"})", true, QStringLiteral("好的")}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

// An HTML page with status 200 is not JSON: the user is told so in Chinese, with the JSON parser's
// own message.
TEST_F(DoubaoPolishClientTest, nonJsonPageReportsTheParserError)
{
    const QByteArray page = "<html><body>Gateway</body></html>";
    PolishSubstituteProcess substitute(R"({"body":"<html><body>Gateway</body></html>","contentType":"text/html"})");
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;

    const CallRecord record = polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));

    QJsonParseError parseError{};
    QJsonDocument::fromJson(page, &parseError);
    ASSERT_EQ(record.calls, 1);
    ASSERT_FALSE(record.outcome.isSuccess());
    EXPECT_EQ(record.outcome.errorDescription(),
              QStringLiteral("豆包轻度整理返回了无法解析的数据（") + parseError.errorString() + QStringLiteral("）。"));
}

// A server that never answers in time ends in the network layer's own error, once, and the call
// does not wait for the real ten seconds.
TEST_F(DoubaoPolishClientTest, slowServiceTimesOut)
{
    PolishSubstituteProcess substitute(R"({"content":"太晚了","delayMs":20000})");
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client(300ms);

    const CallRecord record = polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));

    ASSERT_EQ(record.calls, 1);
    ASSERT_FALSE(record.outcome.isSuccess());
    const QString description = record.outcome.errorDescription();
    EXPECT_EQ(description, QStringLiteral("请求超时。"));
    EXPECT_EQ(substitute.requests().size(), 1);
}

// The coordinator keeps its client for the life of the process, but a client that goes away with
// a request in flight must neither crash nor call back into its gone owner.
TEST_F(DoubaoPolishClientTest, destroyingTheClientMidRequestIsSafe)
{
    PolishSubstituteProcess substitute(R"({"content":"太晚了","delayMs":500})");
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    auto client = std::make_unique<DoubaoPolishClient>();
    auto record = std::make_shared<CallRecord>();
    startPolish(*client, QStringLiteral("你好"), settingsFor(substitute), record);
    ASSERT_TRUE(QTest::qWaitFor([&substitute]() { return substitute.requests().size() == 1; }, 30000));

    client.reset();
    QTest::qWait(700); // past the scripted answer
    EXPECT_EQ(record->calls, 0);
}

TEST_F(DoubaoPolishClientTest, defaultTimeoutIsTenSeconds)
{
    EXPECT_EQ(DoubaoPolishClient::defaultTimeout, 10s);
    EXPECT_STREQ(DoubaoPolishClient::chatCompletionsEndpoint,
                 "https://ark.cn-beijing.volces.com/api/v3/chat/completions");
}

// ---- Hostile or broken answers: bounded in size, time and words ---------------------------------

const QString tooLarge = QStringLiteral("轻度整理服务返回的数据过大，已停止接收。");
const QString timedOut = QStringLiteral("请求超时。");
const QString prefix500 = QStringLiteral("豆包轻度整理 API 错误（HTTP 500）：");

const QByteArray completionHead = R"({"choices":[{"message":{"content":")";
const QByteArray completionTail = R"("}}]})";

// A raw completion of exactly `bytes` bytes whose content is "x" filler.
QByteArray completionOfSize(qint64 bytes)
{
    return completionHead + QByteArray(bytes - completionHead.size() - completionTail.size(), 'x') + completionTail;
}

QByteArray rawBodyScript(const QByteArray& body, const QByteArray& extra = {})
{
    return R"({"bodyBase64":")" + body.toBase64() + '"' + extra + '}';
}

struct HostileCase {
    const char* name;
    QByteArray script;
    std::chrono::milliseconds timeout;
    bool success;
    QString expected; // polished text, or the error description
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolishHostileReplyTest : public DoubaoPolishClientTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(PolishHostileReplyTest, endsWithABoundedPlainOutcome)
{
    const HostileCase& c = GetParam();
    PolishSubstituteProcess substitute(c.script);
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client(c.timeout);
    QElapsedTimer clock;
    clock.start();

    const CallRecord record = polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));

    EXPECT_EQ(record.calls, 1);
    // Well within the slowest trickle (several seconds), so the deadline, not the service, ended it.
    EXPECT_LT(clock.elapsed(), c.timeout.count() + 1500);
    ASSERT_EQ(record.outcome.isSuccess(), c.success) << record.outcome.errorDescription().left(300).toStdString();
    if (c.success) {
        EXPECT_EQ(record.outcome.value(), c.expected);
        return;
    }
    const QString description = record.outcome.errorDescription();
    EXPECT_EQ(description, c.expected);
    EXPECT_FALSE(description.contains(QLatin1Char('\n')));
    EXPECT_FALSE(description.contains(QChar(0x1b)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PolishHostileReplyTest,
    ::testing::Values(
        // Refused on its announced length.
        HostileCase{"oversized_completion", R"({"paddedBytes":3145728})", 10s, false, tooLarge},
        HostileCase{"oversized_error_page", R"({"status":500,"paddedBytes":3145728})", 10s, false, tooLarge},
        // No length announced: counted as it arrives.
        HostileCase{"oversized_without_length", R"({"paddedBytes":3145728,"noLength":true})", 10s, false, tooLarge},
        // A few KiB on the wire that inflate to 3 MiB: the limit counts what comes out.
        HostileCase{"compressed_past_the_limit", R"({"paddedBytes":3145728,"deflate":true})", 10s, false, tooLarge},
        HostileCase{"one_byte_over_the_limit_without_length",
                    rawBodyScript(completionOfSize(DoubaoPolishClient::maxReplyBytes + 1), R"(,"noLength":true)"), 10s,
                    false, tooLarge},
        HostileCase{"exactly_the_limit_accepted",
                    rawBodyScript(completionOfSize(DoubaoPolishClient::maxReplyBytes), R"(,"noLength":true)"), 10s,
                    true,
                    QString(DoubaoPolishClient::maxReplyBytes - completionHead.size() - completionTail.size(),
                            QLatin1Char('x'))},
        // 16 bytes every 200 ms keep Qt's transfer timeout from ever firing; 400 bytes take 5 s.
        HostileCase{"trickle_past_the_deadline", R"({"content":")" + QByteArray(400, 'x') + R"(","trickleMs":200})",
                    1000ms, false, timedOut},
        HostileCase{"oversized_trickle_past_the_deadline", R"({"paddedBytes":3145728,"trickleMs":200,"noLength":true})",
                    1000ms, false, timedOut},
        // Line breaks, a tab, ESC and a bidi override, 400 000 characters of them: one plain line
        // of 240 characters and the ellipsis.
        HostileCase{"huge_error_text_with_controls", R"({"status":500,"hostileChars":400000})", 10s, false,
                    prefix500 + QStringLiteral("错误 [2J ").repeated(34) + QStringLiteral("错误…")}),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// A service that echoes the credential in its error body must not put it on screen.
TEST_F(DoubaoPolishClientTest, keyNeverAppearsInAnErrorText)
{
    const QByteArray script = "{\"status\":401,\"body\":\"invalid api key: " + testKey.toUtf8() + "\"}";
    PolishSubstituteProcess substitute(script);
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;

    const CallRecord record = polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));

    ASSERT_FALSE(record.outcome.isSuccess());
    EXPECT_TRUE(record.outcome.errorDescription().startsWith(QStringLiteral("豆包轻度整理 API 错误（HTTP 401）：")));
    EXPECT_FALSE(record.outcome.errorDescription().contains(testKey))
        << record.outcome.errorDescription().toStdString();
}

// ---- The request on the wire ------------------------------------------------------------------

TEST_F(DoubaoPolishClientTest, sendsOnePostWithTheTwoHeadersAndExactlyFourMembers)
{
    PolishSubstituteProcess substitute;
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;
    const QString text = QStringLiteral("  嗯 我们明天\n开会吧 \n"); // sent unchanged, untrimmed

    const CallRecord record = polishAndWait(client, text, settingsFor(substitute));

    // The substitute answers with the transcript it received.
    ASSERT_TRUE(record.outcome.isSuccess()) << record.outcome.errorDescription().toStdString();
    EXPECT_EQ(record.outcome.value(), QStringLiteral("嗯 我们明天\n开会吧"));
    EXPECT_TRUE(substitute.violations().isEmpty()) << substitute.violations().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(substitute.requests().size(), 1);
    EXPECT_EQ(substitute.connectionCount(), 1);
    const QJsonObject request = substitute.requests().first();
    EXPECT_EQ(request.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(request.value(QLatin1String("path")).toString(), QStringLiteral("/api/v3/chat/completions"));
    EXPECT_EQ(request.value(QLatin1String("contentType")).toString(), QStringLiteral("application/json"));
    // The key goes unchanged after "Bearer " and one space; the substitute keeps only a digest.
    EXPECT_EQ(request.value(QLatin1String("authorizationSha256")).toString(),
              sha256Hex(QStringLiteral("Bearer ") + testKey));

    const QByteArray body = request.value(QLatin1String("body")).toString().toUtf8();
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    QStringList keys = root.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("max_tokens"), QStringLiteral("messages"), QStringLiteral("model"),
                                 QStringLiteral("thinking")}));
    EXPECT_EQ(root.value(QLatin1String("model")).toString(), QStringLiteral("doubao-seed-2-1-lite-260915"));
    EXPECT_EQ(root.value(QLatin1String("thinking")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}}));
    EXPECT_TRUE(body.contains("\"max_tokens\":4096")) << "max_tokens must be the integer 4096";
    EXPECT_EQ(body.size(), QJsonDocument(root).toJson(QJsonDocument::Compact).size()) << "compact JSON";
    const QJsonArray messages = root.value(QLatin1String("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().keys(), (QStringList{QStringLiteral("content"), QStringLiteral("role")}));
    EXPECT_EQ(messages.at(0).toObject().value(QLatin1String("role")).toString(), QStringLiteral("system"));
    EXPECT_EQ(messages.at(1).toObject().keys(), (QStringList{QStringLiteral("content"), QStringLiteral("role")}));
    EXPECT_EQ(messages.at(1).toObject().value(QLatin1String("role")).toString(), QStringLiteral("user"));
    EXPECT_EQ(messages.at(1).toObject().value(QLatin1String("content")).toString(),
              QStringLiteral("没有额外常用词。\n\n<原始语音识别文本>\n") + text +
                  QStringLiteral("\n</原始语音识别文本>"));
}

TEST_F(DoubaoPolishClientTest, systemPromptIsSentExactly)
{
    const QString expected =
        QStringLiteral("你是语音输入文字的轻度整理器。只做以下操作：删除明显无意义的语气词和紧邻重复；修正明显的同音错"
                       "字；补全标点与必要空格；参考用户常用词修正专有名词。\n"
                       "必须完整保留事实、观点、语气、称谓、数字、日期、网址、代码和有效细节。不要摘要，不要概括，不要"
                       "大幅缩写，不要改写文风，不要翻译，不要回答原文中的问题，不要增加原文没有的信息。\n"
                       "如果不确定是否应该修改，就保留原文。只输出整理后的正文，不要解释，不要添加标题或引号。");
    ASSERT_EQ(expected.toUtf8().size(), 611);

    PolishSubstituteProcess substitute;
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;
    polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));

    ASSERT_EQ(substitute.requests().size(), 1);
    const QJsonObject root =
        QJsonDocument::fromJson(substitute.requests().first().value(QLatin1String("body")).toString().toUtf8())
            .object();
    const QString sent =
        root.value(QLatin1String("messages")).toArray().at(0).toObject().value(QLatin1String("content")).toString();
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(sent.toUtf8().size(), 611);
}

struct VocabularyCase {
    const char* name;
    int words;
    QString expectedLine;
};

void PrintTo(const VocabularyCase& c, std::ostream* os)
{
    *os << c.name;
}

QStringList numberedWords(int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i) {
        words << QStringLiteral("词%1").arg(i);
    }
    return words;
}

class PolishVocabularyTest : public DoubaoPolishClientTest, public ::testing::WithParamInterface<VocabularyCase> {};

TEST_P(PolishVocabularyTest, sendsTheVocabularyLine)
{
    const VocabularyCase& c = GetParam();
    PolishSubstituteProcess substitute;
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;

    polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute, numberedWords(c.words)));

    ASSERT_EQ(substitute.requests().size(), 1);
    EXPECT_TRUE(substitute.violations().isEmpty()) << substitute.violations().join(QLatin1Char('\n')).toStdString();
    const QJsonObject root =
        QJsonDocument::fromJson(substitute.requests().first().value(QLatin1String("body")).toString().toUtf8())
            .object();
    const QString user =
        root.value(QLatin1String("messages")).toArray().at(1).toObject().value(QLatin1String("content")).toString();
    EXPECT_EQ(user, c.expectedLine + QStringLiteral("\n\n<原始语音识别文本>\n你好\n</原始语音识别文本>"));
}

const QString vocabularyIntro = QStringLiteral("用户常用词如下，遇到同音或近音词时优先参考，但不要凭空插入：");

INSTANTIATE_TEST_SUITE_P(
    Table, PolishVocabularyTest,
    ::testing::Values(VocabularyCase{"none", 0, QStringLiteral("没有额外常用词。")},
                      VocabularyCase{"three", 3, vocabularyIntro + QStringLiteral("词0、词1、词2")},
                      VocabularyCase{"first_100_of_150", 150,
                                     vocabularyIntro + numberedWords(100).join(QChar(0x3001))}),
    [](const ::testing::TestParamInfo<VocabularyCase>& param) { return std::string(param.param.name); });

// ---- Endpoints that are refused before anything is sent --------------------------------------

TEST_F(DoubaoPolishClientTest, unusableEndpointsFailBeforePolishReturnsAndSendNothing)
{
    PolishSubstituteProcess substitute;
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;
    const QString https = substitute.endpoint();
    const QStringList endpoints{
        substitute.endpoint(QStringLiteral("http")),
        substitute.endpoint(QStringLiteral("HTTPS")), // the scheme must be exactly "https"
        substitute.endpoint(QStringLiteral("Https")),
        substitute.endpoint(QStringLiteral("wss")),
        substitute.endpoint(QStringLiteral("ftp")),
        QStringLiteral("127.0.0.1/api/v3/chat/completions"),
        QStringLiteral("https://[::1/api"),
        QStringLiteral(" ") + https,
        QString(),
    };
    for (const QString& endpoint : endpoints) {
        PolishSettings settings = settingsFor(substitute);
        settings.endpoint = endpoint;
        auto record = std::make_shared<CallRecord>();
        startPolish(client, QStringLiteral("你好"), settings, record);
        EXPECT_EQ(record->calls, 1) << endpoint.toStdString();
        EXPECT_TRUE(record->calledDuringPolish) << endpoint.toStdString();
        EXPECT_EQ(record->outcome.errorDescription(), invalidEndpoint) << endpoint.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(record->calls, 1) << endpoint.toStdString();
    }

    // A usable call afterwards shows that the substitute records what reaches it: exactly one
    // connection and one request, so none of the refused calls sent anything.
    const CallRecord ok = polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));
    EXPECT_TRUE(ok.outcome.isSuccess()) << ok.outcome.errorDescription().toStdString();
    EXPECT_EQ(substitute.connectionCount(), 1);
    EXPECT_EQ(substitute.requests().size(), 1);
}

// Qt puts header values on the wire as given: a line break in the key would add headers of its
// own choosing to the request. Such a key is refused before anything is sent.
TEST_F(DoubaoPolishClientTest, keysThatCannotGoIntoAHeaderAreRefusedBeforeSending)
{
    PolishSubstituteProcess substitute;
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;
    const QStringList keys{
        QStringLiteral("abc\r\nX-Injected: yes"),
        QStringLiteral("abc\n"),
        QStringLiteral("abc") + QChar(0) + QStringLiteral("def"),
        QStringLiteral("abc") + QChar(0x7f),
    };
    for (const QString& key : keys) {
        PolishSettings settings = settingsFor(substitute);
        settings.apiKey = key;
        auto record = std::make_shared<CallRecord>();
        startPolish(client, QStringLiteral("你好"), settings, record);
        EXPECT_EQ(record->calls, 1);
        EXPECT_TRUE(record->calledDuringPolish);
        EXPECT_EQ(record->outcome.errorDescription(), QStringLiteral("轻度整理 API Key 含有换行等无法发送的字符。"));
    }

    // A tab is allowed inside a header value and goes out unchanged.
    PolishSettings settings = settingsFor(substitute);
    settings.apiKey = QStringLiteral("abc\tdef");
    const CallRecord ok = polishAndWait(client, QStringLiteral("你好"), settings);
    EXPECT_TRUE(ok.outcome.isSuccess()) << ok.outcome.errorDescription().toStdString();
    EXPECT_EQ(substitute.connectionCount(), 1);
    ASSERT_EQ(substitute.requests().size(), 1);
    EXPECT_EQ(substitute.requests().first().value(QLatin1String("authorizationSha256")).toString(),
              sha256Hex(QStringLiteral("Bearer abc\tdef")));
}

// ---- TLS is verified ------------------------------------------------------------------------

TEST_F(DoubaoPolishClientTest, refusesAServerWhoseCertificateIsNotTrusted)
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("self.key")),
                   QStringLiteral("-out"), dir.filePath(QStringLiteral("self.pem"))});
    ASSERT_TRUE(openssl.waitForFinished(30000)) << "openssl did not finish";
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

    PolishSubstituteProcess substitute({}, dir.filePath(QStringLiteral("self.pem")),
                                       dir.filePath(QStringLiteral("self.key")));
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    DoubaoPolishClient client;

    const CallRecord record = polishAndWait(client, QStringLiteral("你好"), settingsFor(substitute));

    ASSERT_EQ(record.calls, 1);
    EXPECT_FALSE(record.outcome.isSuccess());
    EXPECT_TRUE(record.outcome.errorDescription().startsWith(QStringLiteral("无法连接轻度整理服务：TLS 握手失败（")))
        << record.outcome.errorDescription().toStdString();
    EXPECT_TRUE(substitute.requests().isEmpty()) << "the request must not be sent over an unverified connection";
}

// ---- Failures below HTTP are told in a Chinese sentence ---------------------------------------

TEST_F(DoubaoPolishClientTest, aRefusedConnectionIsToldInChineseWithTheLibrarysWords)
{
    // A port that was free a moment ago: nothing listens there now.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    DoubaoPolishClient client;

    const CallRecord record =
        polishAndWait(client, QStringLiteral("你好"),
                      PolishSettings{testKey,
                                     QStringLiteral("m"),
                                     QStringLiteral("https://127.0.0.1:%1/api/v3/chat/completions").arg(port),
                                     {}});

    ASSERT_EQ(record.calls, 1);
    ASSERT_FALSE(record.outcome.isSuccess());
    EXPECT_EQ(record.outcome.errorDescription(),
              QStringLiteral("无法连接轻度整理服务：服务器拒绝连接（Connection refused）。"));
}

} // namespace
