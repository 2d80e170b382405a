/*
 * Runs the client over TLS against a scripted substitute service and checks both what the caller
 * is told and what reached the other end. The fixture's callbacks append to m_partials and
 * m_outcomes while a wait spins the event loop, and the substitute reports what it saw as text
 * lines, which tests wait for before taking the next step. The usual path is makeClient, start,
 * sendPCM, finish, waitForOutcome, then a look at the service's lines and violations. Two
 * parameterised suites repeat that path for misbehaving scripts and for a cancel in different
 * phases.
 */
#include "asr/DoubaoASRClient.h"

#include "SubstituteService.h"
#include "support/TestCertificateAuthority.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Longer than the 10 s of the relaxed timeouts, so one expired phase still arrives as an outcome
// and not as an empty wait.
constexpr int waitBoundMs = 15000; // bounds a hung test; the protocol timeouts are injected below
const QString apiKey = QStringLiteral("test-key-5b1f0e7a");

// One 6400-byte chunk whose first bytes tell the chunks apart on the service side.
QByteArray chunk(int number)
{
    // Only the even bytes are filled, and the first is then overwritten with the chunk's mark:
    // chunk(1) starts with a1 00 3f 00, since 2 × 31 + 1 is 0x3f. The mark fits one byte for
    // numbers up to 95.
    QByteArray pcm(6400, '\0');
    for (int i = 0; i < pcm.size(); i += 2) {
        pcm[i] = static_cast<char>((i * 31 + number) & 0xFF);
    }
    pcm[0] = static_cast<char>(0xA0 + number);
    return pcm;
}

// The line the substitute prints for a chunk: its size and its first four bytes in hex, so
// chunkTag(1) is "AUDIO 6400 a1003f00". Comparing lists of tags checks content, order and count at
// once.
QString chunkTag(int number)
{
    return QStringLiteral("AUDIO 6400 %1").arg(QString::fromLatin1(chunk(number).left(4).toHex()));
}

class DoubaoASRClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before any test creates a substitute, and equal to the key that settings() puts into
        // each request.
        qputenv("ASR_SUBSTITUTE_KEY", apiKey.toUtf8());
        ASSERT_TRUE(TestCertificateAuthority::instance().isValid());
        TestCertificateAuthority::instance().trustInDefaultConfiguration();
    }

    // Timeouts are given at construction, so a case that needs others must call this again. That
    // destroys the previous client and registers the partial callback on the new one.
    void makeClient(ASRTimeouts timeouts)
    {
        m_client = std::make_unique<DoubaoASRClient>(m_log, timeouts);
        m_client->setOnPartial([this](const QString& text) {
            // Callbacks are expected on the application's thread, which is also why the two result
            // lists need no lock.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            m_partials.append(text);
        });
    }

    // The event dialect alone, as the substitute speaks by default: these cases are about one
    // dialect's exchange, not the choice between two.
    RecognitionSettings settings(const SubstituteService& service, QStringList hotwords = {}) const
    {
        RecognitionSettings s{apiKey, QStringLiteral("volc.seedasr.sauc.duration"), service.endpoint(),
                              QStringLiteral("zh-CN"), std::move(hotwords)};
        s.protocol = RecognitionProtocol::event;
        return s;
    }

    void start(const RecognitionSettings& s)
    {
        // Outcomes are appended and not overwritten, so a completion that is reported twice shows
        // up as a size of two.
        m_client->start(s, [this](const Outcome& outcome) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            m_outcomes.push_back(outcome);
        });
    }

    // After a cancel: a fresh session on the same client completes, and its outcome is the only one
    // the test ever sees.
    void expectTheNextSessionAloneCompletes()
    {
        SubstituteService next({});
        ASSERT_TRUE(next.isListening());
        start(settings(next));
        m_client->sendPCM(chunk(7));
        m_client->finish();
        ASSERT_TRUE(waitForOutcome());
        // Counted here and again after the connection has closed: a late callback from the
        // cancelled session, or a second one from this session, would raise the number.
        EXPECT_EQ(m_outcomes.size(), 1u);
        EXPECT_TRUE(m_outcomes.front().isSuccess()) << m_outcomes.front().errorDescription().toStdString();
        ASSERT_TRUE(next.waitForLine(QStringLiteral("CLOSED")));
        EXPECT_EQ(m_outcomes.size(), 1u);
    }

    // Returns the first outcome collected, or nothing when the wait runs out. A test that starts
    // another session must clear m_outcomes first, or this returns at once with the old result.
    std::optional<Outcome> waitForOutcome()
    {
        (void)QTest::qWaitFor([this] { return !m_outcomes.empty(); }, waitBoundMs);
        return m_outcomes.empty() ? std::nullopt : std::optional<Outcome>(m_outcomes.front());
    }

    // Declared before the client that is built with it, so it is destroyed after the client.
    RecordingDiagnosticLog m_log;
    std::unique_ptr<DoubaoASRClient> m_client;
    std::vector<Outcome> m_outcomes;
    QStringList m_partials;
};

