#include "asr/DoubaoASRClient.h"

#include "SubstituteService.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr int waitBoundMs = 15000; // bounds a hung test; the protocol timeouts are injected below
const QString apiKey = QStringLiteral("test-key-5b1f0e7a");

// One 6400-byte chunk whose first bytes tell the chunks apart on the service side.
QByteArray chunk(int number)
{
    QByteArray pcm(6400, '\0');
    for (int i = 0; i < pcm.size(); i += 2) {
        pcm[i] = static_cast<char>((i * 31 + number) & 0xFF);
    }
    pcm[0] = static_cast<char>(0xA0 + number);
    return pcm;
}

QString chunkTag(int number)
{
    return QStringLiteral("AUDIO 6400 %1").arg(QString::fromLatin1(chunk(number).left(4).toHex()));
}

class DoubaoASRClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }

    void makeClient(ASRTimeouts timeouts)
    {
        m_client = std::make_unique<DoubaoASRClient>(m_log, timeouts);
        m_client->setOnPartial([this](const QString& text) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            m_partials.append(text);
        });
    }

    RecognitionSettings settings(const SubstituteService& service, QStringList hotwords = {}) const
    {
        return RecognitionSettings{apiKey, QStringLiteral("volc.seedasr.sauc.duration"), service.endpoint(),
                                   QStringLiteral("zh-CN"), std::move(hotwords)};
    }

    void start(const RecognitionSettings& s)
    {
        m_client->start(s, [this](const Outcome& outcome) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            m_outcomes.push_back(outcome);
        });
    }

    std::optional<Outcome> waitForOutcome()
    {
        (void)QTest::qWaitFor([this] { return !m_outcomes.empty(); }, waitBoundMs);
        return m_outcomes.empty() ? std::nullopt : std::optional<Outcome>(m_outcomes.front());
    }

    RecordingDiagnosticLog m_log;
    std::unique_ptr<DoubaoASRClient> m_client;
    std::vector<Outcome> m_outcomes;
    QStringList m_partials;
};

// Generous timeouts for paths that must not time out on a busy machine.
constexpr ASRTimeouts relaxed{10s, 10s, 10s};
// Short ones for the paths that are meant to time out.
// Short enough to keep the suite quick, long enough that a loaded machine (sanitizers, parallel tests)
// still finishes a TLS handshake before a timeout fires.
constexpr ASRTimeouts brisk{1000ms, 1000ms, 1000ms};

TEST_F(DoubaoASRClientTest, NormalSequenceStreamsAudioInOrderAndDeliversTheFinalText)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service, {QStringLiteral("豆包"), QStringLiteral("ToDesk")}));
    m_client->sendPCM(chunk(1)); // buffered until the session is accepted
    m_client->sendPCM(chunk(2));
    m_client->sendPCM(QByteArray()); // ignored
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO"), 2));
    m_client->sendPCM(chunk(3)); // streamed at once
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO"), 3));
    m_client->finish();

    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    EXPECT_EQ(m_partials, (QStringList{QStringLiteral("你"), QStringLiteral("你好"), QStringLiteral("你好，")}));

    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    const QStringList lines = service.lines();
    EXPECT_EQ(
        service.linesStartingWith(QStringLiteral("CONNECTION")),
        QStringList{QStringLiteral("CONNECTION path=/api/v3/sauc/bigmodel_async resource=volc.seedasr.sauc.duration")});
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO")), (QStringList{chunkTag(1), chunkTag(2), chunkTag(3)}));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("FRAME 100")).value(0),
              QStringLiteral(R"(FRAME 100 language=- hotwords={"hotwords":[{"word":"豆包"},{"word":"ToDesk"}]})"));
    EXPECT_GT(lines.indexOf(QStringLiteral("FRAME 102")), lines.indexOf(chunkTag(3)));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")), QStringList{QStringLiteral("CLOSED 1001")});
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_outcomes.size(), 1u);
}

TEST_F(DoubaoASRClientTest, FinishBeforeTheSessionStartsSendsBufferedAudioThenFinishSession)
{
    SubstituteService service({QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("--no-interim")});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service));
    for (int i = 1; i <= 4; ++i) {
        m_client->sendPCM(chunk(i));
    }
    m_client->finish();

    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    const QStringList lines = service.lines();
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO")),
              (QStringList{chunkTag(1), chunkTag(2), chunkTag(3), chunkTag(4)}));
    EXPECT_GT(lines.indexOf(QStringLiteral("FRAME 102")), lines.indexOf(chunkTag(4)));
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DoubaoASRClientTest, AudioAfterFinishIsDropped)
{
    SubstituteService service({QStringLiteral("--delay"), QStringLiteral("100")});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO")));
    m_client->finish();
    m_client->sendPCM(chunk(2));

    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isSuccess());
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO")), QStringList{chunkTag(1)});
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DoubaoASRClientTest, FinalResultBeforeFinishEndsTheSessionAndLaterCallsDoNothing)
{
    SubstituteService service({QStringLiteral("--at"), QStringLiteral("audio=early-final")});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    m_client->sendPCM(chunk(2));
    m_client->finish();
    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")), QStringList{QStringLiteral("CLOSED 1001")});
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO")).size(), 1);
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_outcomes.size(), 1u);
}

