// The dialect choice end to end: the client against the substitute over real TLS, the substitute
// speaking the event framing, the sequence framing, or both, and refusing the other one.
#include "SubstituteService.h"
#include "asr/DoubaoASRClient.h"
#include "asr/WireDialect.h"
#include "config/RememberedDialects.h"
#include "config/SettingsFile.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr int waitBoundMs = 15000; // bounds a hung test; the protocol timeouts are injected below
const QString apiKey = QStringLiteral("dialect-key-0c7d");
const QString appID = QStringLiteral("3141592653");
const QString accessToken = QStringLiteral("access-token-9e2b");

// Generous for everything but the probe: a test that needed the connection timeout to switch
// would hit its wait bound first.
constexpr ASRTimeouts timeouts{30s, 30s, 10s, 10s, 1500ms};

QByteArray chunk(int number)
{
    QByteArray pcm(6400, '\0');
    for (int i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<char>((i * 7 + number * 13) & 0xFF);
    }
    return pcm;
}

QStringList arguments(const char* dialect, const char* other = "refuse")
{
    return {QStringLiteral("--dialect"), QString::fromLatin1(dialect), QStringLiteral("--other-dialect"),
            QString::fromLatin1(other)};
}

class RecognitionDialectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        qputenv("ASR_SUBSTITUTE_APP_ID", appID.toUtf8());
        qputenv("ASR_SUBSTITUTE_ACCESS_TOKEN", accessToken.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }

    void SetUp() override
    {
        m_settings = SettingsFile::open(m_dir.filePath(QStringLiteral("settings.conf")));
        m_memory = std::make_unique<RememberedDialects>(*m_settings);
        m_client = std::make_unique<DoubaoASRClient>(m_log, timeouts);
        m_client->setDialectMemory(m_memory.get());
    }

    QString audioRecord() const { return m_dir.filePath(QStringLiteral("received.pcm")); }

    // A substitute that writes the audio it takes to audioRecord().
    std::unique_ptr<SubstituteService> service(QStringList args)
    {
        QFile::remove(audioRecord());
        return std::make_unique<SubstituteService>(args << QStringLiteral("--record-audio") << audioRecord());
    }

    RecognitionSettings settings(const SubstituteService& service, RecognitionProtocol protocol,
                                 const QString& path = QStringLiteral("/api/v3/sauc/bigmodel_async")) const
    {
        RecognitionSettings s{apiKey,
                              QStringLiteral("volc.seedasr.sauc.duration"),
                              service.endpoint(path),
                              QStringLiteral("zh-CN"),
                              {QStringLiteral("豆包")}};
        s.protocol = protocol;
        return s;
    }

    // One dictation of `chunks` chunks: some sent before the connection is up, some while it
    // streams, then finish(). Answers the outcome.
    std::optional<Outcome> dictate(const RecognitionSettings& s, int chunks = 6)
    {
        std::optional<Outcome> outcome;
        m_client->start(s, [&outcome](const Outcome& o) { outcome = o; });
        for (int i = 1; i <= chunks; ++i) {
            m_client->sendPCM(chunk(i));
            m_sent += chunk(i);
            if (i == chunks / 2) {
                QTest::qWait(50);
            }
        }
        m_client->finish();
        (void)QTest::qWaitFor([&outcome] { return outcome.has_value(); }, waitBoundMs);
        return outcome;
    }

    QByteArray received() const
    {
        QFile file(audioRecord());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<RememberedDialects> m_memory;
    RecordingDiagnosticLog m_log;
    std::unique_ptr<DoubaoASRClient> m_client;
    QByteArray m_sent;
};

struct EndpointCase {
    const char* name;
    const char* dialect; // what the substitute speaks
    RecognitionDialect completes;
    bool refusedFirst; // the automatic choice meets a refusal before it completes
};