// Generous timeouts for every path that is not about a timeout; a loaded machine (sanitizers,
// parallel tests) still finishes its TLS handshakes well within them.
constexpr ASRTimeouts relaxed{10s, 10s, 10s, 10s};
// A short one only for the phase whose timeout a case is about.
constexpr std::chrono::milliseconds brief{300};
// The values are positional: waiting for the connection to be accepted, for the session to start,
// for the final result, and for the network and TLS handshake. Further fields keep their defaults.
constexpr ASRTimeouts briefConnection{brief, 10s, 10s, 10s};
constexpr ASRTimeouts briefSession{10s, brief, 10s, 10s};
constexpr ASRTimeouts briefRecognition{10s, 10s, brief, 10s};
constexpr ASRTimeouts briefHandshake{10s, 10s, 10s, brief};

TEST_F(DoubaoASRClientTest, NormalSequenceStreamsAudioInOrderAndDeliversTheFinalText)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service, {QStringLiteral("豆包"), QStringLiteral("ToDesk")}));
    m_client->sendPCM(chunk(1)); // buffered until the session is accepted
    m_client->sendPCM(chunk(2));
    m_client->sendPCM(QByteArray()); // ignored
    // Two AUDIO lines prove that the session was accepted and the buffer flushed, so the next
    // chunk takes the direct path and not the buffered one.
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO"), 2));
    m_client->sendPCM(chunk(3)); // streamed at once
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO"), 3));
    m_client->finish();

    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    // The substitute answers each chunk with a longer interim text, so three chunks give three
    // partials in this order.
    EXPECT_EQ(m_partials, (QStringList{QStringLiteral("你"), QStringLiteral("你好"), QStringLiteral("你好，")}));

    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    const QStringList lines = service.lines();
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CONNECTION")),
              QStringList{QStringLiteral(
                  "CONNECTION path=/api/v3/sauc/bigmodel_async resource=volc.seedasr.sauc.duration auth=api-key")});
    // The exact list also shows that the empty chunk sent nothing.
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("AUDIO")), (QStringList{chunkTag(1), chunkTag(2), chunkTag(3)}));
    // value(0) yields an empty string when there is no such line, so a missing frame fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("FRAME 100")).value(0),
              QStringLiteral(R"(FRAME 100 language=- hotwords={"hotwords":[{"word":"豆包"},{"word":"ToDesk"}]})"));
    // Frame 102 ends the session and must follow the last audio. indexOf gives -1 for a missing
    // line, so this also fails if the frame was never sent.
    EXPECT_GT(lines.indexOf(QStringLiteral("FRAME 102")), lines.indexOf(chunkTag(3)));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")), QStringList{QStringLiteral("CLOSED 1001")});
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_outcomes.size(), 1u);
}

