// The substitute is the only thing that sees the client's requests in these tests, so its checks
// must themselves catch a request that departs from the exchange.

#include "PolishSubstituteProcess.h"
#include "polish/PolishRequest.h"
#include "support/TestCertificateAuthority.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Comes from the client's own request builder, so a row that alters it departs from a real request
// in just that one point.
QByteArray validBody()
{
    return PolishRequest::body(QStringLiteral("你好"), QStringLiteral("model-x"), {});
}

// Applies one change to the parsed valid body and writes it out again. Compact output is needed
// here: indentation is a violation of its own, as the indented_json row shows, and would blur what
// the row is about.
QByteArray bodyWith(const std::function<void(QJsonObject&)>& change)
{
    QJsonObject root = QJsonDocument::fromJson(validBody()).object();
    change(root);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

struct BadRequestCase {
    const char* name;
    QByteArray method;
    // Takes the place of the usual path in the endpoint; scheme, host and port stay as they are.
    QString path;
    // When false, the header is left out altogether instead of being sent empty.
    bool withAuthorization;
    QByteArray body;
    QString violation; // a part of the expected violation line
};

// Lets GoogleTest name the row in a failure instead of dumping its bytes.
void PrintTo(const BadRequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolishSubstituteTest : public ::testing::TestWithParam<BadRequestCase> {
protected:
    // Runs once, before the first row. The requests use the default TLS configuration, so the test
    // CA has to be trusted there before the first handshake.
    static void SetUpTestSuite() { TestCertificateAuthority::instance().trustInDefaultConfiguration(); }
};

TEST_P(PolishSubstituteTest, answersABadRequestWith400AndAViolation)
{
    const BadRequestCase& c = GetParam();
    // A new substitute for each row, with its own directory, so the violations read below can only
    // stem from this row's request.
    PolishSubstituteProcess substitute;
    ASSERT_TRUE(substitute.startError().isEmpty()) << substitute.startError().toStdString();
    QString endpoint = substitute.endpoint();
    endpoint.replace(QStringLiteral("/api/v3/chat/completions"), c.path);
    QNetworkRequest request{QUrl(endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (c.withAuthorization) {
        request.setRawHeader("Authorization", "Bearer k");
    }
    QNetworkAccessManager network;
    // Takes the method as data, so the GET row and the POST rows share one path through the test.
    QNetworkReply* reply = network.sendCustomRequest(request, c.method, c.body);
    // Runs the event loop while waiting; without it the reply could not make progress.
    ASSERT_TRUE(QTest::qWaitFor([reply]() { return reply->isFinished(); }, 30000));

    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    // Ties the 400 to the substitute's own answer.
    EXPECT_TRUE(reply->readAll().contains("polish-substitute"));
    const QStringList violations = substitute.violations();
    // One matching line is enough, because a request may break more than one rule: the GET row has
    // an empty body as well.
    EXPECT_TRUE(std::any_of(violations.begin(), violations.end(), [&c](const QString& line) {
        return line.contains(c.violation);
    })) << violations.join(QLatin1Char('\n')).toStdString();
    delete reply;
}

// Each row names the rule it breaks by a fragment of the violation, so a rejection for another
// reason does not pass. Where a key is already in the object, insert replaces its value, so
// changing it leaves the number of members alone; the fifth_member row adds a new key instead.
INSTANTIATE_TEST_SUITE_P(
    Table, PolishSubstituteTest,
    ::testing::Values(
        BadRequestCase{
            "get_method", "GET", QStringLiteral("/api/v3/chat/completions"), true, {}, QStringLiteral("method")},
        BadRequestCase{"wrong_path", "POST", QStringLiteral("/v1/chat/completions"), true, validBody(),
                       QStringLiteral("path")},
        BadRequestCase{"no_authorization", "POST", QStringLiteral("/api/v3/chat/completions"), false, validBody(),
                       QStringLiteral("Authorization")},
        BadRequestCase{"fifth_member", "POST", QStringLiteral("/api/v3/chat/completions"), true,
                       bodyWith([](QJsonObject& root) { root.insert(QStringLiteral("temperature"), 0.2); }),
                       QStringLiteral("exactly model")},
        BadRequestCase{"max_tokens_changed", "POST", QStringLiteral("/api/v3/chat/completions"), true,
                       bodyWith([](QJsonObject& root) { root.insert(QStringLiteral("max_tokens"), 1024); }),
                       QStringLiteral("max_tokens")},
        BadRequestCase{"thinking_enabled", "POST", QStringLiteral("/api/v3/chat/completions"), true,
                       bodyWith([](QJsonObject& root) {
                           root.insert(QStringLiteral("thinking"),
                                       QJsonObject{{QStringLiteral("type"), QStringLiteral("enabled")}});
                       }),
                       QStringLiteral("thinking")},
        BadRequestCase{"one_message", "POST", QStringLiteral("/api/v3/chat/completions"), true,
                       bodyWith([](QJsonObject& root) {
                           // toArray() returns a copy, so the shortened array has to be inserted
                           // again to take effect.
                           QJsonArray messages = root.value(QStringLiteral("messages")).toArray();
                           messages.removeFirst();
                           root.insert(QStringLiteral("messages"), messages);
                       }),
                       QStringLiteral("messages")},
        BadRequestCase{"user_message_without_delimiters", "POST", QStringLiteral("/api/v3/chat/completions"), true,
                       bodyWith([](QJsonObject& root) {
                           QJsonArray messages = root.value(QStringLiteral("messages")).toArray();
                           // Index 1 is the user message. The new one has the right role and the
                           // same text as validBody(), but the text stands bare.
                           messages.replace(1, QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                           {QStringLiteral("content"), QStringLiteral("你好")}});
                           root.insert(QStringLiteral("messages"), messages);
                       }),
                       QStringLiteral("delimiters")},
        BadRequestCase{"indented_json", "POST", QStringLiteral("/api/v3/chat/completions"), true,
                       QJsonDocument::fromJson(validBody()).toJson(QJsonDocument::Indented),
                       QStringLiteral("compact")}),
    [](const ::testing::TestParamInfo<BadRequestCase>& param) { return std::string(param.param.name); });

} // namespace