void PrintTo(const EndpointCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class AutomaticChoice : public RecognitionDialectsTest, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(AutomaticChoice, CompletesWithTheAudioIntactAndGoesStraightToWhatWorkedNextTime)
{
    const auto substitute = service(arguments(GetParam().dialect));
    ASSERT_TRUE(substitute->isListening());
    const RecognitionSettings s = settings(*substitute, RecognitionProtocol::automatic);

    const std::optional<Outcome> first = dictate(s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isSuccess()) << first->errorDescription().toStdString();
    EXPECT_EQ(first->value(), QStringLiteral("你好，世界。"));
    EXPECT_EQ(received(), m_sent); // every byte once, in order, whichever connection took it
    const QString name = WireDialects::name(GetParam().completes);
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("DIALECT")), QStringList{QStringLiteral("DIALECT ") + name});
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("REFUSED-DIALECT")).size(), GetParam().refusedFirst ? 1 : 0);
    EXPECT_EQ(m_memory->recall(s.endpoint, s.resourceID), GetParam().completes);
    EXPECT_EQ(
        m_log.lines().contains(QStringLiteral(
            "recognition protocol switched from event to sequence: error frame 45000001 before the first answer")),
        GetParam().refusedFirst)
        << m_log.lines().join(QLatin1Char('\n')).toStdString();

    // The second dictation speaks the remembered dialect at once: one more connection, no refusal.
    const int connections = substitute->linesStartingWith(QStringLiteral("CONNECTION")).size();
    m_sent.clear();
    QFile::remove(audioRecord());
    const std::optional<Outcome> second = dictate(s, 3);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isSuccess()) << second->errorDescription().toStdString();
    EXPECT_EQ(received(), m_sent);
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("CONNECTION")).size(), connections + 1);
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("DIALECT")).size(), 2);
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("DIALECT")).last(), QStringLiteral("DIALECT ") + name);
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("REFUSED-DIALECT")).size(), GetParam().refusedFirst ? 1 : 0);
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("recognition protocol %1 (automatic, %2)")
                                           .arg(name, QStringLiteral("the last to complete here"))));
    EXPECT_EQ(substitute->stop(), 0) << substitute->violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endpoints, AutomaticChoice,
                         ::testing::Values(EndpointCase{"EventOnly", "event", RecognitionDialect::event, false},
                                           EndpointCase{"SequenceOnly", "sequence", RecognitionDialect::sequence, true},
                                           EndpointCase{"Both", "both", RecognitionDialect::event, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct ForcedCase {
    const char* name;
    const char* dialect;
    RecognitionProtocol protocol;
    bool completes;
};

void PrintTo(const ForcedCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class ForcedDialect : public RecognitionDialectsTest, public ::testing::WithParamInterface<ForcedCase> {};

TEST_P(ForcedDialect, SpeaksOnlyThatOneAndTheRefusalSaysWhatToCheck)
{
    const auto substitute = service(arguments(GetParam().dialect));
    ASSERT_TRUE(substitute->isListening());
    const std::optional<Outcome> outcome = dictate(settings(*substitute, GetParam().protocol));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->isSuccess(), GetParam().completes) << outcome->errorDescription().toStdString();
    if (GetParam().completes) {
        EXPECT_EQ(received(), m_sent);
    } else {
        EXPECT_EQ(
            outcome->errorDescription(),
            QStringLiteral("豆包语音识别认为请求参数无效：请检查 Resource ID 和凭证类型是否与控制台开通的服务一致。"));
        EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("CONNECTION")).size(), 1); // no second try
    }
    EXPECT_EQ(substitute->stop(), 0) << substitute->violations().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, ForcedDialect,
    ::testing::Values(ForcedCase{"EventOnEventOnly", "event", RecognitionProtocol::event, true},
                      ForcedCase{"EventOnSequenceOnly", "sequence", RecognitionProtocol::event, false},
                      ForcedCase{"SequenceOnSequenceOnly", "sequence", RecognitionProtocol::sequence, true},
                      ForcedCase{"SequenceOnEventOnly", "event", RecognitionProtocol::sequence, false},
                      ForcedCase{"SequenceOnBoth", "both", RecognitionProtocol::sequence, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RecognitionDialectsTest, AnEndpointThatSaysNothingIsLeftAfterTheProbeTimeNotTheConnectionTimeout)
{
    const auto substitute = service(arguments("sequence", "silent"));
    ASSERT_TRUE(substitute->isListening());
    // The connection timeout is 30 s, twice the wait bound: only the 1.5 s probe can get this done.
    const std::optional<Outcome> outcome = dictate(settings(*substitute, RecognitionProtocol::automatic));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
    EXPECT_EQ(received(), m_sent);
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral(
        "recognition protocol switched from event to sequence: no answer within 1.500 s of the upgrade")))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(substitute->stop(), 0) << substitute->violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecognitionDialectsTest, AnEndpointThatClosesOnTheRememberedDialectIsTriedInTheOtherAndThatIsRemembered)
{
    const auto substitute = service(arguments("event", "close"));
    ASSERT_TRUE(substitute->isListening());
    const RecognitionSettings s = settings(*substitute, RecognitionProtocol::automatic);
    m_memory->remember(s.endpoint, s.resourceID, RecognitionDialect::sequence); // the endpoint changed since
    const std::optional<Outcome> outcome = dictate(s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
    // The sequence attempt sent its audio at once; the event connection got all of it again.
    EXPECT_EQ(received(), m_sent);
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral(
        "recognition protocol switched from sequence to event: connection closed (1000) before the first answer")))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_memory->recall(s.endpoint, s.resourceID), RecognitionDialect::event);
    EXPECT_EQ(substitute->stop(), 0) << substitute->violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecognitionDialectsTest, NumberedResultsOnTheOlderPathAndFragmentedMessagesAreRead)
{
    const auto substitute = service(arguments("sequence") << QStringLiteral("--frame-size") << QStringLiteral("7"));
    ASSERT_TRUE(substitute->isListening());
    QStringList partials;
    m_client->setOnPartial([&partials](const QString& text) { partials.append(text); });
    const std::optional<Outcome> outcome =
        dictate(settings(*substitute, RecognitionProtocol::sequence, QStringLiteral("/api/v3/sauc/bigmodel")), 3);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    EXPECT_EQ(partials, (QStringList{QStringLiteral("你"), QStringLiteral("你好"), QStringLiteral("你好，")}));
    EXPECT_EQ(substitute->linesStartingWith(QStringLiteral("LAST")),
              QStringList{QStringLiteral("LAST packet=5 bytes=0")});
    EXPECT_EQ(substitute->stop(), 0) << substitute->violations().join(QLatin1Char('\n')).toStdString();
}