TEST_F(DoubaoASRClientTest, FinishBeforeTheSessionStartsSendsBufferedAudioThenFinishSession)
{
    // The 200 ms delay holds back the service's answers, so all four chunks and finish() are
    // already waiting when the session is accepted.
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
    // Finishing early must not overtake the buffer: the end of the session goes out only after the
    // fourth chunk.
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
    // With the session known to be streaming, chunk 2 could be sent at once, so its absence below
    // is due to finish() and not to a connection that was still being set up.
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
    // The script answers the first audio with the final result, although finish() has not been
    // called.
    SubstituteService service({QStringLiteral("--at"), QStringLiteral("audio=early-final")});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    // Both calls come after the completion and must leave no trace: the checks below still find
    // one AUDIO line, one close and one outcome.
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
    // Called only once both partials are in, so it is certain which interim text is the latest
    // when the empty final result arrives.
    m_client->finish();
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好"));
}

// One script for the substitute and the ending it must lead to. The first character of failure
// selects how it is compared, as the test body below decodes it.
struct MisbehaviourCase {
    const char* name;
    QStringList arguments;
    // The failure the user sees; nothing for the normal transcript. "*text" stands for a message that
    // contains text (around Qt's own words); "=text" for a success with exactly that transcript.
    std::optional<QString> failure;
    ASRTimeouts timeouts = relaxed;
};