TEST_F(DoubaoASRClientTest, EmptyFinalTranscriptFallsBackToTheLatestInterim)
{
    SubstituteService service({QStringLiteral("--final-empty")});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    m_client->sendPCM(chunk(2));
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO"), 2));
    (void)QTest::qWaitFor([this] { return m_partials.size() == 2; }, waitBoundMs);
    m_client->finish();
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好"));
}

struct MisbehaviourCase {
    const char* name;
    QStringList arguments;
    // The failure the user sees; nothing for a success. "*text" stands for a transport error in Qt's
    // words that contains text.
    std::optional<QString> failure;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const MisbehaviourCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class ClientAgainstMisbehavingService : public DoubaoASRClientTest,
                                        public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(ClientAgainstMisbehavingService, EndsWithTheRightOutcome)
{
    SubstituteService service(GetParam().arguments);
    ASSERT_TRUE(service.isListening());
    makeClient(brisk);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    m_client->finish();

    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    if (!GetParam().failure) {
        EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
        EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    } else if (GetParam().failure->startsWith(QLatin1Char('*'))) {
        EXPECT_FALSE(outcome->isSuccess());
        EXPECT_FALSE(outcome->errorDescription().isEmpty());
        EXPECT_TRUE(outcome->errorDescription().contains(GetParam().failure->mid(1)))
            << outcome->errorDescription().toStdString();
    } else {
        EXPECT_FALSE(outcome->isSuccess());
        EXPECT_EQ(outcome->errorDescription(), *GetParam().failure);
    }
    EXPECT_FALSE(outcome->errorDescription().contains(apiKey));
    // Exactly one outcome, also once the (short) timeouts have long passed.
    QTest::qWait(1500);
    EXPECT_EQ(m_outcomes.size(), 1u);
    EXPECT_TRUE(service.violations().isEmpty()) << service.violations().join(QLatin1Char('\n')).toStdString();
}

QStringList at(const char* phrase)
{
    return {QStringLiteral("--at"), QString::fromUtf8(phrase)};
}

const QString connectionTimeout = QStringLiteral("连接豆包语音识别服务超时。");
const QString recognitionTimeout = QStringLiteral("等待豆包返回识别结果超时。");

INSTANTIATE_TEST_SUITE_P(
    Scripts, ClientAgainstMisbehavingService,
    ::testing::Values(
        MisbehaviourCase{"ConnectionFailedWithReason", at("connect=fail:账号未开通"),
                         QStringLiteral("豆包 API 错误：账号未开通")},
        MisbehaviourCase{"ConnectionFailedUndecodable", at("connect=fail-invalid"),
                         QStringLiteral("豆包 API 错误：连接失败")},
        MisbehaviourCase{"GzipErrorFrame", at("connect=error:45000001:invalid key"),
                         QStringLiteral("豆包 API 错误：45000001: invalid key")},
        MisbehaviourCase{"PlainErrorFrameWhileStreaming", at("audio=error-plain:12:abc"),
                         QStringLiteral("豆包 API 错误：12: abc")},
        MisbehaviourCase{"SilentAfterStartConnection", at("connect=silent"), connectionTimeout},
        MisbehaviourCase{"SilentAfterStartSession", at("session=silent"), connectionTimeout},
        MisbehaviourCase{"SessionStartedWithAnotherId", at("session=wrong-id"), connectionTimeout},
        MisbehaviourCase{"SessionStartedWithoutId", at("session=no-id"), connectionTimeout},
        MisbehaviourCase{"SilentAfterFinishSession", at("finish=silent"), recognitionTimeout},
        MisbehaviourCase{"SessionFinishedWithAnotherId", at("finish=wrong-id"), recognitionTimeout},
        MisbehaviourCase{"ThreeByteMessage", at("connect=short"), QStringLiteral("豆包返回了无法解析的数据。")},
        MisbehaviourCase{"PayloadMarkedGzipIsNot", at("session=garbage"), QStringLiteral("gzip 编解码失败（-3）。")},
        MisbehaviourCase{"TextFramesAreIgnored", at("connect=text") + at("finish=text"), std::nullopt},
        MisbehaviourCase{"UncompressedPayloads", {QStringLiteral("--plain")}, std::nullopt},
        MisbehaviourCase{
            "SlowAnswersWithinTheTimeouts", {QStringLiteral("--delay"), QStringLiteral("50")}, std::nullopt},
        MisbehaviourCase{"ConnectionDroppedMidStream", at("audio=drop"), QStringLiteral("*")},
        MisbehaviourCase{"ConnectionClosedBeforeTheResult", at("finish=close"), QStringLiteral("*close code 1000")},
        MisbehaviourCase{
            "UpgradeRefused", {QStringLiteral("--refuse"), QStringLiteral("403")}, QStringLiteral("*403")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(DoubaoASRClientTest, TextFramesAreLoggedToTheSystemLog)
{
    SubstituteService service(at("connect=text"));
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    start(settings(service));
    m_client->finish();
    ASSERT_TRUE(waitForOutcome().has_value());
    EXPECT_EQ(m_log.systemLines(), QStringList{QStringLiteral("Doubao ASR ignored text frame: substitute says hello")});
}

TEST_F(DoubaoASRClientTest, UnusableEndpointsFailBeforeAnyConnection)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    const QString wss = service.endpoint();
    const QStringList endpoints{QString(), QString(wss).replace(QLatin1String("wss:"), QLatin1String("ws:")),
                                QString(wss).replace(QLatin1String("wss:"), QLatin1String("WSS:")),
                                QStringLiteral("wss://"), QStringLiteral("not a url at all")};
    for (const QString& endpoint : endpoints) {
        m_outcomes.clear();
        RecognitionSettings s = settings(service);
        s.endpoint = endpoint;
        start(s);
        const std::optional<Outcome> outcome = waitForOutcome();
        ASSERT_TRUE(outcome) << endpoint.toStdString();
        EXPECT_EQ(outcome->errorDescription(), QStringLiteral("豆包 WebSocket Endpoint 无效。"))
            << endpoint.toStdString();
    }
    EXPECT_TRUE(service.linesStartingWith(QStringLiteral("CONNECTION")).isEmpty());
}

TEST_F(DoubaoASRClientTest, ServiceWithAnUntrustedCertificateIsRefused)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    const QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    QSslConfiguration systemOnly = trusting;
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(systemOnly);
    makeClient(relaxed);
    start(settings(service));
    const std::optional<Outcome> outcome = waitForOutcome();
    QSslConfiguration::setDefaultConfiguration(trusting);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isSuccess());
    EXPECT_TRUE(service.linesStartingWith(QStringLiteral("FRAME")).isEmpty());
}

struct CancelCase {
    const char* name;
    QStringList arguments;
    const char* waitFor; // the service's line that shows the phase has been reached
    bool finishFirst;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const CancelCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class CancelInPhase : public DoubaoASRClientTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelInPhase, ClosesWithGoingAwayAndNeverCallsBack)
{
    SubstituteService service(GetParam().arguments);
    ASSERT_TRUE(service.isListening());
    makeClient(brisk);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    if (GetParam().finishFirst) {
        m_client->finish();
    }
    ASSERT_TRUE(service.waitForLine(QString::fromLatin1(GetParam().waitFor)));
    m_client->cancel();
    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")), QStringList{QStringLiteral("CLOSED 1001")});
    QTest::qWait(1500); // past every injected timeout
    EXPECT_TRUE(m_outcomes.empty());
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CancelInPhase,
    ::testing::Values(CancelCase{"WaitingForConnectionStarted", at("connect=silent"), "STALLING", false},
                      CancelCase{"WaitingForSessionStarted", at("session=silent"), "STALLING", false},
                      CancelCase{"Streaming", {}, "AUDIO", false},
                      CancelCase{"WaitingForTheFinalResult", at("finish=silent"), "STALLING", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(DoubaoASRClientTest, CancelRightAfterStartStaysSilent)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(brisk);
    start(settings(service));
    m_client->cancel();
    QTest::qWait(1500);
    EXPECT_TRUE(m_outcomes.empty());
}

TEST_F(DoubaoASRClientTest, StartWhileActiveAbandonsTheOldSessionSilently)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    bool firstCalled = false;
    m_client->start(settings(service), [&firstCalled](const Outcome&) { firstCalled = true; });
    m_client->sendPCM(chunk(1));
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO")));

    start(settings(service));
    m_client->sendPCM(chunk(2));
    m_client->finish();
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    EXPECT_FALSE(firstCalled);

    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED"), 2));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")),
              (QStringList{QStringLiteral("CLOSED 1001"), QStringLiteral("CLOSED 1001")}));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CONNECTION")).size(), 2);
    const QStringList sessions = service.linesStartingWith(QStringLiteral("SESSION"));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_NE(sessions[0], sessions[1]);
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DoubaoASRClientTest, TheNextSessionCanStartFromInsideTheCompletion)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    m_client->start(settings(service), [this, &service](const Outcome& first) {
        m_outcomes.push_back(first);
        start(settings(service));
        m_client->sendPCM(chunk(2));
        m_client->finish();
    });
    m_client->sendPCM(chunk(1));
    m_client->finish();
    (void)QTest::qWaitFor([this] { return m_outcomes.size() == 2; }, waitBoundMs);
    ASSERT_EQ(m_outcomes.size(), 2u);
    EXPECT_TRUE(m_outcomes[0].isSuccess());
    EXPECT_TRUE(m_outcomes[1].isSuccess());
}

} // namespace