struct LogIDCase {
    const char* name;
    QStringList arguments;
    RecognitionProtocol protocol;
    QString description;
};

void PrintTo(const LogIDCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class FailureKeepsTheLogID : public RecognitionDialectsTest, public ::testing::WithParamInterface<LogIDCase> {};

TEST_P(FailureKeepsTheLogID, OfTheConnectionThatFailed)
{
    const auto substitute = service(GetParam().arguments);
    ASSERT_TRUE(substitute->isListening());
    const std::optional<Outcome> outcome = dictate(settings(*substitute, GetParam().protocol));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isSuccess());
    EXPECT_TRUE(outcome->errorDescription().startsWith(GetParam().description))
        << outcome->errorDescription().toStdString();
    const QStringList logIDs = substitute->linesStartingWith(QStringLiteral("LOGID "));
    ASSERT_FALSE(logIDs.isEmpty());
    EXPECT_EQ(outcome->serviceLogID(), logIDs.last().mid(6));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureKeepsTheLogID,
    ::testing::Values(
        LogIDCase{"QuotaInTheEventDialect",
                  {QStringLiteral("--at"), QStringLiteral("audio=error:45000292:quota exceeded")},
                  RecognitionProtocol::automatic,
                  QStringLiteral("豆包语音识别的并发额度已用完，请稍后再试或在控制台提高额度。")},
        LogIDCase{"BusyInTheSequenceDialect",
                  arguments("sequence") << QStringLiteral("--at") << QStringLiteral("finish=error:55000031:busy"),
                  RecognitionProtocol::sequence, QStringLiteral("豆包语音识别服务繁忙，请稍后再试。")},
        // The second connection's id, after the switch: both dialects refused.
        LogIDCase{"RefusedInBothDialects",
                  arguments("event") << QStringLiteral("--at") << QStringLiteral("connect=error:45000001:no"),
                  RecognitionProtocol::automatic, QStringLiteral("豆包语音识别认为请求参数无效")},
        LogIDCase{"UpgradeRefused",
                  {QStringLiteral("--refuse"), QStringLiteral("401")},
                  RecognitionProtocol::automatic,
                  QStringLiteral("豆包语音识别拒绝了 API Key（HTTP 401）")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RecognitionDialectsTest, EachKindOfCredentialsGoesOutAsItsOwnHeaders)
{
    const auto substitute = service(arguments("both"));
    ASSERT_TRUE(substitute->isListening());
    RecognitionSettings s = settings(*substitute, RecognitionProtocol::automatic);
    ASSERT_TRUE(dictate(s, 2).value_or(Outcome::failure(QString())).isSuccess());
    s.credentialKind = SpeechCredentialKind::appKey;
    s.apiKey.clear();
    s.appID = appID;
    s.accessToken = accessToken;
    const std::optional<Outcome> appKey = dictate(s, 2);
    ASSERT_TRUE(appKey);
    EXPECT_TRUE(appKey->isSuccess()) << appKey->errorDescription().toStdString();
    // The substitute compares each value with what it was told to expect; a mismatch is a violation.
    const QStringList connections = substitute->linesStartingWith(QStringLiteral("CONNECTION"));
    ASSERT_EQ(connections.size(), 2);
    EXPECT_TRUE(connections[0].endsWith(QStringLiteral(" auth=api-key")));
    EXPECT_TRUE(connections[1].endsWith(QStringLiteral(" auth=app-key")));
    EXPECT_EQ(substitute->stop(), 0) << substitute->violations().join(QLatin1Char('\n')).toStdString();
    for (const QString& line : m_log.lines()) {
        EXPECT_FALSE(line.contains(accessToken) || line.contains(apiKey)) << line.toStdString();
    }
}

} // namespace