// Test names in ctest show the case name, not its bytes.
void PrintTo(const MisbehaviourCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// Takes the client and its callbacks from the fixture and adds only the parameter, so each script
// gets a fresh client and empty result lists.
class ClientAgainstMisbehavingService : public DoubaoASRClientTest,
                                        public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(ClientAgainstMisbehavingService, EndsWithTheRightOutcome)
{
    SubstituteService service(GetParam().arguments);
    ASSERT_TRUE(service.isListening());
    makeClient(GetParam().timeouts);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    m_client->finish();

    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    const std::optional<QString>& failure = GetParam().failure;
    // A missing failure means success with the usual transcript; with a leading "=", mid(1) is the
    // transcript that is expected instead.
    if (!failure || failure->startsWith(QLatin1Char('='))) {
        EXPECT_TRUE(outcome->isSuccess()) << outcome->errorDescription().toStdString();
        EXPECT_EQ(outcome->value(), failure ? failure->mid(1) : QStringLiteral("你好，世界。"));
    } else if (failure->startsWith(QLatin1Char('*'))) {
        EXPECT_FALSE(outcome->isSuccess());
        EXPECT_TRUE(outcome->errorDescription().contains(failure->mid(1))) << outcome->errorDescription().toStdString();
    } else {
        EXPECT_FALSE(outcome->isSuccess());
        EXPECT_EQ(outcome->errorDescription(), *failure);
    }
    // These rules hold for each script, whatever text the service sent: no key, a single line and
    // a bounded length. The longest message expected here has 20 characters of prefix, 240 of text
    // and the ellipsis, 261 in all.
    EXPECT_FALSE(outcome->errorDescription().contains(apiKey));
    EXPECT_FALSE(outcome->errorDescription().contains(QLatin1Char('\n')));
    EXPECT_LE(outcome->errorDescription().size(), 300);
    // The session has ended: its connection is gone, whatever the service keeps sending.
    if (!service.linesStartingWith(QStringLiteral("CONNECTION")).isEmpty() &&
        service.linesStartingWith(QStringLiteral("REFUSED")).isEmpty()) {
        // A refused upgrade never becomes a WebSocket, so waiting for its CLOSED line would only
        // run out; the condition leaves such cases out.
        EXPECT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    }
    EXPECT_EQ(m_outcomes.size(), 1u);
    EXPECT_TRUE(service.violations().isEmpty()) << service.violations().join(QLatin1Char('\n')).toStdString();
    // Text from the service can end up in the logs too, so they are held to one bounded line per
    // entry as well.
    for (const QString& line : m_log.lines() + m_log.systemLines()) {
        EXPECT_LE(line.size(), 400) << line.left(80).toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.left(80).toStdString();
    }
}

// The phrase reads phase=action, with any details after colons. Returning a list lets a case join
// two scripts with + or append another option with <<. It is decoded as UTF-8 because one reason
// is in Chinese.
QStringList at(const char* phrase)
{
    return {QStringLiteral("--at"), QString::fromUtf8(phrase)};
}

const QString connectionTimeout = QStringLiteral("连接豆包语音识别服务超时。");
const QString recognitionTimeout = QStringLiteral("等待豆包返回识别结果超时。");
const QString tooLarge = QStringLiteral("豆包返回的数据过大，已停止接收。");
const QString invalidResponse = QStringLiteral("豆包返回了无法解析的数据。");

// What the substitute's huge texts become: one line of 240 user-perceived characters and "…".
QString boundedHugeText(const QString& prefix)
{
    // The fixed text is 35 characters long, so with an empty prefix 205 x's fill the line up to
    // 240 before the ellipsis.
    const QString line = prefix + QStringLiteral("first line VOXMERE forged log line ");
    return line + QString(240 - line.size(), QLatin1Char('x')) + QStringLiteral("…");
}

// The transcript the substitute's "controls" action sends. The client hands it on unchanged;
// cleaning it for insertion is the coordinator's step.
QString controlsTranscript()
{
    // Holds a NUL, a bell, the sequence that ends a terminal's bracketed paste, a right-to-left
    // override and a line break. A client that filtered the text or stopped at the NUL would
    // return a different string.
    return QStringLiteral("你好") + QChar(u'\0') + QStringLiteral("\a\x1b[201~") + QChar(0x202E) +
           QStringLiteral("世界\r\n。");
}

// The phase in each script (connect, session, audio, finish) decides where the exchange goes
// wrong, and a case that must time out shortens only the timeout of that phase. Answers with a
// wrong or missing session id are expected to end like silence: they must not count as answers to
// this session. Cases without a failure describe oddities that the client has to tolerate, such as
// text frames, uncompressed payloads or a repeated answer from an earlier phase.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ClientAgainstMisbehavingService,
    ::testing::Values(
        MisbehaviourCase{"ConnectionFailedWithReason", at("connect=fail:账号未开通"),
                         QStringLiteral("豆包 API 错误：账号未开通")},
        MisbehaviourCase{"ConnectionFailedUndecodable", at("connect=fail-invalid"),
                         QStringLiteral("豆包 API 错误：连接失败")},
        MisbehaviourCase{"ConnectionFailedWithAHugeReason", at("connect=fail-huge"),
                         QStringLiteral("豆包 API 错误：") + boundedHugeText(QString())},
        MisbehaviourCase{
            "GzipErrorFrame", at("connect=error:45000001:invalid key"),
            QStringLiteral("豆包语音识别认为请求参数无效：请检查 Resource ID 和凭证类型是否与控制台开通的服务一致。")},
        MisbehaviourCase{"QuotaExceeded", at("audio=error:45000292:quota exceeded"),
                         QStringLiteral("豆包语音识别的并发额度已用完，请稍后再试或在控制台提高额度。")},
        // The service closes right after an error frame: the error's meaning is what the user sees.
        MisbehaviourCase{"QuotaExceededAndClosed",
                         at("audio=error:45000292:quota exceeded") << QStringLiteral("--close-after-error"),
                         QStringLiteral("豆包语音识别的并发额度已用完，请稍后再试或在控制台提高额度。")},
        MisbehaviourCase{"PlainErrorFrameWhileStreaming", at("audio=error-plain:12:abc"),
                         QStringLiteral("豆包 API 错误：12: abc")},
        MisbehaviourCase{"ErrorFrameWithAHugeMessage", at("session=error-huge"),
                         QStringLiteral("豆包 API 错误：45009999: ") + boundedHugeText(QString())},
        MisbehaviourCase{"SilentAfterStartConnection", at("connect=silent"), connectionTimeout, briefConnection},
        MisbehaviourCase{"SilentAfterStartSession", at("session=silent"), connectionTimeout, briefSession},
        MisbehaviourCase{"SessionStartedWithAnotherId", at("session=wrong-id"), connectionTimeout, briefSession},
        MisbehaviourCase{"SessionStartedWithoutId", at("session=no-id"), connectionTimeout, briefSession},
        MisbehaviourCase{"SilentAfterFinishSession", at("finish=silent"), recognitionTimeout, briefRecognition},
        MisbehaviourCase{"SessionFinishedWithAnotherId", at("finish=wrong-id"), recognitionTimeout, briefRecognition},
        // Each repeat used to re-arm the timer, so the session never ended.
        MisbehaviourCase{"SessionStartedOverAndOverAfterFinish", at("finish=repeat-started"), recognitionTimeout,
                         ASRTimeouts{10s, 10s, 700ms, 10s}},
        MisbehaviourCase{"LateConnectionStartedIsIgnored", at("session=late-connection-started"), std::nullopt},
        MisbehaviourCase{"ThreeByteMessage", at("connect=short"), invalidResponse},
        MisbehaviourCase{"PayloadMarkedGzipIsNot", at("session=garbage"), QStringLiteral("gzip 编解码失败（-3）。")},
        MisbehaviourCase{"MessageOverOneMebibyte", at("audio=oversized"), tooLarge},
        MisbehaviourCase{"GzipBombInTheFinalResult", at("finish=gzip-bomb"), tooLarge},
        MisbehaviourCase{"GzipBombInAnInterimResult", at("audio=gzip-bomb"), tooLarge},
        MisbehaviourCase{"FinalResultGzipCutShort", at("finish=truncated-gzip"), QStringLiteral("gzip 数据不完整。")},
        MisbehaviourCase{"InterimResultGzipCutShort", at("audio=truncated-gzip"), QStringLiteral("gzip 数据不完整。")},
        MisbehaviourCase{"FinalResultFailsItsCrc", at("finish=bad-crc"), QStringLiteral("gzip 编解码失败（-3）。")},
        MisbehaviourCase{"FinalResultIsBrokenJson", at("finish=broken-json"), invalidResponse},
        MisbehaviourCase{"InterimResultIsBrokenJson", at("audio=broken-json"), invalidResponse},
        MisbehaviourCase{"ControlCharactersInTheTranscriptPassThrough", at("finish=controls"),
                         QLatin1Char('=') + controlsTranscript()},
        MisbehaviourCase{"TextFramesAreIgnored", at("connect=text") + at("finish=text"), std::nullopt},
        MisbehaviourCase{"UncompressedPayloads", {QStringLiteral("--plain")}, std::nullopt},
        MisbehaviourCase{
            "SlowAnswersWithinTheTimeouts", {QStringLiteral("--delay"), QStringLiteral("50")}, std::nullopt},
        MisbehaviourCase{"ConnectionDroppedMidStream", at("audio=drop"),
                         QStringLiteral("与豆包语音识别服务的连接已断开（代码 1006）。")},
        MisbehaviourCase{"ConnectionClosedBeforeTheResult", at("finish=close"),
                         QStringLiteral("与豆包语音识别服务的连接已断开（代码 1000）。")},
        MisbehaviourCase{"ConnectionClosedWithALongReason", at("finish=close-long"),
                         QStringLiteral("与豆包语音识别服务的连接已断开（代码 1000）。服务说明：closing [31m ") +
                             QString(106, QLatin1Char('r'))},
        MisbehaviourCase{"UpgradeRefused",
                         {QStringLiteral("--refuse"), QStringLiteral("403")},
                         QStringLiteral("*豆包语音识别拒绝访问（HTTP 403）")}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(DoubaoASRClientTest, TextFramesAreLoggedToTheSystemLog)
{
    SubstituteService service(at("connect=text"));
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    start(settings(service));
    m_client->finish();
    ASSERT_TRUE(waitForOutcome().has_value());
    // Comparing the whole list shows that the frame was logged once and that nothing else was
    // written to the system log.
    EXPECT_EQ(m_log.systemLines(), QStringList{QStringLiteral("Doubao ASR ignored text frame: substitute says hello")});
}

TEST_F(DoubaoASRClientTest, AFloodOfTextFramesReachesTheSystemLogThreeTimesAsPlainLines)
{
    SubstituteService service(at("session=text-flood"));
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    start(settings(service));
    m_client->sendPCM(chunk(1));
    m_client->finish();
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isSuccess());
    // The whole list is compared, so a fourth entry would fail just as a missing one would. Each
    // frame must also come out as a single line.
    EXPECT_EQ(m_log.systemLines(),
              (QStringList{QStringLiteral("Doubao ASR ignored text frame: substitute text frame 1 forged line"),
                           QStringLiteral("Doubao ASR ignored text frame: substitute text frame 2 forged line"),
                           QStringLiteral("Doubao ASR ignored text frame: substitute text frame 3 forged line")}));
}

TEST_F(DoubaoASRClientTest, UnusableEndpointsFailBeforeAnyConnection)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    const QString wss = service.endpoint();
    // An empty string, an unencrypted scheme, an upper-case scheme, a URL without a host and plain
    // text. replace() changes the string it is called on, so each variant starts from its own
    // copy.
    const QStringList endpoints{QString(), QString(wss).replace(QLatin1String("wss:"), QLatin1String("ws:")),
                                QString(wss).replace(QLatin1String("wss:"), QLatin1String("WSS:")),
                                QStringLiteral("wss://"), QStringLiteral("not a url at all")};
    for (const QString& endpoint : endpoints) {
        // Without this, waitForOutcome() would return the previous endpoint's result at once.
        m_outcomes.clear();
        RecognitionSettings s = settings(service);
        s.endpoint = endpoint;
        start(s);
        const std::optional<Outcome> outcome = waitForOutcome();
        ASSERT_TRUE(outcome) << endpoint.toStdString();
        EXPECT_EQ(outcome->errorDescription(), QStringLiteral("豆包 WebSocket Endpoint 无效。"))
            << endpoint.toStdString();
    }
    // The variants made from the real endpoint still point at a listening port, so the absence of
    // a connection shows that they were turned down beforehand.
    EXPECT_TRUE(service.linesStartingWith(QStringLiteral("CONNECTION")).isEmpty());
}

