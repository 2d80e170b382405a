// The service refuses the WebSocket upgrade for reasons of the account (a wrong key, a resource not
// granted, a quota, its own trouble) with an HTTP status, a log id and a short JSON body. Each
// refusal must tell the user what to do, carry the log id, and never show the key.

#include "SubstituteService.h"
#include "asr/DoubaoASRClient.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Distinctive values, so that finding one in a log line or a message can only mean that the
// credential itself got there.
const QString apiKey = QStringLiteral("test-key-5b1f0e7a");
const QString accessToken = QStringLiteral("token-77c2d90e");

struct RefusalCase {
    const char* name;
    QStringList arguments;
    SpeechCredentialKind credentialKind;
    QString expected;
};

void PrintTo(const RefusalCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// Arguments that make the substitute answer the upgrade with this status. A null body leaves out
// --refusal-body altogether, which is how the cases without a service message are made.
QStringList refuse(const char* status, const char* body = nullptr)
{
    QStringList arguments{QStringLiteral("--refuse-upgrade"), QString::fromLatin1(status)};
    if (body) {
        arguments << QStringLiteral("--refusal-body") << QString::fromUtf8(body);
    }
    return arguments;
}

// The whole message when a 403 body yields nothing usable (garbage, huge or slow); when the body
// does hold a message, the case appends it to this text.
const QString noPermission = QStringLiteral(
    "豆包语音识别拒绝访问（HTTP 403）：这个 API Key 没有使用该服务的权限，请在豆包语音控制台检查它的权限。");

class AccountRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        // The HTTP status travels inside TLS, so without this trust each case would end in a
        // certificate error before any refusal could be read.
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }
};

TEST_P(AccountRefusal, SaysWhatToDoWithTheLogID)
{
    SubstituteService service(GetParam().arguments);
    ASSERT_TRUE(service.isListening());
    RecordingDiagnosticLog log;
    // The body's wait is short here: the "slow" body never comes.
    ASRTimeouts timeouts{10s, 10s, 10s, 10s};
    // The four values above leave this field at its default, so it is set by name. It stays far
    // below the 15 s wait, and the slow case still ends with the plain 403 message.
    timeouts.refusalBody = 300ms;
    DoubaoASRClient client(log, timeouts);

    // The protocol is not set here, unlike in the tests of one dialect, so the single LOGID line
    // checked below also shows that no second attempt was made.
    RecognitionSettings settings{
        apiKey, QStringLiteral("volc.seedasr.sauc.duration"), service.endpoint(), QStringLiteral("zh-CN"), {}};
    // Both kinds of credentials are filled in whichever kind is chosen, so the search below also
    // covers the one that is not in use.
    settings.credentialKind = GetParam().credentialKind;
    settings.appID = QStringLiteral("app-1234");
    settings.accessToken = accessToken;
    std::optional<Outcome> outcome;
    client.start(settings, [&outcome](const Outcome& result) { outcome = result; });
    client.sendPCM(QByteArray(6400, '\0'));
    client.finish();
    // Runs the event loop until the callback has stored its result. The bound exceeds each 10 s
    // timeout, so one expired phase shows up as a wrong message and not as a missing outcome.
    ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 15000));

    EXPECT_FALSE(outcome->isSuccess());
    EXPECT_EQ(outcome->errorDescription(), GetParam().expected);
    const QStringList logIDs = service.linesStartingWith(QStringLiteral("LOGID "));
    ASSERT_EQ(logIDs.size(), 1) << "the refusal is not tried again in the other dialect";
    // "LOGID " is six characters long, so mid(6) leaves the bare id.
    EXPECT_EQ(outcome->serviceLogID(), logIDs.constFirst().mid(6));
    for (const QString& line : log.lines() + log.systemLines() + QStringList{outcome->errorDescription()}) {
        EXPECT_FALSE(line.contains(apiKey) || line.contains(accessToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        EXPECT_LE(line.size(), 400);
    }
}

// Three kinds of 403 are told apart: with no body, or with the code 45000030 in it, the message
// names the resource to open; any other body gives the general permission message. In
// OtherForbidden the escape character and the final newline of the service's text are gone from
// the expected message, while the harmless "[31m" stays.
INSTANTIATE_TEST_SUITE_P(
    Statuses, AccountRefusal,
    ::testing::Values(
        RefusalCase{"WrongApiKey", refuse("401"), SpeechCredentialKind::apiKey,
                    QStringLiteral("豆包语音识别拒绝了 API Key（HTTP 401）：它不正确或已失效，请在设置中重新填写从豆包"
                                   "语音控制台复制的 API Key。")},
        RefusalCase{"WrongAccessToken", refuse("401"), SpeechCredentialKind::appKey,
                    QStringLiteral("豆包语音识别拒绝了 APP ID 与 Access Token（HTTP 401）：它不正确或已失效，请在设置"
                                   "中重新填写从豆包语音控制台复制的 APP ID 与 Access Token。")},
        RefusalCase{"ResourceNotGranted", refuse("403"), SpeechCredentialKind::apiKey,
                    QStringLiteral("豆包语音识别没有为你的账号开通资源 模型 2.0（volc.seedasr.sauc.duration）：请在豆包"
                                   "语音控制台的“开通管理”中开通它，或在设置的“资源 ID”中改用已开通的资源。")},
        RefusalCase{"NotGrantedByCodeAlone", refuse("403", R"({"header":{"code":45000030,"message":"denied"}})"),
                    SpeechCredentialKind::apiKey,
                    QStringLiteral("豆包语音识别没有为你的账号开通资源 模型 2.0（volc.seedasr.sauc.duration）：请在豆包"
                                   "语音控制台的“开通管理”中开通它，或在设置的“资源 ID”中改用已开通的资源。")},
        RefusalCase{"OtherForbidden", refuse("403", "{\"message\":\"account \\u001b[31m suspended\\n\"}"),
                    SpeechCredentialKind::apiKey, noPermission + QStringLiteral("服务说明：account [31m suspended")},
        RefusalCase{"ForbiddenWithGarbage", refuse("403", "garbage"), SpeechCredentialKind::apiKey, noPermission},
        RefusalCase{"ForbiddenWithAHugeBody", refuse("403", "huge"), SpeechCredentialKind::apiKey, noPermission},
        RefusalCase{"ForbiddenWithASlowBody", refuse("403", "slow"), SpeechCredentialKind::apiKey, noPermission},
        RefusalCase{"Quota", refuse("429"), SpeechCredentialKind::apiKey,
                    QStringLiteral("豆包语音识别的调用额度或并发数已用完（HTTP 429），请稍后再试或在控制台提高额度。")},
        RefusalCase{"ServiceTrouble", refuse("503"), SpeechCredentialKind::apiKey,
                    QStringLiteral("豆包语音识别服务暂时出了问题（HTTP 503），请稍后再试。")},
        RefusalCase{"AnyOtherStatus",
                    {QStringLiteral("--refuse"), QStringLiteral("404")},
                    SpeechCredentialKind::apiKey,
                    QStringLiteral("无法连接豆包语音识别服务：服务拒绝了连接请求（HTTP 404 Refused）。")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