TEST_F(DoubaoASRClientTest, HeaderValuesWithLineBreaksAreRefusedBeforeConnecting)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    RecognitionSettings brokenKey = settings(service);
    // In HTTP a line break ends a header, so this value sent as it stands would add a second
    // header to the request.
    brokenKey.apiKey += QStringLiteral("\r\nX-Injected: 1");
    RecognitionSettings brokenResource = settings(service);
    brokenResource.resourceID += QStringLiteral("\n");
    for (const RecognitionSettings& s : {brokenKey, brokenResource}) {
        m_outcomes.clear();
        start(s);
        const std::optional<Outcome> outcome = waitForOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->errorDescription(),
                  QStringLiteral("豆包语音识别 API Key 或资源 ID 含有换行等无法发送的字符。"));
    }
    // The substitute has seen no connection; a normal session afterwards shows it is listening.
    m_outcomes.clear();
    // If either broken request had connected, the count below would be more than one.
    start(settings(service));
    m_client->finish();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CONNECTION")).size(), 1);
}

TEST_F(DoubaoASRClientTest, ServiceWithAnUntrustedCertificateIsRefused)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    // The default TLS configuration is shared by the whole process, so the trusting one is kept
    // here to be put back afterwards.
    const QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    QSslConfiguration systemOnly = trusting;
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    // Has to happen before the client connects; from here on only the system's authorities are
    // trusted, not the one that signed the substitute's certificate.
    QSslConfiguration::setDefaultConfiguration(systemOnly);
    makeClient(relaxed);
    start(settings(service));
    const std::optional<Outcome> outcome = waitForOutcome();
    // Restored ahead of the assertions: a failing ASSERT returns from the test at once and would
    // leave later tests without the test authority.
    QSslConfiguration::setDefaultConfiguration(trusting);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->isSuccess());
    // Only the beginning is fixed, because the text inside the parentheses is not this test's
    // concern.
    EXPECT_TRUE(
        outcome->errorDescription().startsWith(QStringLiteral("无法连接豆包语音识别服务：服务器证书不受信任（")))
        << outcome->errorDescription().toStdString();
    EXPECT_TRUE(service.linesStartingWith(QStringLiteral("FRAME")).isEmpty());
}

// A local TCP listener that is not the recognition service: it accepts and then says nothing, or
// answers the TLS hello with plain HTTP.
class NotAService : public QTcpServer {
public:
    explicit NotAService(QByteArray greeting)
        : m_greeting(std::move(greeting))
    {
        // No port is given, so the system picks a free one and tests can run side by side.
        listen(QHostAddress::LocalHost);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket is a child of the server and nothing here closes it, so the connection is
        // held open for as long as the server lives. With an empty greeting the client's TLS hello
        // is simply never answered.
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (!m_greeting.isEmpty()) {
            // Sent on accepting, without reading anything, so the client finds plain text where
            // the TLS reply should be.
            socket->write(m_greeting);
        }
    }

private:
    QByteArray m_greeting;
};

TEST_F(DoubaoASRClientTest, TransportFailuresAreNamedForWhatTheyAre)
{
    const QString path = QStringLiteral("/api/v3/sauc/bigmodel_async");
    quint16 closedPort = 0;
    {
        // Borrows a free port from the system and gives it up at the end of the scope, so that the
        // number is known but this test no longer listens on it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    NotAService silent{QByteArray()};
    NotAService plainHttp{QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")};
    ASSERT_TRUE(silent.isListening() && plainHttp.isListening());

    struct Case {
        const char* name;
        QString endpoint;
        ASRTimeouts timeouts;
        QString begins;
    };
    // The names under .invalid are reserved and never resolve, which makes the first case
    // independent of the network. The other three use local ports: one without a listener, one
    // that stays silent and one that answers in plain HTTP.
    const QList<Case> cases{
        {"HostNotFound", QStringLiteral("wss://voxmere-asr.invalid") + path, relaxed,
         QStringLiteral("无法连接豆包语音识别服务：找不到服务器（")},
        {"ConnectionRefused", QStringLiteral("wss://127.0.0.1:%1").arg(closedPort) + path, relaxed,
         QStringLiteral("无法连接豆包语音识别服务：服务器拒绝连接（")},
        {"HandshakeNeverAnswered", QStringLiteral("wss://127.0.0.1:%1").arg(silent.serverPort()) + path, briefHandshake,
         QStringLiteral("无法连接豆包语音识别服务：连接超时")},
        {"NotTls", QStringLiteral("wss://127.0.0.1:%1").arg(plainHttp.serverPort()) + path, relaxed,
         QStringLiteral("无法连接豆包语音识别服务：TLS 握手失败（")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_outcomes.clear();
        // Each case brings its own timeouts, and only a new client can take them.
        makeClient(c.timeouts);
        // Built by hand because settings() takes its endpoint from a substitute, and there is none
        // in this test.
        RecognitionSettings s{
            apiKey, QStringLiteral("volc.seedasr.sauc.duration"), c.endpoint, QStringLiteral("zh-CN"), {}};
        start(s);
        m_client->sendPCM(chunk(1));
        m_client->finish();
        const std::optional<Outcome> outcome = waitForOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->isSuccess());
        EXPECT_TRUE(outcome->errorDescription().startsWith(c.begins)) << outcome->errorDescription().toStdString();
        EXPECT_FALSE(outcome->errorDescription().contains(apiKey));
    }
}

// A phase in which to cancel: the script that holds the session there, and the line that shows it
// has arrived.
struct CancelCase {
    const char* name;
    QStringList arguments;
    const char* waitFor; // the service's line that shows the phase has been reached
    // The wait for the final result begins only after finish(), so that case has to call it before
    // waiting for its line.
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
    makeClient(relaxed);

    start(settings(service));
    m_client->sendPCM(chunk(1));
    if (GetParam().finishFirst) {
        m_client->finish();
    }
    // Cancelling before this line appears would test an earlier phase than the one the case is
    // named for.
    ASSERT_TRUE(service.waitForLine(QString::fromLatin1(GetParam().waitFor)));
    m_client->cancel();
    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED")));
    // 1001 is the WebSocket close code for going away. The list must hold exactly one entry, so
    // the connection was closed once and in an orderly way.
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")), QStringList{QStringLiteral("CLOSED 1001")});
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
    // Silence cannot be waited for directly, so a second session is run to its end and must be the
    // only one that reported anything.
    expectTheNextSessionAloneCompletes();
}

// The two silent answers before streaming and the one after finish() make the substitute print
// STALLING; Streaming needs no script, since the first AUDIO line already marks the phase.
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
    makeClient(relaxed);
    start(settings(service));
    // Nothing has run the test's event loop since start(), so the cancel comes before the client
    // could handle any answer. There is no service line to wait for, and the next session alone
    // provides the proof.
    m_client->cancel();
    expectTheNextSessionAloneCompletes();
}

TEST_F(DoubaoASRClientTest, StartWhileActiveAbandonsTheOldSessionSilently)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);

    // The first session gets a callback of its own, so that a call from it cannot be mistaken for
    // the outcome of the second.
    bool firstCalled = false;
    m_client->start(settings(service), [&firstCalled](const Outcome&) { firstCalled = true; });
    m_client->sendPCM(chunk(1));
    // Makes sure that the old session is really streaming when the second start() replaces it.
    ASSERT_TRUE(service.waitForLine(QStringLiteral("AUDIO")));

    start(settings(service));
    m_client->sendPCM(chunk(2));
    m_client->finish();
    const std::optional<Outcome> outcome = waitForOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value(), QStringLiteral("你好，世界。"));
    EXPECT_FALSE(firstCalled);

    // One close belongs to the abandoned session and one to the completed session, and both must
    // carry the same orderly code.
    ASSERT_TRUE(service.waitForLine(QStringLiteral("CLOSED"), 2));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CLOSED")),
              (QStringList{QStringLiteral("CLOSED 1001"), QStringLiteral("CLOSED 1001")}));
    EXPECT_EQ(service.linesStartingWith(QStringLiteral("CONNECTION")).size(), 2);
    const QStringList sessions = service.linesStartingWith(QStringLiteral("SESSION"));
    ASSERT_EQ(sessions.size(), 2);
    // Each start must use a new session id, or late answers to the old session could pass for
    // answers to the new one.
    EXPECT_NE(sessions[0], sessions[1]);
    EXPECT_EQ(service.stop(), 0) << service.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DoubaoASRClientTest, TheNextSessionCanStartFromInsideTheCompletion)
{
    SubstituteService service({});
    ASSERT_TRUE(service.isListening());
    makeClient(relaxed);
    // The second start() runs while the client is still inside its callback for the first. The
    // client must therefore be done with the old session before it calls back, since any clean-up
    // after that would hit the new one.
    m_client->start(settings(service), [this, &service](const Outcome& first) {
        m_outcomes.push_back(first);
        start(settings(service));
        m_client->sendPCM(chunk(2));
        m_client->finish();
    });
    m_client->sendPCM(chunk(1));
    m_client->finish();
    (void)QTest::qWaitFor([this] { return m_outcomes.size() == 2; }, waitBoundMs);
    // Stops the test here if the second outcome is missing, so the indexing below stays in range.
    ASSERT_EQ(m_outcomes.size(), 2u);
    EXPECT_TRUE(m_outcomes[0].isSuccess());
    EXPECT_TRUE(m_outcomes[1].isSuccess());
}

} // namespace
